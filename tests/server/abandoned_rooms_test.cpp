// Rooms that players abandon: idle waiting rooms expire, games that never
// report their end fall back to waiting, and one address holds only a few
// rooms. Time is the test's own clock.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "server/lobby_test_support.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

using namespace std::chrono_literals;

// A store whose clock moves only when the test says so.
struct ClockedStore {
    explicit ClockedStore(StoreLimits limits = {})
        : now(std::make_shared<std::chrono::steady_clock::time_point>()),
          store(test_tunnel(), limits, 1, [now = now] { return *now; }) {}

    void pass(std::chrono::seconds time) { *now += time; }
    bool holds(const std::string& id) {
        store.expire();
        for (const Room& room : store.rooms()) {
            if (room.id == id) return true;
        }
        return false;
    }
    Room room(const std::string& id) {
        store.expire();
        for (const Room& room : store.rooms()) {
            if (room.id == id) return room;
        }
        ADD_FAILURE() << "no room " << id;
        return {};
    }

    std::shared_ptr<std::chrono::steady_clock::time_point> now;
    RoomStore store;
};

TEST(AbandonedRooms, AWaitingRoomExpiresWhenNoRequestTouchedItForTheIdleTime) {
    struct Case {
        const char* what;
        // Run after creation; the room was last touched `touched_after` later.
        std::function<void(ClockedStore&, const std::string&)> requests;
        std::chrono::seconds touched_after;
    };
    const Case cases[] = {
        {"untouched", [](ClockedStore&, const std::string&) {}, 0s},
        {"joined after an hour",
         [](ClockedStore& s, const std::string& id) {
             s.pass(1h);
             room_of(s.store.join(id, "b", Requester::server_itself()));
         },
         1h},
        {"readied after 90 minutes",
         [](ClockedStore& s, const std::string& id) {
             s.pass(90min);
             room_of(s.store.set_ready(id, ReadyChange{"a", true, 1, 0, 0}, Requester::server_itself()));
         },
         90min},
        {"a guest left after 100 minutes",
         [](ClockedStore& s, const std::string& id) {
             room_of(s.store.join(id, "b", Requester::server_itself()));
             s.pass(100min);
             room_of(s.store.leave(id, "b", Requester::server_itself()));
         },
         100min},
    };
    for (const Case& c : cases) {
        ClockedStore clocked;
        const auto created = *clocked.now;
        const std::string id = room_of(clocked.store.create(room_request("a"), Requester::server_itself())).id;
        c.requests(clocked, id);
        // Listing the rooms is no touch: every client polls the list.
        const auto expiry = created + c.touched_after + 2h;
        clocked.pass(std::chrono::duration_cast<std::chrono::seconds>(expiry - *clocked.now) - 1s);
        EXPECT_TRUE(clocked.holds(id)) << c.what << ": a second before its time";
        const std::uint64_t revision = clocked.store.revision();
        clocked.pass(1s);
        EXPECT_FALSE(clocked.holds(id)) << c.what << ": at its time";
        EXPECT_NE(clocked.store.revision(), revision) << c.what << ": the list changed";
        EXPECT_FALSE(clocked.store.join(id, "c", Requester::server_itself())) << c.what;
    }
}

