// Members' slots and the game's settings: what the store refuses, who has to
// declare ready again, and the ticket's resolved slots.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "api/lobby_client.h"
#include "common/json_encoder.h"
#include "protocol/game_options.h"
#include "server/lobby_service_support.h"
#include "server/room_slots.h"

namespace vantorel::server {
namespace {

// A version 2 room on the built-in map (2 start positions) with its host 甲
// (colour 0) and the guests, who got colours 1, 2, ... on joining. In a
// version 2 room each member has a key of its own.
struct SlotRoom {
    // Guests join in the order given, and the tests count on it: the host is member 0 with colour
    // 0, and with {"乙", "丙"} 乙 is member 1 with colour 1 and 丙 member 2 with colour 2. The
    // defaults give one guest in a version 2 room.
    explicit SlotRoom(std::vector<std::string> guests = {"乙"}, bool v2 = true) : v2(v2), requester(of("甲")) {
        id = room_of(store.create(room_request("甲", 8), requester)).id;
        for (const std::string& guest : guests) room_of(store.join(id, guest, of(guest)));
    }
    // The requests of the member of that name.
    Requester of(const std::string& name) const {
        // The key is derived from the name, so the same member gets the same key on every call. In
        // a version 1 room there is no key to tell members apart, so requests go in as the server
        // itself.
        return v2 ? Requester("", "id-" + name, true) : Requester::server_itself();
    }
    // Sends the change under the key of the member it names, so a refusal seen through here is
    // about the slot or the room's state and not about a wrong key.
    Outcome<Room> ready(const ReadyChange& change) { return store.set_ready(id, change, of(change.player)); }
    // Reads the room back from the store instead of keeping a copy, so a test can take a snapshot,
    // try something and compare.
    Room room() {
        for (const Room& room : store.rooms()) {
            if (room.id == id) return room;
        }
        // Reached when the store no longer lists the id. An empty room then fails the comparisons
        // and the at() lookups of the tests.
        return {};
    }

