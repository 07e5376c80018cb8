// Each game's outcome from its members' reports: houses named by the
// ticket's house order, the vote among the reports, the "result" event,
// last_result and each player id's record, and what a snapshot keeps of it.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/game_options.h"
#include "server/lobby_test_support.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

using protocol::GameResult;
using protocol::LastResult;
using protocol::PlayerRecord;
namespace done = protocol::completion;

// These are bits, not plain values: a house can carry several at once, as in defeated |
// done::quit.
constexpr std::uint32_t won = done::won;
constexpr std::uint32_t defeated = done::defeated;

// A version 2 room of three players with keys: 甲 (colour 0, the host), 乙
// (colour 5) and 丙 (colour 2), started. Houses go by colour: house 0 is
// 甲, 1 is 丙, 2 is 乙; a house from 3 on is a computer.
struct PlayedRoom {
    explicit PlayedRoom(bool spectating_bing = false) {
        store.set_start_positions([](const Room&) { return std::uint8_t{8}; });
        id = room_of(store.create(room_request("甲", 8), of("甲"))).id;
        for (const char* guest : {"乙", "丙"}) room_of(store.join(id, guest, of(guest)));
        // Two passes: the first gives both guests their colours while neither is ready, the second
        // sends the same slots again with ready set. Readiness comes last, so no later change of a
        // slot falls on a ready guest.
        for (const bool ready : {false, true}) {
            room_of(store.set_ready(id, ReadyChange{"乙", ready, 0, protocol::side_random, 5, 0, false}, of("乙")));
            room_of(store.set_ready(id, ReadyChange{"丙", ready, 0, protocol::side_random, 2, 0, spectating_bing},
                                    of("丙")));
        }
        room_of(start_with_ids(store, id, "甲", of("甲")));
    }
    static Requester of(const std::string& name) { return Requester("", "id-" + name, true); }
    // A report without a result still tells the store that this player's game is over, but it
    // gives no vote. The tests use it to bring a game to its end.
    Outcome<Room> report(const std::string& player, const std::optional<GameResult>& result) {
        return store.report_game_ended(id, player, of(player), std::nullopt, result);
    }
    Room room() {
        for (const Room& room : store.rooms()) {
            if (room.id == id) return room;
        }
        ADD_FAILURE() << "no room " << id;
        return {};
    }
    // Reads the events from the very beginning, so a result announced twice or too early shows up
    // as well. A refused read gives the same empty list as a room without results.
    std::vector<std::string> result_texts() {
        std::vector<std::string> texts;
        const Outcome<protocol::EventsResponse> events = store.events_since(id, 0);
        if (!events) return texts;
        for (const protocol::Event& event : events.value().events) {
            if (event.kind == "result") texts.push_back(event.text);
        }
        return texts;
    }
    std::optional<PlayerRecord> record(const std::string& name) { return store.record_of("id-" + name); }

    RoomStore store{test_tunnel(), {}, 11};
    std::string id;
};

GameResult houses(std::uint32_t duration, std::vector<protocol::HouseResult> each) { return {duration, each}; }