TEST(AbandonedRooms, AGameWithoutEveryReportFallsBackToWaitingAfterTheGameLimit) {
    ClockedStore clocked(StoreLimits{.idle_room_expiry = 30min, .game_time_limit = 3h});
    RoomStore& store = clocked.store;
    // Three players need a map with three start positions.
    store.set_start_positions([](const Room&) { return std::uint8_t{3}; });
    const std::string id = room_of(store.create(room_request("a", 3), Requester::server_itself())).id;
    for (const char* guest : {"b", "c"}) {
        room_of(store.join(id, guest, Requester::server_itself()));
        room_of(store.set_ready(id, ReadyChange{guest, true, 0, 0, static_cast<std::uint8_t>(guest[0])},
                                Requester::server_itself()));
    }
    room_of(start_with_ids(store, id, "a", Requester::server_itself()));
    clocked.pass(2h);
    room_of(store.report_game_ended(id, "b", Requester::server_itself()));  // only one player reports
    clocked.pass(59min);
    EXPECT_EQ(clocked.room(id).state, "starting") << "a started room is never idle";

    clocked.pass(1min);
    const Room back = clocked.room(id);
    expect_consistent(back);
    EXPECT_EQ(back.state, "waiting");
    EXPECT_FALSE(back.start_payload);
    EXPECT_EQ(names_of(back), (std::vector<std::string>{"a", "b", "c"}));
    for (const protocol::Member& member : back.members) EXPECT_EQ(member.ready, member.host) << member.name;
    // The late report of the old game is refused; a new match can start.
    EXPECT_EQ(store.report_game_ended(id, "c", Requester::server_itself()).refusal().message, "房间没有进行中的游戏");

    // Back to waiting counts as a touch: the idle time starts from there.
    clocked.pass(29min);
    EXPECT_TRUE(clocked.holds(id));
    clocked.pass(1min);
    EXPECT_FALSE(clocked.holds(id));
}

// The host's machine died: the guest reported the end, the host never did.
// Recording the silent host completes the ticket; the guest after it must
// not be looked up in the ticket that completion freed.
TEST(AbandonedRooms, TheGameLimitEndsAGameWhoseSilentPlayerComesBeforeTheReportingOne) {
    ClockedStore clocked(StoreLimits{.game_time_limit = 1min});
    RoomStore& store = clocked.store;
    const std::string id = room_of(store.create(room_request("a", 2), Requester::server_itself())).id;
    room_of(store.join(id, "b", Requester::server_itself()));
    room_of(store.set_ready(id, ReadyChange{"b", true, 0, 0, 1}, Requester::server_itself()));
    const Room started = room_of(start_with_ids(store, id, "a", Requester::server_itself()));
    ASSERT_EQ(names_of(started), (std::vector<std::string>{"a", "b"}));
    room_of(store.report_game_ended(id, "b", Requester::server_itself()));
    clocked.pass(1min);
    const Room back = clocked.room(id);
    expect_consistent(back);
    EXPECT_EQ(back.state, "waiting");
    EXPECT_FALSE(back.start_payload);
    EXPECT_EQ(store.rooms(), std::vector<Room>{back}) << "the next list reads the same room";
}

TEST(AbandonedRooms, OneAddressHoldsOnlyItsShareOfRooms) {
    ClockedStore clocked(StoreLimits{.max_rooms = 10, .rooms_per_address = 3});
    RoomStore& store = clocked.store;
    std::vector<std::string> first_address_rooms;
    for (int i = 0; i < 3; ++i) {
        first_address_rooms.push_back(
            room_of(store.create(room_request("a" + std::to_string(i)), from_address("198.51.100.1"))).id);
    }
    const Outcome<Room> fourth = store.create(room_request("a3"), from_address("198.51.100.1"));
    ASSERT_FALSE(fourth);
    EXPECT_EQ(fourth.refusal().kind, RefusalKind::conflict);
    EXPECT_EQ(fourth.refusal().message, "同一地址最多同时开 3 个房间");

    EXPECT_TRUE(store.create(room_request("b"), from_address("198.51.100.2"))) << "another address";
    // A room that goes, by leaving, closing or expiring, frees its place.
    room_of(store.leave(first_address_rooms[0], "a0", Requester::server_itself()));
    EXPECT_TRUE(store.create(room_request("a4"), from_address("198.51.100.1")));
    EXPECT_FALSE(store.create(room_request("a5"), from_address("198.51.100.1")));
    EXPECT_TRUE(store.close(first_address_rooms[1], Requester::server_itself()));
    EXPECT_TRUE(store.create(room_request("a6"), from_address("198.51.100.1")));
    clocked.pass(2h);
    EXPECT_TRUE(store.create(room_request("a7"), from_address("198.51.100.1"))) << "the idle rooms expired";
}

}  // namespace
}  // namespace vantorel::server
