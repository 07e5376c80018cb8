// The room rules on their own, without HTTP.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "server/lobby_test_support.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

TEST(RoomStore, CreateRefusesBadFieldsAndOpensAWaitingRoomHeldByItsHost) {
    struct Case {
        const char* what;
        void (*change)(protocol::CreateRoomRequest&);
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {"empty name", [](auto& r) { r.name = ""; }, "房间名称不能为空"},
        {"blank name", [](auto& r) { r.name = " \u3000 "; }, "房间名称不能为空"},
        {"empty host", [](auto& r) { r.host = ""; }, "房主昵称不能为空"},
        {"1 player", [](auto& r) { r.max_players = 1; }, "最大人数必须在 2 到 8 之间"},
        {"9 players", [](auto& r) { r.max_players = 9; }, "最大人数必须在 2 到 8 之间"},
        {"65 characters",
         [](auto& r) {
             r.name.clear();
             for (int i = 0; i < 65; ++i) r.name += "房";
         },
         "房间名称过长，最多 64 个字符"},
        {"49 four-byte characters, 196 bytes",
         [](auto& r) {
             r.mod_name.clear();
             for (int i = 0; i < 49; ++i) r.mod_name += "\U0001F600";
         },
         "MOD过长，最多 192 个字节"},
        {"line feed in the region", [](auto& r) { r.region = "a\nb"; }, "地区含有控制字符"},
        {"DEL in the host", [](auto& r) { r.host = "a\x7f"; }, "房主昵称含有控制字符"},
        {"C1 control in the map", [](auto& r) { r.map_name = "a\xC2\x85"; }, "地图含有控制字符"},
        {"invalid UTF-8 in the game", [](auto& r) { r.game = "\xff"; }, "游戏不是有效的 UTF-8 文本"},
        {"64 characters, empty extras, 2 players",
         [](auto& r) {
             r.name.clear();
             for (int i = 0; i < 64; ++i) r.name += "房";
             r.game = r.mod_name = r.mod_version = r.map_name = r.region = "";
             r.max_players = 2;
         },
         nullptr},
        {"8 players", [](auto& r) { r.max_players = 8; }, nullptr},
        {"48 four-byte characters, 192 bytes",
         [](auto& r) {
             r.host.clear();
             for (int i = 0; i < 48; ++i) r.host += "\U00020000";
         },
         nullptr},
    };
    for (const Case& c : cases) {
        RoomStore store(test_tunnel(), {}, 1);
        protocol::CreateRoomRequest asked = room_request("042917");
        c.change(asked);
        const Outcome<Room> created = store.create(asked, Requester::server_itself());
        if (c.refusal != nullptr) {
            ASSERT_FALSE(created) << c.what;
            EXPECT_EQ(created.refusal().kind, RefusalKind::invalid) << c.what;
            EXPECT_EQ(created.refusal().message, c.refusal) << c.what;
            EXPECT_TRUE(store.rooms().empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(created) << c.what << ": " << created.refusal().message;
        const Room& room = created.value();
        expect_consistent(room);
        EXPECT_EQ(room.name, asked.name);
        EXPECT_EQ(room.max_players, asked.max_players);
        EXPECT_EQ(room.state, "waiting");
        EXPECT_EQ(room.map_file, "2_snow_valley.map");
        EXPECT_EQ(room.members, (std::vector<protocol::Member>{{asked.host, 0, 0, 0, true, true}}));
        EXPECT_EQ(store.rooms(), std::vector<Room>{room});
    }
}

TEST(RoomStore, RoomIdsAreUrlSafeAndNeverReused) {
    std::set<std::string> seen;
    for (const std::uint64_t seed : {1u, 2u}) {  // two runs of the server
        RoomStore store(test_tunnel(), {}, seed);
        for (int i = 0; i < 5; ++i) {
            const Room room = room_of(store.create(room_request("p" + std::to_string(i)), Requester::server_itself()));
            EXPECT_EQ(api::encode_path_segment(room.id), room.id) << "an id needs no escaping";
            EXPECT_TRUE(seen.insert(room.id).second) << "reused: " << room.id;
            if (i % 2 == 0) {
                EXPECT_TRUE(store.close(room.id, Requester::server_itself()));
            }
        }
    }
}

TEST(RoomStore, RoomCapRefusesNewRoomsUntilOneCloses) {
    RoomStore store(test_tunnel(), StoreLimits{.max_rooms = 2}, 1);
    const Room first = room_of(store.create(room_request("a"), Requester::server_itself()));
    room_of(store.create(room_request("b"), Requester::server_itself()));
    const Outcome<Room> third = store.create(room_request("c"), Requester::server_itself());
    ASSERT_FALSE(third);
    EXPECT_EQ(third.refusal().kind, RefusalKind::conflict);
    EXPECT_EQ(third.refusal().message, "服务器房间数已达上限，请稍后再试");
    EXPECT_TRUE(store.close(first.id, Requester::server_itself()));
    EXPECT_TRUE(store.create(room_request("c"), Requester::server_itself()));
}

TEST(RoomStore, NewMembersGetTheLowestColourNobodyHolds) {
    RoomStore store(test_tunnel(), {}, 1);
    const std::string id = room_of(store.create(room_request("a", 8), Requester::server_itself())).id;
    for (const char* name : {"b", "c"}) room_of(store.join(id, name, Requester::server_itself()));
    room_of(store.set_ready(id, ReadyChange{"a", false, 0, 0, 5},
                            Requester::server_itself()));       // a gives colour 0 up for 5
    room_of(store.leave(id, "b", Requester::server_itself()));  // and b gives up 1
    room_of(store.join(id, "d", Requester::server_itself()));
    const Room room = room_of(store.join(id, "e", Requester::server_itself()));
    std::vector<std::pair<std::string, int>> colours;
    for (const protocol::Member& m : room.members) colours.emplace_back(m.name, m.color);
    EXPECT_EQ(colours, (std::vector<std::pair<std::string, int>>{{"a", 5}, {"c", 2}, {"d", 0}, {"e", 1}}));
}

// The host has no ready button: its ready request changes its slot and it
// stays ready; a start waits for every other member.
TEST(RoomStore, TheHostStaysReadyAndAStartWaitsForEveryOtherMember) {
    RoomStore store(test_tunnel(), {}, 1);
    // Three players need a map with three start positions.
    store.set_start_positions([](const Room&) { return std::uint8_t{3}; });
    const std::string id = room_of(store.create(room_request("a", 3), Requester::server_itself())).id;
    for (const char* guest : {"b", "c"}) room_of(store.join(id, guest, Requester::server_itself()));
    const Room changed = room_of(store.set_ready(id, ReadyChange{"a", false, 2, 6, 5}, Requester::server_itself()));
    EXPECT_EQ(changed.members.at(0), (protocol::Member{"a", 2, 6, 5, true, true})) << "slot changed, still ready";

    room_of(store.set_ready(id, ReadyChange{"b", true, 0, 0, 1}, Requester::server_itself()));
    EXPECT_EQ(start_with_ids(store, id, "a", Requester::server_itself()).refusal().message, "还有玩家没有准备")
        << "c is not ready";
    room_of(store.set_ready(id, ReadyChange{"c", true, 0, 0, 2}, Requester::server_itself()));
    room_of(store.set_ready(id, ReadyChange{"a", false, 0, 0, 5}, Requester::server_itself()));
    const Room started = room_of(start_with_ids(store, id, "a", Requester::server_itself()));
    EXPECT_EQ(started.state, "starting");

    // A guest who takes over as host is ready from then on, whatever it said.
    const std::string other = room_of(store.create(room_request("d", 3), Requester::server_itself())).id;
    room_of(store.join(other, "e", Requester::server_itself()));
    room_of(store.leave(other, "d", Requester::server_itself()));
    const Room handed = room_of(store.set_ready(other, ReadyChange{"e", false, 0, 0, 1}, Requester::server_itself()));
    EXPECT_EQ(handed.members, (std::vector<protocol::Member>{{"e", 0, 0, 1, true, true}}));
}

// A store shared by several processes lives between operations as its
// snapshot: a store restored from one must be the same store, down to what
// only shows in later operations (bans, nickname holds, counters, idle
// times).
TEST(RoomStore, AStoreRestoredFromItsSnapshotActsAsTheOriginalWould) {
    using namespace std::chrono_literals;
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 500h);
    const StoreClock clock = [now] { return *now; };
    RoomStore original(test_tunnel(), {}, 7, clock);
    const Requester host("198.51.100.1", "id-host", true);
    const Requester guest("198.51.100.2", "id-guest", true);
    const Requester banned("198.51.100.3", "id-banned", true);
    const std::string v2_room = room_of(original.create(room_request("房主", 4), host)).id;
    room_of(original.join(v2_room, "客人", guest));
    room_of(original.join(v2_room, "捣乱者", banned));
    ASSERT_TRUE(original.kick(v2_room, protocol::KickBody{"房主", "捣乱者", true}, host));
    ASSERT_TRUE(original.chat(v2_room, protocol::ChatBody{"客人", "大家好"}, guest));
    {
        // The kicked id is told of its kick as before.
        RoomStore at_kick(test_tunnel(), {}, 3, clock);
        ASSERT_TRUE(at_kick.restore(original.snapshot()));
        const auto told = at_kick.kicked_events(v2_room, "id-banned", 0);
        ASSERT_TRUE(told && told->ok());
        EXPECT_EQ(told->value(), original.kicked_events(v2_room, "id-banned", 0)->value());
        EXPECT_EQ(told->value().events.at(0).kind, "kicked");
    }
    original.relay_heard({"east", "198.51.100.40", 50000, "华东", "电信", 10, 400, 1, false}, 1'700'000'000);
    room_of(original.set_relay_pings(v2_room, {"客人", {{"default", 30, 0}, {"east", 20, 1}}}, guest));
    *now += 10min;
    const std::string match = room_of(original.create(room_request("a", 2), Requester::server_itself())).id;
    room_of(original.join(match, "b", Requester::server_itself()));
    room_of(original.set_ready(match, ReadyChange{"b", true, 1, 2, 3}, Requester::server_itself()));
    room_of(start_with_ids(original, match, "a", Requester::server_itself()));
    room_of(original.report_game_ended(match, "b", Requester::server_itself()));
    *now += 1min;
    room_of(original.create(room_request("闲置", 3), from_address("203.0.113.9")));
    // Heard again: listed now.
    original.relay_heard({"east", "198.51.100.40", 50000, "华东", "电信", 12, 400, 1, false}, 1'700'000'660);

    const std::string text = original.snapshot();
    RoomStore restored(test_tunnel(), {}, 99, clock);
    ASSERT_TRUE(restored.restore(text));
    EXPECT_EQ(restored.snapshot(), text);
    // A copy knows no line of the text: it writes every room anew.
    const RoomStore copy = restored;
    EXPECT_EQ(copy.snapshot(), text);
    EXPECT_EQ(restored.rooms(), original.rooms());
    EXPECT_EQ(restored.run_tag(), original.run_tag());
    EXPECT_EQ(restored.revision(), original.revision());
    EXPECT_EQ(restored.events_since(v2_room, 0).value(), original.events_since(v2_room, 0).value());
    EXPECT_EQ(restored.listed_relays(), original.listed_relays());
    EXPECT_EQ(restored.listed_relays().size(), 2u) << "the relay heard is kept";
    // And the signed time of its last heartbeat: one signed no later is
    // refused after the restore too, a later one taken.
    const protocol::HeartbeatBody east_again{"east", "198.51.100.40", 50000, "华东", "电信", 14, 400, 1, false};
    EXPECT_FALSE(RoomStore(restored).relay_heard(east_again, 1'700'000'660));
    EXPECT_TRUE(RoomStore(restored).relay_heard(east_again, 1'700'000'661));
    {
        // A state kept before the signed times restores, and any heartbeat
        // is later than none.
        const std::string older = std::regex_replace(text, std::regex(R"(,?"signed_s":[0-9]+)"), "");
        ASSERT_NE(older, text);
        RoomStore from_older(test_tunnel(), {}, 99, clock);
        ASSERT_TRUE(from_older.restore(older));
        EXPECT_EQ(from_older.listed_relays(), original.listed_relays());
        EXPECT_TRUE(from_older.relay_heard(east_again, 1'000));
    }

    struct Case {
        const char* what;
        std::function<Outcome<Room>(RoomStore&)> operation;
    };
    const Case cases[] = {
        {"the banned id joins again", [&](RoomStore& s) { return s.join(v2_room, "换个名字", banned); }},
        {"another id takes a held nickname",
         [&](RoomStore& s) { return s.join(match, "客人", Requester("198.51.100.4", "id-other", true)); }},
        {"a keyless request acts as a keyed member",
         [&](RoomStore& s) { return s.leave(v2_room, "客人", Requester::server_itself()); }},
        {"the host's key closes its room", [&](RoomStore& s) { return s.close(v2_room, host); }},
        {"the host pins the relay heard, the guest's figure for it stands",
         [&](RoomStore& s) {
             return s.set_relay(v2_room, {"房主", "east"}, host);
         }},
        {"the last player of the match reports",
         [&](RoomStore& s) { return s.report_game_ended(match, "a", Requester::server_itself()); }},
        {"a new room takes the next id",
         [&](RoomStore& s) { return s.create(room_request("新人"), Requester::server_itself()); }},
        {"the id's second room", [&](RoomStore& s) { return s.create(room_request("房主2"), host); }},
        {"two hours on, the idle rooms are gone",
         [&](RoomStore& s) {
             *now += 2h;
             Outcome<Room> joined = s.join(match, "迟到者", Requester::server_itself());
             *now -= 2h;
             return joined;
         }},
    };
    for (const Case& c : cases) {
        // Each case on a fresh pair, restored from the same text.
        RoomStore before(test_tunnel(), {}, 7, clock);
        RoomStore after(test_tunnel(), {}, 99, clock);
        ASSERT_TRUE(before.restore(text));
        ASSERT_TRUE(after.restore(text));
        const Outcome<Room> expected = c.operation(before);
        const Outcome<Room> got = c.operation(after);
        ASSERT_EQ(got.ok(), expected.ok()) << c.what;
        if (expected) {
            EXPECT_EQ(got.value(), expected.value()) << c.what;
        } else {
            EXPECT_EQ(got.refusal().message, expected.refusal().message) << c.what;
        }
        // Times new to each differ by its own reading of the wall clock.
        EXPECT_EQ(after.rooms(), before.rooms()) << c.what;
    }
}

// A ban's and a hold's look-alikes stay refused in a store restored from its
// snapshot, and from one written before skeletons were kept, which has only
// the folded names.
TEST(RoomStore, LookAlikeHoldsAndBansOutliveASnapshot) {
    using namespace std::chrono_literals;
    auto now = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} + 500h);
    const StoreClock clock = [now] { return *now; };
    RoomStore original(test_tunnel(), {}, 7, clock);
    const Requester host("198.51.100.1", "id-host", true);
    const std::string room = room_of(original.create(room_request("房主", 8), host)).id;
    room_of(original.join(room, "Mallory", Requester("198.51.100.2", "id-mallory", true)));
    room_of(original.join(room, "Steve", Requester("198.51.100.3", "id-steve", true)));
    ASSERT_TRUE(original.kick(room, protocol::KickBody{"房主", "Mallory", true}, host));
    const std::string text = original.snapshot();
    ASSERT_NE(text.find("\"skeleton\""), std::string::npos);
    const std::string without_skeletons = std::regex_replace(text, std::regex(R"(,"skeleton":"[^"]*")"), "");
    ASSERT_EQ(without_skeletons.find("\"skeleton\""), std::string::npos);
    for (const std::string& stored : {text, without_skeletons}) {
        const bool old = &stored == &without_skeletons;
        RoomStore restored(test_tunnel(), {}, 99, clock);
        ASSERT_TRUE(restored.restore(stored)) << old;
        *now += 31min;  // the kicked name's hold is over; Steve, a member, holds his
        const auto join_as = [&](const char* name, const char* id, const char* address) {
            const Outcome<Room> joined = restored.join(room, name, Requester(address, id, true));
            return joined ? std::string("<accepted>") : joined.refusal().message;
        };
        EXPECT_EQ(join_as("Ma11ory", "id-4", "198.51.100.4"), "你已被房主移出此房间") << old;
        EXPECT_EQ(join_as("St\u0435ve", "id-5", "198.51.100.5"), "昵称已被其他玩家使用，请换一个昵称") << old;
        EXPECT_EQ(join_as("Alicia", "id-6", "198.51.100.6"), "<accepted>") << old;
        *now -= 31min;
    }
}

TEST(RoomStore, ABrokenSnapshotIsRefusedAndTheStoreKeepsItsState) {
    RoomStore store(test_tunnel(), {}, 1);
    room_of(store.create(room_request("a"), Requester::server_itself()));
    const std::string kept = store.snapshot();
    std::string other_format = kept;
    other_format.replace(other_format.find("\"format\":1"), 10, "\"format\":2");
    std::string no_rooms = kept;
    no_rooms.replace(no_rooms.find("\"rooms\""), 7, "\"salas\"");
    std::string broken_room = kept;
    broken_room.replace(broken_room.find("\"max_players\":4"), 15, "\"max_players\":\"4\"");
    for (const std::string& text : {std::string("not json"), std::string("[]"), other_format, no_rooms, broken_room}) {
        EXPECT_FALSE(store.restore(text)) << text;
        EXPECT_EQ(store.snapshot(), kept) << text;
    }
}

}  // namespace
}  // namespace vantorel::server