TEST(RoomResults, TheOutcomeIsTheReportsAgreementOrTheirMajorityByHouseOrder) {
    struct Case {
        const char* what;
        // The map sorts by the bytes of the names, so the reports go in as 丙, 乙, 甲 whatever order
        // a row lists them in.
        std::map<std::string, std::optional<GameResult>> reports;
        std::optional<LastResult> outcome;  // game id filled in
        std::string text;                   // the result event's; empty: none
        // games, wins, losses of 甲, 乙, 丙
        PlayerRecord jia, yi, bing;
    };
    const GameResult jia_won = houses(600, {{0, won}, {1, defeated}, {2, defeated}});
    // A report votes for the winners it names, and the time is the longest among the reports that
    // agree with the outcome. In the majority row 甲 (600) and 丙 (610) name house 0 and 乙 (900)
    // names house 2, so 甲 wins by two to one with 610, not 900. One vote each is a tie: no winner,
    // the longer of 600 and 605, and neither a win nor a loss. When no report saw an end, the
    // longest time of them all stands, 40 out of 30 and 40.
    const Case cases[] = {
        {"all agree: house 0 is 甲",
         {{"甲", jia_won}, {"乙", jia_won}, {"丙", jia_won}},
         LastResult{0, {"甲"}, 600, false},
         "甲 获胜",
         {1, 1, 0},
         {1, 0, 1},
         {1, 0, 1}},
        {"house 2 is 乙, by colour, not the ticket's second",
         {{"甲", houses(60, {{0, defeated}, {1, defeated}, {2, won}})}},
         LastResult{0, {"乙"}, 60, false},
         "乙 获胜",
         {1, 0, 1},
         {1, 1, 0},
         {1, 0, 1}},
        {"the majority wins, and the longest time of its reports",
         {{"甲", jia_won},
          {"丙", houses(610, {{0, won}, {1, defeated}})},
          {"乙", houses(900, {{0, defeated}, {2, won}})}},
         LastResult{0, {"甲"}, 610, false},
         "甲 获胜",
         {1, 1, 0},
         {1, 0, 1},
         {1, 0, 1}},
        {"a team's two winners in house order",
         {{"乙", houses(1200, {{0, won}, {1, defeated}, {2, won}})}},
         LastResult{0, {"甲", "乙"}, 1200, false},
         "甲、乙 获胜",
         {1, 1, 0},
         {1, 1, 0},
         {1, 0, 1}},
        {"a tie is disputed: a game only",
         {{"甲", jia_won}, {"丙", houses(605, {{0, defeated}, {1, won}})}},
         LastResult{0, {}, 605, true},
         "结果有争议",
         {1, 0, 0},
         {1, 0, 0},
         {1, 0, 0}},
        {"a report that saw no end is silent",
         {{"甲", jia_won}, {"丙", houses(100, {{1, defeated | done::quit}})}, {"乙", houses(90, {{2, defeated}})}},
         LastResult{0, {"甲"}, 600, false},
         "甲 获胜",
         {1, 1, 0},
         {1, 0, 1},
         {1, 0, 1}},
        {"a computer (house 3) won: every player lost",
         {{"甲", houses(700, {{0, defeated}, {1, defeated}, {2, defeated}, {3, won}})}},
         LastResult{0, {}, 700, false},
         "没有玩家获胜",
         {1, 0, 1},
         {1, 0, 1},
         {1, 0, 1}},
        {"a draw: a game only",
         {{"甲", houses(800, {{0, done::draw}, {1, done::draw}, {2, done::draw}})}},
         LastResult{0, {}, 800, false},
         "没有玩家获胜",
         {1, 0, 0},
         {1, 0, 0},
         {1, 0, 0}},
        {"every report silent: nobody won, the longest time",
         {{"甲", houses(30, {{0, done::quit}})}, {"乙", houses(40, {{2, done::disconnected}})}},
         LastResult{0, {}, 40, false},
         "没有玩家获胜",
         {1, 0, 0},
         {1, 0, 0},
         {1, 0, 0}},
        {"no report with a result: no outcome, nothing counted",
         {{"甲", std::nullopt}, {"乙", std::nullopt}},
         std::nullopt,
         "",
         {},
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayedRoom room;
        const std::uint64_t game_id = room.room().start_payload->game_id;
        // The case's reports, then the others' ends without a result.
        std::vector<std::pair<std::string, std::optional<GameResult>>> reports(c.reports.begin(), c.reports.end());
        for (const char* player : {"甲", "乙", "丙"}) {
            // A row names the players that have something to say. The others must end too, or the
            // game would stay open: a row with 乙's report alone gets two empty ones after it.
            if (!c.reports.contains(player)) reports.emplace_back(player, std::nullopt);
        }
        // The check runs before each report and so also before the last one: after two of three
        // players nothing may be announced, even when those two already agree.
        for (std::size_t i = 0; i < reports.size(); ++i) {
            // Undecided until every player of the ticket is done.
            EXPECT_FALSE(room.room().last_result.has_value());
            EXPECT_TRUE(room.result_texts().empty());
            room_of(room.report(reports[i].first, reports[i].second));
        }
        const Room after = room.room();
        EXPECT_EQ(after.state, "waiting");
        std::optional<LastResult> expected = c.outcome;
        if (expected) expected->game_id = game_id;
        EXPECT_EQ(after.last_result, expected);
        EXPECT_EQ(room.result_texts(), c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text});
        // An empty PlayerRecord in a row stands for a player not counted, for whom the store has
        // no record at all rather than one of zeros.
        const auto record = [&](const PlayerRecord& counted) {
            return counted.games == 0 ? std::nullopt : std::optional<PlayerRecord>(counted);
        };
        EXPECT_EQ(room.record("甲"), record(c.jia));
        EXPECT_EQ(room.record("乙"), record(c.yi));
        EXPECT_EQ(room.record("丙"), record(c.bing));
        EXPECT_EQ(room.store.rooms_of(PlayedRoom::of("甲")).record, record(c.jia));
    }
}