    // The last argument is the store's seed. It is the same 7 in every SlotRoom, so two rooms
    // taken through the same steps draw the same random values.
    RoomStore store{test_tunnel(), {}, 7};
    // Must stay declared before requester: members are initialised in declaration order, and of(),
    // which sets requester, reads v2.
    bool v2;
    // The host's.
    Requester requester;
    std::string id;
};

// Team 0 and a random country are what a version 2 member has on joining, so slot("乙", 1) repeats
// the first guest's slot and counts as no change. An empty start or spectator names no new value
// and leaves what the member has. Ready is false unless asked for.
ReadyChange slot(std::string player, std::uint8_t color, std::optional<std::uint8_t> start = std::nullopt,
                 std::optional<bool> spectator = std::nullopt, bool ready = false) {
    return ReadyChange{std::move(player), ready, 0, protocol::side_random, color, start, spectator};
}

TEST(RoomSlots, EachRefusalNamesWhatClashedAndChangesNothing) {
    // The steps in before set the scene and have to succeed; change is the one that has to be
    // refused with this kind and this exact text.
    struct Case {
        const char* what;
        bool v2;
        std::vector<ReadyChange> before;
        ReadyChange change;
        RefusalKind kind;
        std::string message;
    };
    // The kind depends on what the value is checked against. Start 9 is outside 0 to 8 on any map,
    // so it is invalid; start 3 is in that range but the built-in map has 2 positions, so it is a
    // conflict. In the seat case 丙 watches first, which leaves 甲 and 乙 on the 2 positions; coming
    // back would make 3 players.
    const Case cases[] = {
        {"a colour another member holds", true, {}, slot("乙", 0), RefusalKind::conflict, "颜色 0 已被“甲”使用"},
        {"a colour in a version 1 room", false, {}, slot("乙", 0), RefusalKind::conflict, "颜色 0 已被“甲”使用"},
        {"a start another player holds",
         true,
         {slot("甲", 0, 2)},
         slot("乙", 1, 2),
         RefusalKind::conflict,
         "出生点 2 已被“甲”占用"},
        {"a start beyond the map",
         true,
         {},
         slot("乙", 1, 3),
         RefusalKind::conflict,
         "此地图只有 2 个出生点，没有出生点 3"},
        {"a spectator taking a seat when none is left",
         true,
         {slot("丙", 2, std::nullopt, true)},
         slot("丙", 2, std::nullopt, false),
         RefusalKind::conflict,
         "此地图只有 2 个出生点，但有 3 名玩家"},
        {"a country past Yuri's Revenge's",
         true,
         {},
         ReadyChange{"乙", false, 0, 10, 1},
         RefusalKind::invalid,
         "国家编号须在 0 到 9 之间，或为 255（随机）"},
        {"a colour past the runtime's",
         true,
         {},
         slot("乙", 8),
         RefusalKind::invalid,
         "颜色编号须在 0 到 7 之间，或为 255（随机）"},
        {"a team past D",
         true,
         {},
         ReadyChange{"乙", false, 5, 0, 1},
         RefusalKind::invalid,
         "队伍编号须在 0 到 4 之间"},
        {"a start past 8", true, {}, slot("乙", 1, 9), RefusalKind::invalid, "出生点编号须在 0 到 8 之间"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new room for each case, so the steps of one leave no colour or start taken for the
        // next. 丙 is there for the seat case, which needs a third member.
        SlotRoom room({"乙", "丙"}, c.v2);
        for (const ReadyChange& change : c.before) room_of(room.ready(change));
        // Taken after the preparing steps and before the refused one, so the comparison at the end
        // covers the refused change alone.
        const Room before = room.room();
        const Outcome<Room> refused = room.ready(c.change);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.refusal().kind, c.kind);
        EXPECT_EQ(refused.refusal().message, c.message);
        EXPECT_EQ(room.room(), before);
    }
}

TEST(RoomSlots, RandomValuesNeverClashAndSpectatorsHoldNoStart) {
    SlotRoom room({"乙", "丙", "丁"});
    // With the built-in map's 2 positions start 4 would be refused, and so would 丁 coming back as
    // the fourth player.
    room.store.set_start_positions([](const Room&) { return std::uint8_t{4}; });
    // Random colours and random starts, any number of them.
    EXPECT_TRUE(room.ready(slot("乙", protocol::color_random, protocol::start_random)));
    // Holds the very same random colour and start as 乙, which would be two clashes if random
    // counted as a value held.
    EXPECT_TRUE(room.ready(slot("丙", protocol::color_random, protocol::start_random)));
    // A spectator's start is no seat: a player may take the same number.
    EXPECT_TRUE(room.ready(slot("丁", 3, 4, true)));
    // 丁 has just named start 4 as a spectator. Were that a seat, the host would be refused here.
    EXPECT_TRUE(room.ready(slot("甲", 0, 4)));
    // Four members on four positions, one of them watching: a seat is left.
    EXPECT_TRUE(room.ready(slot("丁", 3, 1, false)));
}

// The rule for version 2: a change of slot drops the ready state even if the request asks for
// ready, and sending the same slot once more sets it. The host is exempt, and version 1 rooms take
// slot and ready state in one request.
TEST(RoomSlots, ASlotChangeUnreadiesTheMemberButNotTheHostAndVersion1KeepsItsWay) {
    SlotRoom room;
    // Returns a copy of the member, so the result stays valid after the temporary room it was read
    // from is gone.
    const auto guest = [&](const Room& r) { return r.members.at(1); };
    EXPECT_TRUE(guest(room_of(room.ready(slot("乙", 1, std::nullopt, std::nullopt, true)))).ready)
        << "an unchanged slot takes the ready state asked for";
    struct Change {
        const char* what;
        ReadyChange change;
    };
    // The rows build on one another, so their order matters: the second keeps colour 3 and adds
    // start 2, the third keeps both and starts watching. A row repeating the slot before it would
    // be no change and would come back ready.
    const Change changes[] = {
        {"colour", slot("乙", 3, std::nullopt, std::nullopt, true)},
        {"start", slot("乙", 3, 2, std::nullopt, true)},
        {"spectating", slot("乙", 3, 2, true, true)},
        {"team", ReadyChange{"乙", true, 1, 0, 3, 2, true}},
        {"country", ReadyChange{"乙", true, 1, 4, 3, 2, true}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // The request asks for ready and gets false, because its slot differs from the one held.
        // The next line sends the identical request, which now matches the stored slot.
        EXPECT_FALSE(guest(room_of(room.ready(c.change))).ready);
        EXPECT_TRUE(guest(room_of(room.ready(c.change))).ready) << "the same slot again: ready";
    }
    // slot() sends ready as false here and the host still counts as ready: neither the changed
    // colour and start nor the flag in the request takes it away.
    const Room host_changed = room_of(room.ready(slot("甲", 5, 1)));
    EXPECT_TRUE(host_changed.members.at(0).ready);
    EXPECT_EQ(host_changed.members.at(0).start, 1);

    // Version 1 clients send their slot and their ready state together.
    SlotRoom v1({"乙"}, false);
    // Team, country and colour all differ from what 乙 had on joining, yet one request is enough to
    // be ready.
    const Room readied = room_of(v1.ready(ReadyChange{"乙", true, 2, 6, 5}));
    EXPECT_TRUE(readied.members.at(1).ready);
    EXPECT_EQ(readied.members.at(1).color, 5);
    EXPECT_FALSE(readied.members.at(1).start) << "no start positions in a version 1 room";
}

TEST(RoomSlots, TheStartRefusesMorePlayersThanPositionsAndCountsNoSpectator) {
    SlotRoom room({"乙", "丙"});
    // Both guests repeat the slot they got on joining, so one request makes them ready. With
    // nobody left to wait for, the start can be refused for the number of players alone.
    room_of(room.ready(slot("乙", 1, std::nullopt, std::nullopt, true)));
    room_of(room.ready(slot("丙", 2, std::nullopt, std::nullopt, true)));
    const Outcome<Room> refused = start_with_ids(room.store, room.id, "甲", room.requester);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.refusal().message, "此地图只有 2 个出生点，但有 3 名玩家");
    // Turning spectator changes the slot and drops the ready state, so the same slot is sent again
    // with ready set. After that 2 players remain for 2 positions and the start goes through.
    room_of(room.ready(slot("丙", 2, std::nullopt, true)));
    room_of(room.ready(slot("丙", 2, std::nullopt, true, true)));
    const Room started = room_of(start_with_ids(room.store, room.id, "甲", room.requester));
    ASSERT_TRUE(started.start_payload);
    // The ticket lists players in the order of the room's members, so index 2 is 丙.
    const protocol::StartPlayer& watcher = started.start_payload->players.at(2);
    EXPECT_EQ(watcher.spectator, true);
    EXPECT_FALSE(watcher.start);

    // A start the map no longer has (another map was picked) is refused at
    // the start too.
    SlotRoom moved({"乙"});
    std::uint8_t positions = 4;
    // Captures positions by reference: assigning to the variable later acts as a change of map
    // without touching the store.
    moved.store.set_start_positions([&](const Room&) { return positions; });
    // The first pass moves 乙 to start 4 and so leaves it unready; the second finds the slot
    // unchanged and makes it ready.
    for (int twice = 0; twice < 2; ++twice) room_of(moved.ready(slot("乙", 1, 4, std::nullopt, true)));
    positions = 2;
    // Two players fit on two positions, so the count passes and the refusal comes from start 4
    // alone.
    EXPECT_EQ(start_with_ids(moved.store, moved.id, "甲", moved.requester).refusal().message,
              "此地图只有 2 个出生点，没有出生点 4");

    // Every change is refused while the room starts.
    EXPECT_EQ(room.ready(slot("乙", 4)).refusal().message, "游戏已开始，不能更改准备状态");
    // Even empty settings are refused: being started is enough, whatever the request holds.
    EXPECT_EQ(room.store.set_options(room.id, {"甲", {}}, room.requester).refusal().message,
              "游戏已开始，不能更改游戏设置");
}

// A version 1 room's ticket stays as version 1 clients read it.
// A member of a version 2 room, the host too, plays a random country until
// it picks one (the game draws it at start); a version 1 room's keep the
// country its clients have always been given.
TEST(RoomSlots, NewMembersPlayARandomCountryInAVersion2Room) {
    for (const bool v2 : {true, false}) {
        SCOPED_TRACE(v2 ? "version 2" : "version 1");
        SlotRoom room({"乙"}, v2);
        const Room now = room.room();
        ASSERT_EQ(now.members.size(), 2u);
        for (const protocol::Member& member : now.members) {
            // In version 1 the country is 0, a fixed one, and not the random value.
            EXPECT_EQ(member.side, v2 ? protocol::side_random : 0) << member.name;
            // A version 2 member has a start from the moment it joins; in a version 1 room the
            // field is absent, not zero.
            EXPECT_EQ(member.start.has_value(), v2) << member.name;
        }
        // The rest is about drawing the random country at the start, which a version 1 room does
        // not do.
        if (!v2) continue;
        // Readying with the country it has is no change of slot.
        EXPECT_TRUE(room_of(room.ready(slot("乙", 1, std::nullopt, std::nullopt, true))).members.at(1).ready);
        const Room started = room_of(start_with_ids(room.store, room.id, "甲", room.requester));
        ASSERT_TRUE(started.start_payload);
        for (const protocol::StartPlayer& player : started.start_payload->players) {
            // Nobody picked a country, so a value up to side_last shows that the random one was
            // replaced for the host and the guest alike.
            EXPECT_LE(player.side, protocol::side_last) << player.name << ": drawn at start";
        }
    }
}

TEST(RoomSlots, AVersion1TicketGainsNoKey) {
    SlotRoom room({"乙"}, false);
    // Picks team 1 and a random country and colour, so the ticket would have something to show if
    // it carried teams or resolved random values.
    room_of(room.ready(ReadyChange{"乙", true, 1, 255, 255}));
    const Room started = room_of(start_with_ids(room.store, room.id, "甲", Requester::server_itself()));
    ASSERT_TRUE(started.start_payload);
    const std::string ticket = json::encode(*started.start_payload);
    // The quotes are part of the search text, so only a whole key matches and not a word inside a
    // value.
    for (const char* key : {"\"team\"", "\"start\"", "\"spectator\"", "\"options\""}) {
        EXPECT_EQ(ticket.find(key), std::string::npos) << key << " in " << ticket;
    }
    EXPECT_EQ(started.start_payload->players.at(1).side, 255) << "nothing resolved";
    EXPECT_EQ(started.start_payload->players.at(1).color, 255);
}

// A version 2 room that mixes random and fixed values: five players and one spectator. 255 is a
// random country or colour, and 0 a random start.
protocol::Room resolution_room() {
    protocol::Room room;
    room.protocol = 2;
    room.options = protocol::GameOptions{};
    // One setting is given so that comparing the ticket's options with the room's is more than
    // comparing two empty ones.
    room.options->credits = 7000;
    const auto member = [](std::string name, std::uint8_t team, std::uint8_t side, std::uint8_t color,
                           std::uint8_t start, bool spectator) {
        protocol::Member m{std::move(name), team, side, color, true, false};
        m.start = start;
        m.spectator = spectator;
        return m;
    };
    // 甲 leaves country, colour and start random, so the first entry can show the spread of the
    // draws. 乙 fixes all three, 戊 only a colour and 己 only a country. 丁 names start 3 but watches,
    // so 3 must stay free for a player.
    room.members = {
        member("甲", 1, 255, 255, 0, false), member("乙", 1, 3, 4, 5, false),   member("丙", 2, 255, 255, 0, false),
        member("丁", 0, 255, 255, 3, true),  member("戊", 2, 255, 6, 0, false), member("己", 0, 1, 255, 0, false),
    };
    return room;
}

TEST(RoomSlots, ResolutionOverManySeedsNeverClashesAndRepeatsItself) {
    const protocol::Room room = resolution_room();
    std::set<std::uint8_t> colours_seen;
    std::set<std::uint8_t> starts_seen;
    std::set<std::uint8_t> sides_seen;
    for (std::uint32_t seed = 0; seed < 5000; ++seed) {
        SCOPED_TRACE(seed);
        // The product wraps modulo 2^32, which spreads neighbouring seeds far apart: 0 gives 0, 1
        // gives 2654435761 and 2 gives 1013904226. The factor is odd, so no two of the 5000 seeds
        // become equal.
        const protocol::StartPayload ticket = ticket_of(room, seed * 2654435761u);
        EXPECT_EQ(ticket, ticket_of(room, seed * 2654435761u)) << "same room and seed, same ticket";
        // These two sets are new for each ticket and catch clashes within it; the three sets
        // outside the loop gather what the first member got over all seeds.
        std::set<std::uint8_t> colours;
        std::set<std::uint8_t> starts;
        for (std::size_t i = 0; i < ticket.players.size(); ++i) {
            const protocol::StartPlayer& p = ticket.players[i];
            const protocol::Member& m = room.members[i];
            EXPECT_LE(p.side, protocol::side_last);
            EXPECT_LE(p.color, protocol::color_last);
            // insert() reports false for a value already in the set. The spectator is counted too:
            // it holds no start, but its colour must still be its own.
            EXPECT_TRUE(colours.insert(p.color).second) << "two members, one colour";
            if (m.side != 255) {
                EXPECT_EQ(p.side, m.side);
            }
            if (m.color != 255) {
                EXPECT_EQ(p.color, m.color);
            }
            EXPECT_EQ(p.team, m.team);
            EXPECT_EQ(p.spectator, m.spectator);
            if (*m.spectator) {
                EXPECT_FALSE(p.start) << "a spectator gets no start";
                // Skips the start checks, so the spectator's 3 does not enter the set and a player
                // may get it.
                continue;
            }
            ASSERT_TRUE(p.start);
            EXPECT_GE(*p.start, 1);
            EXPECT_LE(*p.start, 6);
            EXPECT_TRUE(starts.insert(*p.start).second) << "two players, one start";
            // A start of 0 was left to the draw, so the range and clash checks are all that apply
            // to it. A named one, like the 5 of 乙, has to come through unchanged.
            if (*m.start != 0) {
                EXPECT_EQ(p.start, m.start);
            }
        }
        EXPECT_EQ(ticket.options, room.options);
        colours_seen.insert(ticket.players[0].color);
        // Safe to dereference because the first member is a player, and the loop above has
        // asserted that its start is there.
        starts_seen.insert(*ticket.players[0].start);
        sides_seen.insert(ticket.players[0].side);
    }
    // The random values do differ from seed to seed: every free one comes up
    // for the first member. Colours: 8 less the fixed 4 and 6. Starts: 6 less
    // the fixed 5 (a spectator's 3 holds nothing). Sides: all 10.
    EXPECT_EQ(colours_seen.size(), 6u);
    EXPECT_EQ(starts_seen.size(), 5u);
    EXPECT_EQ(sides_seen.size(), 10u);
}

TEST(RoomSlots, TheSameStoreSeedGivesTheSameTicket) {
    // Builds a whole new room and store per call. Reusing one store would not do, as its room has
    // already started and the second run would be refused.
    const auto ticket = [] {
        SlotRoom room({"乙", "丙"});
        room.store.set_start_positions([](const Room&) { return std::uint8_t{8}; });
        // Sent twice because the first request changes team and colour and so leaves 乙 unready;
        // the same goes for 丙 below.
        room_of(room.ready(ReadyChange{"乙", true, 1, 255, 255, 0, false}));
        room_of(room.ready(ReadyChange{"乙", true, 1, 255, 255, 0, false}));
        room_of(room.ready(ReadyChange{"丙", true, 2, 255, 255, 0, true}));
        room_of(room.ready(ReadyChange{"丙", true, 2, 255, 255, 0, true}));
        return *room_of(start_with_ids(room.store, room.id, "甲", room.requester)).start_payload;
    };
    const protocol::StartPayload first = ticket();
    // Compares the encoded text, so a key present in one ticket and absent from the other would
    // show as well.
    EXPECT_EQ(json::encode(first), json::encode(ticket()));
    EXPECT_NE(first.players.at(1).color, 255);
    // 丙 is a spectator with a random colour, and it too gets one that differs from a player's.
    EXPECT_NE(first.players.at(1).color, first.players.at(2).color);
    EXPECT_TRUE(first.options) << "a version 2 ticket names its settings, none set here";
    EXPECT_EQ(json::encode(*first.options), "{}");
}

TEST(RoomOptions, EachRefusalHasItsText) {
    struct Case {
        std::string what;
        std::string player;
        bool v2;
        protocol::GameOptions options;
        RefusalKind kind;
        std::string message;
    };
    // Three different reasons, told apart by kind: a member without the right, a room without
    // settings, and a name that is not in the room.
    std::vector<Case> cases = {
        {"a guest", "乙", true, {}, RefusalKind::forbidden, "只有房主可以更改游戏设置"},
        {"a version 1 room", "甲", false, {}, RefusalKind::conflict, "此房间不支持游戏设置"},
        {"a non-member", "丙", true, {}, RefusalKind::not_found, "玩家不在房间中"},
    };
    protocol::GameOptions unknown;
    // The key is kept by name so that the refusal can quote it.
    unknown.unknown_keys = {"fog_of_war"};
    cases.push_back({"an unknown option", "甲", true, unknown, RefusalKind::invalid, "未知的游戏设置：fog_of_war"});
    // Every number just outside its range, on both sides.
    for (const protocol::GameOptionInfo& option : protocol::game_option_table()) {
        // The limits checked here apply to numbers; options of another kind have no minimum and
        // maximum to step over.
        if (option.kind != protocol::GameOptionKind::number) continue;
        const std::string range = std::string(option.label) + "须在 " + std::to_string(option.minimum) + " 到 " +
                                  std::to_string(option.maximum) + " 之间";
        for (const std::uint32_t value : {option.minimum - 1, option.maximum + 1}) {
            // Nothing lies below a minimum of 0: minus one would turn into 4294967295 as an
            // unsigned value. The game speed, 0 to 6, is thus tried with 7 only.
            if (option.minimum == 0 && value == option.minimum - 1) continue;
            protocol::GameOptions options;
            std::string body = "{\"" + std::string(option.key) + "\":" + std::to_string(value) + "}";
            // Going through JSON sets the option by its key from the table, so this loop needs no
            // list of struct fields and takes in a number option added to the table later.
            options = json::decode<protocol::GameOptions>(body).value();
            cases.push_back({std::string(option.key) + " " + std::to_string(value), "甲", true, options,
                             RefusalKind::invalid, range});
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SlotRoom room({"乙"}, c.v2);
        const Room before = room.room();
        // Sent under the named player's own key, so the guest is refused for not being the host
        // and not for using someone else's key.
        const Outcome<Room> refused = room.store.set_options(room.id, {c.player, c.options}, room.of(c.player));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.refusal().kind, c.kind);
        EXPECT_EQ(refused.refusal().message, c.message);
        EXPECT_EQ(room.room(), before);
    }
}

TEST(RoomOptions, AChangeUnreadiesEveryOtherMemberAndIsAnEvent) {
    SlotRoom room({"乙", "丙"});
    room_of(room.ready(slot("乙", 1, std::nullopt, std::nullopt, true)));
    room_of(room.ready(slot("丙", 2, std::nullopt, std::nullopt, true)));
    // Read after both guests are ready, so the events counted from here start with the change of
    // settings.
    const std::uint64_t seq = *room.store.newest_event(room.id);
    protocol::GameOptions options;
    options.game_speed = 2;
    options.crates = true;
    const Room changed = room_of(room.store.set_options(room.id, {"甲", options}, room.requester));
    EXPECT_EQ(changed.options, options);
    // Compares the two flags directly: the host must still be ready and everyone else must not be.
    for (const protocol::Member& member : changed.members) EXPECT_EQ(member.ready, member.host) << member.name;
    expect_one_change(room.store, room.id, seq, "甲");

    // The same settings again change nothing.
    room_of(room.ready(slot("乙", 1, std::nullopt, std::nullopt, true)));
    EXPECT_TRUE(room_of(room.store.set_options(room.id, {"甲", options}, room.requester)).members.at(1).ready);
    // Two events since seq: the change of settings was seq + 1 and 乙 becoming ready again seq + 2.
    // Sending equal settings added none, and the line above shows that it left 乙 ready.
    EXPECT_EQ(*room.store.newest_event(room.id), seq + 2);
}

// Over HTTP: the routes, their statuses, and version 1 left as it was.
TEST(RoomSlotsOverHttp, RefusalsAndTheOptionsRoute) {
    Lobby lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2');
    const std::string room = lobby.create(host, "主机");
    ASSERT_EQ(lobby.act(guest, room, "join", player_body("客人")).status, 200);
    // The text in more goes in just before the closing brace, so it has to begin with a comma or
    // be empty.
    const auto ready = [](const std::string& player, int color, const std::string& more) {
        return R"({"player":")" + player + R"(","ready":true,"team":0,"side":255,"color":)" + std::to_string(color) +
               more + "}";
    };
    struct Case {
        std::string what;
        Client client;
        std::string action;
        std::string body;
        std::string refusal;
    };
    // The cases share one room and rely on the host holding colour 0 and start 1. For the start
    // cases the guest sends colour 1, which it already has, so the colour cannot be what is
    // refused. None of them succeeds, so none disturbs the next.
    const Case cases[] = {
        {"a taken colour", guest, "ready", ready("客人", 0, ""), "409 颜色 0 已被“主机”使用"},
        {"a taken start", guest, "ready", ready("客人", 1, R"(,"start":1)"), "409 出生点 1 已被“主机”占用"},
        {"a start beyond the map", guest, "ready", ready("客人", 1, R"(,"start":3)"),
         "409 此地图只有 2 个出生点，没有出生点 3"},
        {"options from a guest", guest, "options", R"({"player":"客人","options":{}})", "403 只有房主可以更改游戏设置"},
        {"speed out of range", host, "options", R"({"player":"主机","options":{"game_speed":7}})",
         "400 游戏速度须在 0 到 6 之间"},
        {"an unknown option", host, "options", R"({"player":"主机","options":{"later":1}})",
         "400 未知的游戏设置：later"},
        {"options for another's key", v2_player('3'), "options", R"({"player":"主机","options":{}})",
         "403 无权以该玩家的身份操作"},
    };
    // Has to come before the loop: the case of the taken start needs the host on start 1.
    ASSERT_EQ(lobby.act(host, room, "ready", ready("主机", 0, R"(,"start":1)")).status, 200);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_text(lobby.act(c.client, room, c.action, c.body)), c.refusal);
    }
    const Answer set = lobby.act(host, room, "options", R"({"player":"主机","options":{"credits":8000}})");
    ASSERT_EQ(set.status, 200) << set.body;
    // The whole object is compared, so the answer names the one setting made and does not fill in
    // the others.
    EXPECT_EQ(nlohmann::json::parse(set.body).at("room").at("options"), nlohmann::json::parse(R"({"credits":8000})"));

