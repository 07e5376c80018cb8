// Computer players: the host's list and what the store refuses of it, how
// the members' slots and the room's seats count them, the ticket's resolved
// computers, and the route.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_encoder.h"
#include "protocol/game_options.h"
#include "protocol/lobby_v2.h"
#include "server/lobby_service_support.h"
#include "server/room_slots.h"

namespace vantorel::server {
namespace {

using protocol::Computer;

// A room of at most four players on a map of `positions` start positions:
// its host 甲 (colour 0, start 1) and 乙 (colour 1). In a version 2 room
// each member has a key of its own.
struct ComputerRoom {
    // The store's callback keeps this object's address, so a ComputerRoom must stay where it was
    // built: a copy or a move would leave the store asking the old object.
    explicit ComputerRoom(bool v2 = true, std::uint8_t positions = 4, std::uint64_t max_players = 4)
        : v2(v2), positions(positions) {
        // The callback reads the member each time it is called, not the constructor's argument. A
        // test can therefore assign positions later and the store sees another map size at its
        // next check, as the start test does when it goes from 4 to 2.
        store.set_start_positions([this](const Room&) { return this->positions; });
        id = room_of(store.create(room_request("甲", max_players), of("甲"))).id;
        room_of(store.join(id, "乙", of("乙")));
        // The host takes colour 0 and start 1 here, and the table of refusals relies on it where a
        // computer asks for start 1. In a version 1 room this step is left out.
        if (v2) room_of(store.set_ready(id, ReadyChange{"甲", true, 0, 255, 0, 1, false}, of("甲")));
    }
    Requester of(const std::string& name) const {
        return v2 ? Requester("", "id-" + name, true) : Requester::server_itself();
    }
    Outcome<Room> set(const std::vector<Computer>& computers, const std::string& player = "甲") {
        return store.set_computers(id, protocol::ComputersBody{player, computers}, of(player));
    }
    Outcome<Room> ready(const ReadyChange& change) { return store.set_ready(id, change, of(change.player)); }
    Room room() const {
        for (const Room& room : store.rooms()) {
            if (room.id == id) return room;
        }
        return {};
    }