TEST(RoomResults, ASpectatorNeitherWinsNorCountsAndAComputerNamesNoPlayer) {
    PlayedRoom room(true);
    // 丙 (house 1) watches: its house's bits name no winner.
    room_of(room.report("甲", houses(300, {{0, defeated}, {1, won}, {2, won}, {5, won}})));
    room_of(room.report("乙", std::nullopt));
    room_of(room.report("丙", std::nullopt));
    // Houses 1, 2 and 5 all carry the won bit. House 1 is the spectator 丙 and house 5 has no
    // player behind it, which leaves house 2, 乙, as the one name.
    EXPECT_EQ(room.room().last_result->winners, std::vector<std::string>{"乙"});
    EXPECT_EQ(room.record("甲"), (PlayerRecord{1, 0, 1}));
    EXPECT_EQ(room.record("乙"), (PlayerRecord{1, 1, 0}));
    EXPECT_FALSE(room.record("丙").has_value());
}

TEST(RoomResults, APlayerCountsOnceAGameAndTheRecordAddsUpOverGames) {
    PlayedRoom room;
    const GameResult jia_won = houses(600, {{0, won}, {1, defeated}, {2, defeated}});
    // Reported twice: the last report stands, the game counts once.
    room_of(room.report("乙", houses(600, {{2, won}})));
    // This replaces what 乙 said first. Had the first report stood, 乙 and 甲 would have one vote
    // each for different winners and the game would be disputed.
    room_of(room.report("乙", jia_won));
    room_of(room.report("甲", jia_won));
    // 丙 walks out of the game: its game counts all the same.
    room_of(room.store.leave(room.id, "丙", PlayedRoom::of("丙")));
    EXPECT_EQ(room.result_texts(), std::vector<std::string>{"甲 获胜"});
    EXPECT_EQ(room.record("甲"), (PlayerRecord{1, 1, 0}));
    EXPECT_EQ(room.record("丙"), (PlayerRecord{1, 0, 1}));

    // The next game: 乙 wins; 丙 is gone from the room.
    room_of(room.store.set_ready(room.id, ReadyChange{"乙", true, 0, protocol::side_random, 5, 0, false},
                                 PlayedRoom::of("乙")));
    room_of(start_with_ids(room.store, room.id, "甲", PlayedRoom::of("甲")));
    // House 1 is 乙 now (colours 0 and 5).
    room_of(room.report("甲", houses(120, {{0, defeated}, {1, won}})));
    room_of(room.report("乙", std::nullopt));
    EXPECT_EQ(room.room().last_result->winners, std::vector<std::string>{"乙"});
    EXPECT_EQ(room.record("甲"), (PlayerRecord{2, 1, 1}));
    EXPECT_EQ(room.record("乙"), (PlayerRecord{2, 1, 1}));
    EXPECT_EQ(room.record("丙"), (PlayerRecord{1, 0, 1}));

    // A game without any result clears the last one.
    room_of(room.store.set_ready(room.id, ReadyChange{"乙", true, 0, protocol::side_random, 5, 0, false},
                                 PlayedRoom::of("乙")));
    room_of(start_with_ids(room.store, room.id, "甲", PlayedRoom::of("甲")));
    room_of(room.report("甲", std::nullopt));
    room_of(room.report("乙", std::nullopt));
    // The last result speaks of the last game alone. Were 乙's win from the game before left
    // standing, it would pass for this one's. The records stay as they were, since nothing was
    // counted.
    EXPECT_FALSE(room.room().last_result.has_value());
    EXPECT_EQ(room.record("甲"), (PlayerRecord{2, 1, 1}));
}