    // A version 1 client knows no such route, and its list shows no v2 key.
    EXPECT_EQ(lobby.act(v1_player, room, "options", R"({"player":"主机","options":{}})").status, 404);
    // By now the room has a start and a setting of its own, values that must not reach a version 1
    // client under these keys.
    const Answer listed = lobby.send(v1_player, "GET", "/api/rooms");
    for (const char* key : {"\"start\"", "\"spectator\"", "\"options\""}) {
        EXPECT_EQ(listed.body.find(key), std::string::npos) << key << " in " << listed.body;
    }
    // A v2 client in a v1 room: colours clash there too, and it has no
    // settings even when the v2 client comes to host it.
    const Client newcomer = v2_player('4');
    // The newcomer gets colour 1 on joining, which is the colour the version 1 host then asks for.
    const std::string v1_room = lobby.create(v1_player, "老玩家");
    ASSERT_EQ(lobby.act(newcomer, v1_room, "join", player_body("新玩家")).status, 200);
    EXPECT_EQ(error_text(lobby.act(v1_player, v1_room, "ready", ready("老玩家", 1, ""))),
              "409 颜色 1 已被“新玩家”使用");
    ASSERT_EQ(lobby.act(v1_player, v1_room, "leave", player_body("老玩家")).status, 200);
    // The newcomer is the only member left, and its newer client does not turn the room into
    // version 2: the answer is about the room, not a 403 about who hosts.
    EXPECT_EQ(error_text(lobby.act(newcomer, v1_room, "options", R"({"player":"新玩家","options":{}})")),
              "409 此房间不支持游戏设置");
}