    bool v2;
    std::uint8_t positions;
    RoomStore store{test_tunnel(), {}, 7};
    std::string id;
};

// The parameters are not in the order of Computer's own fields: colour and start come first here,
// while the aggregate takes difficulty, side, colour, team, start. computer(5, 2) is thus a normal
// computer of random country with colour 5 and no team at start 2.
Computer computer(std::uint8_t color = protocol::color_random, std::uint8_t start = protocol::start_random,
                  std::uint8_t difficulty = protocol::difficulty_normal, std::uint8_t side = protocol::side_random,
                  std::uint8_t team = protocol::team_none) {
    return Computer{difficulty, side, color, team, start};
}

TEST(RoomComputers, EachRefusalHasItsTextAndChangesNothing) {
    struct Case {
        const char* what;
        bool v2;
        std::uint8_t positions;
        std::string player;
        std::vector<Computer> computers;
        RefusalKind kind;
        std::string message;
    };
    // Where two limits lie close, a row moves one of them away: three computers and two members
    // make 5 seats, over the room's 4 but within a map of 8, and two computers make 4 seats,
    // within the room's 4 but over a map of 3. Start 9 is outside the range altogether, while
    // start 5 is in range and fails on a map of 4.
    const Case cases[] = {
        {"a version 1 room", false, 4, "甲", {computer()}, RefusalKind::conflict, "此房间不支持电脑玩家"},
        {"a guest", true, 4, "乙", {computer()}, RefusalKind::forbidden, "只有房主可以设置电脑玩家"},
        {"a difficulty past easy",
         true,
         4,
         "甲",
         {computer(2, 0, 3)},
         RefusalKind::invalid,
         "电脑难度须在 0 到 2 之间"},
        {"a country past Yuri's Revenge's",
         true,
         4,
         "甲",
         {computer(2, 0, 0, 10)},
         RefusalKind::invalid,
         "国家编号须在 0 到 9 之间，或为 255（随机）"},
        {"a colour past the runtime's",
         true,
         4,
         "甲",
         {computer(8)},
         RefusalKind::invalid,
         "颜色编号须在 0 到 7 之间，或为 255（随机）"},
        {"a team past D", true, 4, "甲", {computer(2, 0, 0, 0, 5)}, RefusalKind::invalid, "队伍编号须在 0 到 4 之间"},
        {"a start past 8", true, 4, "甲", {computer(2, 9)}, RefusalKind::invalid, "出生点编号须在 0 到 8 之间"},
        {"a member's colour", true, 4, "甲", {computer(1)}, RefusalKind::conflict, "颜色 1 已被“乙”使用"},
        {"an earlier computer's colour",
         true,
         4,
         "甲",
         {computer(5), computer(5)},
         RefusalKind::conflict,
         "颜色 5 已被电脑 1 使用"},
        {"a player's start", true, 4, "甲", {computer(2, 1)}, RefusalKind::conflict, "出生点 1 已被“甲”占用"},
        {"an earlier computer's start",
         true,
         4,
         "甲",
         {computer(2, 3), computer(3, 3)},
         RefusalKind::conflict,
         "出生点 3 已被电脑 1 占用"},
        {"a start beyond the map",
         true,
         4,
         "甲",
         {computer(2, 5)},
         RefusalKind::conflict,
         "此地图只有 4 个出生点，没有出生点 5"},
        {"more seats than the room's",
         true,
         8,
         "甲",
         {computer(), computer(), computer()},
         RefusalKind::conflict,
         "此房间最多 4 名玩家，加上电脑共 5 名"},
        {"more seats than the map's",
         true,
         3,
         "甲",
         {computer(), computer()},
         RefusalKind::conflict,
         "此地图只有 3 个出生点，但有 4 名玩家"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ComputerRoom room(c.v2, c.positions);
        const Room before = room.room();
        const Outcome<Room> refused = room.set(c.computers, c.player);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.refusal().kind, c.kind);
        EXPECT_EQ(refused.refusal().message, c.message);
        // The whole room is compared, so a list whose first computer was good and whose second was
        // refused must not leave the first behind: {computer(5), computer(5)} adds no computer at
        // all.
        EXPECT_EQ(room.room(), before);
    }
}

TEST(RoomComputers, AChangeUnreadiesEveryOtherMemberAndIsAnEvent) {
    ComputerRoom room;
    room_of(room.ready(ReadyChange{"乙", true, 0, 255, 1, 0, false}));
    ASSERT_TRUE(room.room().members.at(1).ready);
    // Taken after 乙 readied, so what follows counts from here: the new list is seq + 1, 乙 readying
    // again is seq + 2, and the repeated list must add nothing.
    const std::uint64_t seq = *room.store.newest_event(room.id);
    const std::vector<Computer> computers = {computer(5, 2, protocol::difficulty_hard), computer()};
    const Room changed = room_of(room.set(computers));
    EXPECT_EQ(changed.computers, computers);
    EXPECT_EQ(changed.players, 2u) << "the members alone";
    // Comparing ready with host checks both halves at once: the host stays ready, and 乙, ready a
    // moment ago, is not.
    for (const protocol::Member& member : changed.members) EXPECT_EQ(member.ready, member.host) << member.name;
    expect_one_change(room.store, room.id, seq, "甲");

    // The same list again changes nothing; an empty one removes them all.
    room_of(room.ready(ReadyChange{"乙", true, 0, 255, 1, 0, false}));
    EXPECT_TRUE(room_of(room.set(computers)).members.at(1).ready);
    EXPECT_EQ(*room.store.newest_event(room.id), seq + 2);
    EXPECT_TRUE(room_of(room.set({})).computers.empty());
}

TEST(RoomComputers, MembersCannotTakeWhatAComputerHoldsNorASeatItFills) {
    ComputerRoom room(true, 8);
    room_of(room.set({computer(5, 3), computer()}));
    struct Case {
        const char* what;
        ReadyChange change;
        std::string message;
    };
    const Case cases[] = {
        {"a computer's colour", ReadyChange{"乙", false, 0, 255, 5, 0, false}, "颜色 5 已被电脑 1 使用"},
        {"a computer's start", ReadyChange{"乙", false, 0, 255, 1, 3, false}, "出生点 3 已被电脑 1 占用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome<Room> refused = room.ready(c.change);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.refusal().message, c.message);
    }
    // Two players and two computers fill the room of four: nobody joins,
    // and a spectator does not take a seat.
    EXPECT_EQ(room.store.join(room.id, "丙", room.of("丙")).refusal().message, "房间已满");
    // One computer fewer frees a seat: 2 members and 1 computer make 3, and 丙 can join as the
    // fourth. As a spectator 丙 gives that seat back, which lets the second computer in again at 2
    // + 2. Coming back to play would then make 3 + 2 = 5.
    room_of(room.set({computer()}));
    room_of(room.store.join(room.id, "丙", room.of("丙")));
    room_of(room.ready(ReadyChange{"丙", false, 0, 255, 2, 0, true}));
    room_of(room.set({computer(), computer()}));
    // ready is false in this change, so the seats are counted when a spectator turns player, not
    // just when it readies.
    EXPECT_EQ(room.ready(ReadyChange{"丙", false, 0, 255, 2, 0, false}).refusal().message,
              "此房间最多 4 名玩家，加上电脑共 5 名");
}

TEST(RoomComputers, TheStartResolvesTheComputersAndCountsThemAsSeats) {
    ComputerRoom room(true, 4);
    room_of(room.set({computer(protocol::color_random, protocol::start_random, protocol::difficulty_easy),
                      computer(6, 4, protocol::difficulty_hard, 2, 1)}));
    room_of(room.ready(ReadyChange{"乙", true, 0, 255, 1, 0, false}));
    // The map changes to two positions: four seats no longer fit.
    room.positions = 2;
    // The list was accepted on a map of 4, so the seats are counted once more at the start: 2
    // players and 2 computers do not fit on 2 positions.
    EXPECT_EQ(start_with_ids(room.store, room.id, "甲", room.of("甲")).refusal().message,
              "此地图只有 2 个出生点，但有 4 名玩家");
    room.positions = 4;
    const Room started = room_of(start_with_ids(room.store, room.id, "甲", room.of("甲")));
    ASSERT_TRUE(started.start_payload);
    const protocol::StartPayload& ticket = *started.start_payload;
    ASSERT_EQ(ticket.computers.size(), 2u);
    EXPECT_EQ(ticket.computers[1], computer(6, 4, protocol::difficulty_hard, 2, 1)) << "chosen values stay";
    EXPECT_EQ(ticket.computers[0].difficulty, protocol::difficulty_easy);
    std::set<std::uint8_t> colours;
    std::set<std::uint8_t> starts;
    // The players' values go in first, so the insert for a computer below fails on a clash with a
    // player as well as on one with another computer.
    for (const protocol::StartPlayer& player : ticket.players) {
        colours.insert(player.color);
        starts.insert(*player.start);
    }
    for (const Computer& c : ticket.computers) {
        EXPECT_LE(c.side, protocol::side_last);
        EXPECT_TRUE(colours.insert(c.color).second) << "a colour held twice";
        // A start of 0 would be one left unresolved; in the ticket it has to be a real position of
        // the map's four.
        EXPECT_GE(c.start, 1);
        EXPECT_LE(c.start, 4);
        EXPECT_TRUE(starts.insert(c.start).second) << "a start held twice";
    }
    EXPECT_EQ(room.set({}).refusal().message, "游戏已开始，不能更改电脑玩家");
}

TEST(RoomComputers, ResolutionOverManySeedsNeverClashesAndRepeatsItself) {
    protocol::Room room;
    room.protocol = 2;
    room.members = {protocol::Member{"甲", 0, 255, 255, true, true}, protocol::Member{"乙", 0, 255, 3, true, false}};
    for (protocol::Member& m : room.members) {
        m.start = 0;
        m.spectator = false;
    }
    room.members[1].start = 2;
    room.computers = {computer(), computer(protocol::color_random, 5), computer(4)};
    std::set<std::uint8_t> colours_seen;
    std::set<std::uint8_t> starts_seen;
    for (std::uint32_t seed = 0; seed < 2000; ++seed) {
        SCOPED_TRACE(seed);
        // The product wraps at 32 bits and spreads neighbouring seeds far apart: 1 gives
        // 2654435761 and 2 gives 1013904226. The factor is odd, so no two of the 2000 seeds give
        // the same product.
        const protocol::StartPayload ticket = ticket_of(room, seed * 2654435761u);
        EXPECT_EQ(ticket, ticket_of(room, seed * 2654435761u));
        std::set<std::uint8_t> colours;
        std::set<std::uint8_t> starts;
        for (const protocol::StartPlayer& p : ticket.players) {
            colours.insert(p.color);
            starts.insert(*p.start);
        }
        ASSERT_EQ(ticket.computers.size(), 3u);
        for (const Computer& c : ticket.computers) {
            EXPECT_LE(c.side, protocol::side_last);
            EXPECT_TRUE(colours.insert(c.color).second);
            EXPECT_TRUE(starts.insert(c.start).second);
            EXPECT_GE(c.start, 1);
            EXPECT_LE(c.start, 6);
        }
        EXPECT_EQ(ticket.computers[1].start, 5);
        EXPECT_EQ(ticket.computers[2].color, 4);
        colours_seen.insert(ticket.computers[0].color);
        starts_seen.insert(ticket.computers[0].start);
    }
    // Every free value comes up for the first computer: colours 8 less the
    // fixed 3 and 4; starts 6 less the fixed 2 and 5.
    EXPECT_EQ(colours_seen.size(), 6u);
    // The four are 1, 3, 4 and 6, and the six colours above are 0, 1, 2, 5, 6 and 7. A value that
    // did not come up in 2000 seeds would make its set too small.
    EXPECT_EQ(starts_seen.size(), 4u);
}

TEST(RoomComputers, AStoreRestoredFromItsSnapshotKeepsTheComputers) {
    ComputerRoom room;
    room_of(room.set({computer(5, 3, protocol::difficulty_hard, 2, 1), computer()}));
    RoomStore restored(test_tunnel(), {}, 99);
    ASSERT_TRUE(restored.restore(room.store.snapshot()));
    EXPECT_EQ(restored.rooms(), room.store.rooms());
    ASSERT_EQ(restored.rooms().size(), 1u);
    EXPECT_EQ(restored.rooms().front().computers.size(), 2u);
}

TEST(RoomComputersOverHttp, TheRouteItsFeatureAndVersion1LeftAsItWas) {
    Lobby lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2');
    const nlohmann::json info = nlohmann::json::parse(lobby.send(host, "GET", "/api/server").body);
    const auto features = info.at("features").get<std::vector<std::string>>();
    EXPECT_NE(std::find(features.begin(), features.end(), "computers"), features.end());

    const std::string room = lobby.create(host, "主机");
    ASSERT_EQ(lobby.act(guest, room, "join", player_body("客人")).status, 200);
    // The built-in map has two positions: the guest watches.
    ASSERT_EQ(lobby
                  .act(guest, room, "ready",
                       R"({"player":"客人","ready":true,"team":0,"side":255,"color":1,"spectator":true})")
                  .status,
              200);
    // One computer beside the host makes 2 seats, just what the built-in map holds while the guest
    // watches. With the guest playing it would be 3.
    const std::string body =
        R"({"player":"主机","computers":[{"difficulty":0,"side":3,"color":6,"team":2,"start":0}]})";
    EXPECT_EQ(error_text(lobby.act(guest, room, "computers", R"({"player":"客人","computers":[]})")),
              "403 只有房主可以设置电脑玩家");
    // A missing list is not the same as an empty one: without the key the request is an error,
    // where [] would clear the computers. The status alone is compared, so the wording of the
    // error may change.
    EXPECT_EQ(error_text(lobby.act(host, room, "computers", R"({"player":"主机"})")).substr(0, 4), "400 ");
    const Answer set = lobby.act(host, room, "computers", body);
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(nlohmann::json::parse(set.body).at("room").at("computers"),
              nlohmann::json::parse(R"([{"difficulty":0,"side":3,"color":6,"team":2,"start":0}])"));

    // A version 1 client knows no such route, and its list shows no v2 key.
    EXPECT_EQ(lobby.act(v1_player, room, "computers", body).status, 404);
    const Answer listed = lobby.send(v1_player, "GET", "/api/rooms");
    EXPECT_EQ(listed.body.find("\"computers\""), std::string::npos) << listed.body;
    // The same list for a version 2 client does show the key, which proves that the search above
    // found nothing because of the client's version and not because the room had no computers.
    EXPECT_NE(lobby.send(host, "GET", "/api/rooms").body.find("\"computers\""), std::string::npos);
}

}  // namespace
}  // namespace vantorel::server