TEST(RoomResults, AResultThatNamesHousesBadlyIsRefusedAndKeptNot) {
    struct Case {
        const char* what;
        GameResult result;
    };
    const Case cases[] = {
        {"house 8", houses(10, {{0, won}, {8, defeated}})},
        {"a house twice", houses(10, {{1, won}, {1, defeated}})},
        {"out of order", houses(10, {{2, won}, {0, defeated}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayedRoom room;
        const Outcome<Room> refused = room.report("甲", c.result);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.refusal().kind, RefusalKind::invalid);
        EXPECT_EQ(refused.refusal().message, "对局结果无效: 每个玩家序号须在 0–7 之间、按顺序且只出现一次");
        // Not taken as the player's end either.
        EXPECT_EQ(room.room().state, "starting");
    }
}

TEST(RoomResults, AGameTheLimitEndsIsSettledFromTheReportsItHas) {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    // A game may last longer here than an idle room is kept, 3 hours against 2. Moving the clock
    // by 3 hours reaches both limits, and the room must still be there afterwards with its game
    // settled.
    RoomStore store(test_tunnel(),
                    StoreLimits{.idle_room_expiry = std::chrono::hours(2), .game_time_limit = std::chrono::hours(3)}, 5,
                    [now] { return *now; });
    const Requester host("", "id-a", true);
    const Requester guest("", "id-b", true);
    const std::string id = room_of(store.create(room_request("a", 2), host)).id;
    room_of(store.join(id, "b", guest));
    room_of(store.set_ready(id, ReadyChange{"b", true, 0, protocol::side_random, 1, 0, false}, guest));
    ASSERT_TRUE(store.rooms().front().members.at(1).ready);
    room_of(start_with_ids(store, id, "a", host));
    // b has colour 1 and so house 1. This is the one report of the game; a says nothing, and
    // without the limit the outcome would stay open.
    room_of(store.report_game_ended(id, "b", guest, std::nullopt, houses(900, {{0, defeated}, {1, won}})));
    *now += std::chrono::hours(3);
    store.expire();
    const Room room = store.rooms().front();
    EXPECT_EQ(room.state, "waiting");
    ASSERT_TRUE(room.last_result);
    EXPECT_EQ(room.last_result->winners, std::vector<std::string>{"b"});
    EXPECT_EQ(store.record_of("id-a"), (PlayerRecord{1, 0, 1}));
}

TEST(RoomResults, AVersion1RoomKeepsNoResult) {
    RoomStore store(test_tunnel(), {}, 5);
    const Requester itself = Requester::server_itself();
    const std::string id = room_of(store.create(room_request("a", 2), itself)).id;
    room_of(store.join(id, "b", itself));
    room_of(store.set_ready(id, ReadyChange{"b", true, 0, 0, 1}, itself));
    room_of(start_with_ids(store, id, "a", itself));
    // Both players agree on a clear winner, which in a version 2 room would settle the game with a
    // result. It is the room's version that keeps the result out, not the reports.
    room_of(store.report_game_ended(id, "a", Requester::server_itself(), std::nullopt, houses(60, {{0, won}})));
    room_of(store.report_game_ended(id, "b", Requester::server_itself(), std::nullopt, houses(60, {{0, won}})));
    EXPECT_FALSE(store.rooms().front().last_result.has_value());
}

// A store restored mid-game settles as the original would, and keeps the
// records.
TEST(RoomResults, ReportsAndRecordsOutliveASnapshot) {
    PlayedRoom room;
    const GameResult jia_won = houses(600, {{0, won}, {1, defeated}, {2, defeated}});
    room_of(room.report("甲", jia_won));
    // Two of three players are done, so the snapshot is taken with their votes in hand and the
    // game still open. The votes must be in it, or 丙's empty report below would end the game
    // without a result.
    room_of(room.report("乙", jia_won));
    RoomStore restored(test_tunnel(), {}, 99);
    ASSERT_TRUE(restored.restore(room.store.snapshot()));
    EXPECT_EQ(restored.snapshot(), room.store.snapshot());
    room_of(restored.report_game_ended(room.id, "丙", PlayedRoom::of("丙"), std::nullopt, std::nullopt));
    EXPECT_EQ(restored.rooms().front().last_result->winners, std::vector<std::string>{"甲"});
    EXPECT_EQ(restored.record_of("id-丙"), (PlayerRecord{1, 0, 1}));

    RoomStore again(test_tunnel(), {}, 98);
    ASSERT_TRUE(again.restore(restored.snapshot()));
    EXPECT_EQ(again.record_of("id-甲"), (PlayerRecord{1, 1, 0}));
    EXPECT_EQ(again.rooms().front().last_result, restored.rooms().front().last_result);
    EXPECT_EQ(again.snapshot(), restored.snapshot());
}

// What a change gives a store shared key by key: each part's text by name
// (none: the part goes), kept as the baseline.
std::map<std::string, std::optional<std::string>> kept_parts(RoomStore& store) {
    std::map<std::string, std::optional<std::string>> parts;
    for (const RoomStore::PartWrite& write : store.changed_parts()) parts[write.name] = write.text;
    // The order matters: the changes are read against the old baseline, and then the present state
    // becomes the new one. What a call gives is thus what changed since the call before, so a test
    // that calls it and drops the answer is setting its starting point.
    store.keep_parts();
    return parts;
}

std::vector<RoomStore::PartRead> as_read(const std::map<std::string, std::optional<std::string>>& parts) {
    std::vector<RoomStore::PartRead> reads;
    for (const auto& [name, text] : parts) reads.push_back({name, text, {}, 0});
    return reads;
}

std::vector<std::string> record_parts(const std::map<std::string, std::optional<std::string>>& parts) {
    std::vector<std::string> names;
    // Parts that go are listed along with those written, as the text is not looked at; the test of
    // the bound relies on that. The names come sorted by their bytes, with 丙 before 乙 before 甲.
    for (const auto& [name, text] : parts) {
        if (name.starts_with("record:")) names.push_back(name);
    }
    return names;
}

// Each id's record is a part of its own: a game's end writes the records of
// its players, a change that counts no game writes none, and the lobby part
// holds the games counted, never the records.
TEST(RoomResults, AGamesEndWritesTheRecordsOfItsPlayersAndNoOtherChangeWritesAny) {
    PlayedRoom room;
    // The first call of kept_parts just sets the baseline: the room and its start are already in
    // the store, and what shows up from here on comes from the reports.
    room.store.track_parts();
    (void)kept_parts(room.store);
    const GameResult jia_won = houses(600, {{0, won}, {1, defeated}, {2, defeated}});
    room_of(room.report("甲", jia_won));
    const auto reported = kept_parts(room.store);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_TRUE(reported.contains("room:" + room.id));
    // A change undone takes its records back with it.
    for (int run = 0; run < 2; ++run) {
        // The first run settles the game and drops it again, back to the state with 甲's report
        // alone. The second run sends the same two reports and must settle it once more, which it
        // could not if the dropped run had left the game over.
        room_of(room.report("乙", jia_won));
        room_of(room.report("丙", jia_won));
        ASSERT_EQ(room.record("甲"), (PlayerRecord{1, 1, 0}));
        if (run == 0) room.store.drop_changes();
        EXPECT_EQ(room.record("甲").has_value(), run == 1);
    }
    const auto settled = kept_parts(room.store);
    EXPECT_EQ(record_parts(settled), (std::vector<std::string>{"record:id-丙", "record:id-乙", "record:id-甲"}));
    ASSERT_TRUE(settled.at("record:id-甲"));
    EXPECT_EQ(nlohmann::json::parse(*settled.at("record:id-甲")),
              nlohmann::json::parse(R"({"games":1,"wins":1,"losses":0,"last":1})"));
    ASSERT_TRUE(settled.contains("lobby") && settled.at("lobby"));
    EXPECT_EQ(nlohmann::json::parse(*settled.at("lobby")).contains("records"), false);
    // One game adds 3, one for each player counted, not 1. 甲's own record has 1 as its last, the
    // count as it stood when 甲 was counted.
    EXPECT_EQ(nlohmann::json::parse(*settled.at("lobby")).at("games_counted"), 3);
    for (const char* player : {"乙", "丙"}) room_of(room.store.leave(room.id, player, PlayedRoom::of(player)));
    EXPECT_EQ(record_parts(kept_parts(room.store)), std::vector<std::string>{});

    // Another process's copy takes the records from their parts, and the
    // parts no longer listed go.
    RoomStore other(test_tunnel(), {}, 12);
    other.track_parts();
    (void)kept_parts(other);
    ASSERT_TRUE(other.apply_parts(as_read(settled)));
    EXPECT_EQ(other.record_of("id-乙"), (PlayerRecord{1, 0, 1}));
    auto fewer = settled;
    fewer.erase("record:id-乙");
    // With true the list is taken as complete, so the record missing from it is dropped. The call
    // before, without it, took the parts as changes to what was there.
    ASSERT_TRUE(other.apply_parts(as_read(fewer), true));
    EXPECT_FALSE(other.record_of("id-乙").has_value());
    EXPECT_EQ(other.record_of("id-甲"), (PlayerRecord{1, 1, 0}));
}

// A lobby part kept when it held the records is read with them, and the
// next change kept writes each as a part of its own and the lobby part
// without them.
TEST(RoomResults, RecordsKeptInTheLobbyPartAreReadAndMovedToPartsOfTheirOwn) {
    PlayedRoom room;
    room.store.track_parts();
    const GameResult jia_won = houses(600, {{0, won}, {1, defeated}, {2, defeated}});
    for (const char* player : {"甲", "乙", "丙"}) room_of(room.report(player, jia_won));
    auto parts = kept_parts(room.store);
    nlohmann::json lobby = nlohmann::json::parse(*parts.at("lobby"));
    lobby["records"] = nlohmann::json::array();
    for (const char* id : {"id-丙", "id-乙", "id-甲"}) {
        // The record's own part has no id in its text, as the part's name carries it. An entry in
        // the lobby part's list has no such name, so the id is added to it, and the separate part
        // is erased to leave one copy.
        nlohmann::json record = nlohmann::json::parse(*parts.at(std::string("record:") + id));
        record["id"] = id;
        lobby["records"].push_back(record);
        parts.erase(std::string("record:") + id);
    }
    parts["lobby"] = lobby.dump();

    RoomStore old(test_tunnel(), {}, 12);
    old.track_parts();
    (void)kept_parts(old);
    ASSERT_TRUE(old.apply_parts(as_read(parts), true));
    EXPECT_EQ(old.record_of("id-甲"), (PlayerRecord{1, 1, 0}));
    EXPECT_EQ(old.record_of("id-乙"), (PlayerRecord{1, 0, 1}));
    // This change counts no game, yet the parts it writes must include the three records. Their
    // place in the old lobby part is about to go, so leaving them out would lose them.
    room_of(old.leave(room.id, "丙", PlayedRoom::of("丙")));
    const auto moved = kept_parts(old);
    EXPECT_EQ(record_parts(moved), (std::vector<std::string>{"record:id-丙", "record:id-乙", "record:id-甲"}));
    ASSERT_TRUE(moved.contains("lobby") && moved.at("lobby"));
    EXPECT_EQ(nlohmann::json::parse(*moved.at("lobby")).contains("records"), false);
    EXPECT_EQ(old.record_of("id-丙"), (PlayerRecord{1, 0, 1}));
    room_of(old.leave(room.id, "乙", PlayedRoom::of("乙")));
    EXPECT_EQ(record_parts(kept_parts(old)), std::vector<std::string>{});
}

// Past the bound, the oldest records go, and their parts with them.
TEST(RoomResults, ARecordThatTheBoundDropsLosesItsPart) {
    PlayedRoom room;
    std::string snapshot = room.store.snapshot();
    std::string records;
    // Fills the list exactly to the bound, with last rising from 1, so old-1 is the oldest. One
    // record more must push one out.
    for (std::size_t n = 1; n <= RoomStore::kept_records; ++n) {
        if (n > 1) records += ',';
        records += R"({"games":1,"id":"old-)" + std::to_string(n) + R"(","last":)" + std::to_string(n) +
                   R"(,"losses":0,"wins":0})";
    }
    // The records are put straight into the snapshot's text instead of being played for. The count
    // of games is raised along with them: left at 0, the new records would get a last of 1 to 3
    // and rank among the oldest.
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{R"("records":[])", R"("records":[)" + records + "]"},
                                                          {R"("games_counted":0)",
                                                           R"("games_counted":)" +
                                                               std::to_string(RoomStore::kept_records)}}) {
        const std::size_t at = snapshot.find(from);
        // The replacement works on exact text. If the snapshot spells it otherwise, the test has
        // to stop here, since replace throws on a position past the end.
        ASSERT_NE(at, std::string::npos) << from;
        snapshot.replace(at, from.size(), to);
    }
    RoomStore full(test_tunnel(), {}, 12);
    ASSERT_TRUE(full.restore(snapshot));
    full.track_parts();
    EXPECT_EQ(record_parts(kept_parts(full)).size(), RoomStore::kept_records);
    const GameResult jia_won = houses(600, {{0, won}, {1, defeated}, {2, defeated}});
    for (const char* player : {"甲", "乙", "丙"}) {
        room_of(full.report_game_ended(room.id, player, PlayedRoom::of(player), std::nullopt, jia_won));
    }
    const auto settled = kept_parts(full);
    // Three are written and three go: the bound plus 3 new records is 3 too many, and the oldest
    // by last are old-1, old-2 and old-3.
    EXPECT_EQ(record_parts(settled), (std::vector<std::string>{"record:id-丙", "record:id-乙", "record:id-甲",
                                                               "record:old-1", "record:old-2", "record:old-3"}));
    for (const char* gone : {"record:old-1", "record:old-2", "record:old-3"}) {
        // The name must be there with no text, which says that the part goes. A name merely absent
        // from the map would say that the part is unchanged.
        EXPECT_FALSE(settled.at(gone).has_value()) << gone;
    }
    EXPECT_FALSE(full.record_of("old-3").has_value());
    // old-4 is the oldest one still within the bound, so no more are dropped than needed.
    EXPECT_EQ(full.record_of("old-4"), (PlayerRecord{1, 0, 0}));
}

}  // namespace
}  // namespace vantorel::server