TEST(RoomSlotsOverHttp, TheStartCountsPlayersAndThenNothingChanges) {
    Lobby lobby;
    const Client host = v2_player('1');
    const std::vector<Client> guests = {v2_player('2'), v2_player('3')};
    const std::string room = lobby.create(host, "主机");
    const auto ready = [](const std::string& player, int color, bool spectator) {
        return R"({"player":")" + player + R"(","ready":true,"team":0,"side":255,"color":)" + std::to_string(color) +
               R"(,"spectator":)" + (spectator ? "true" : "false") + "}";
    };
    // Guest 0 sends colour 1 and guest 1 colour 2, the colours they got on joining. With team 0,
    // country 255 and not watching, the slot is unchanged and one request makes them ready.
    for (int guest = 0; guest < 2; ++guest) {
        const std::string name = "客人" + std::to_string(guest + 1);
        ASSERT_EQ(lobby.act(guests[guest], room, "join", player_body(name)).status, 200);
        ASSERT_EQ(lobby.act(guests[guest], room, "ready", ready(name, guest + 1, false)).status, 200);
    }
    EXPECT_EQ(error_text(lobby.act(host, room, "start", player_body("主机"))),
              "409 此地图只有 2 个出生点，但有 3 名玩家");
    // The second guest watches: a changed slot, so ready again.
    ASSERT_EQ(lobby.act(guests[1], room, "ready", ready("客人2", 2, true)).status, 200);
    // The count is fine now, with 2 players for 2 positions, so what stops the start is the second
    // guest, whom the change to spectator left unready.
    EXPECT_EQ(error_text(lobby.act(host, room, "start", player_body("主机"))), "409 还有玩家没有准备");
    ASSERT_EQ(lobby.act(guests[1], room, "ready", ready("客人2", 2, true)).status, 200);
    const Answer started = lobby.act(host, room, "start", player_body("主机"));
    ASSERT_EQ(started.status, 200) << started.body;
    const nlohmann::json ticket = nlohmann::json::parse(started.body).at("room").at("start_payload");
    EXPECT_EQ(ticket.at("players").at(2).at("spectator"), true);
    // The key is left out for a spectator, not sent as null or 0.
    EXPECT_FALSE(ticket.at("players").at(2).contains("start"));
    EXPECT_TRUE(ticket.contains("options"));

    // The slot is the one this guest already has, and it is refused all the same: after the start
    // even a repeat is too late.
    EXPECT_EQ(error_text(lobby.act(guests[0], room, "ready", ready("客人1", 1, false))),
              "409 游戏已开始，不能更改准备状态");
    EXPECT_EQ(error_text(lobby.act(host, room, "options", R"({"player":"主机","options":{"crates":true}})")),
              "409 游戏已开始，不能更改游戏设置");
}

// The client's own requests against the server over loopback: the slot and
// the settings reach the ticket, which the client decodes strictly.
TEST(RoomSlotsOverLoopback, AVersion2MatchThroughTheClientsRequests) {
    const RunningServer server;
    const std::string host_key(64, 'a');
    const std::string guest_key(64, 'b');
    const std::string s = server.address();
    api::LobbyClient client;
    const Room created = room_of(client.run(request::CreateRoom{s, room_request("主机", 2), host_key}));
    ASSERT_EQ(created.protocol, 2u);
    // A start of 0 means random, and the client sees it as a value that is present, unlike the
    // missing one of a version 1 room.
    EXPECT_EQ(created.members.at(0).start, 0);
    EXPECT_EQ(created.members.at(0).spectator, false);
    const std::string id = created.id;
    room_of(client.run(request::JoinRoom{s, id, "客人", guest_key}));
    // The host takes start 2 on a map of two positions, which decides the guest's start in
    // advance.
    room_of(client.run(request::SetReady{s, id, "主机", true, 1, 255, 0, host_key, 2, false}));
    protocol::GameOptions options;
    options.credits = 5000;
    options.superweapons = false;
    // Done before the guest gets ready, because a change of settings would take that state away
    // again.
    const Room set = room_of(client.run(request::SetOptions{s, id, "主机", options, host_key}));
    EXPECT_EQ(set.options, options);
    EXPECT_EQ(failure_of(client.run(request::SetOptions{s, id, "客人", options, guest_key})),
              "服务器返回 403: 只有房主可以更改游戏设置");
    // Team, country and colour all differ from the slot given on joining, so the request is
    // accepted but its ready flag is not; the same request again sets it.
    const Room readied = room_of(client.run(request::SetReady{s, id, "客人", true, 2, 7, 255, guest_key, 0, false}));
    EXPECT_FALSE(readied.members.at(1).ready) << "a changed slot";
    room_of(client.run(request::SetReady{s, id, "客人", true, 2, 7, 255, guest_key, 0, false}));
    const Room started = room_of(client.run(request::StartRoom{s, id, "主机", host_key}));
    ASSERT_TRUE(started.start_payload);
    const protocol::StartPayload& ticket = *started.start_payload;
    // The settings have gone from the client to the server and back in the ticket: the credits and
    // the superweapons, which are explicitly off and not just unset.
    EXPECT_EQ(ticket.options, options);
    ASSERT_EQ(ticket.players.size(), 2u);
    EXPECT_EQ(ticket.players[0].start, 2);
    EXPECT_EQ(ticket.players[1].start, 1) << "the one position left";
    EXPECT_LE(ticket.players[0].side, protocol::side_last);
    EXPECT_EQ(ticket.players[1].side, 7);
    EXPECT_NE(ticket.players[1].color, 255);
    // The guest asked for a random colour, and the host holds 0, so the draw must avoid it.
    EXPECT_NE(ticket.players[1].color, 0);
    EXPECT_EQ(ticket.players[0].team, 1);
    EXPECT_EQ(ticket.players[1].team, 2);
}

}  // namespace
}  // namespace vantorel::server
