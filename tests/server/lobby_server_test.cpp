// The bundled lobby server: its room rules on their own, and the server over
// real loopback HTTP driven by the client's own operations, so that every
// answer is decoded as strictly as the client decodes it and has to close
// its connection for the client to see it at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/api_operations.h"
#include "api/http_transport.h"
#include "common/client_version.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "server/lobby_options.h"
#include "server/lobby_server.h"
#include "server/room_store.h"
#include "server/update_manifest.h"
#include "support/helpers.h"

// Readable failure output for the records compared below.
namespace vantorel::api {

// GoogleTest finds this overload by argument-dependent lookup, so it has to sit in the namespace
// of Member; elsewhere a failed comparison would print raw bytes. The int{} casts matter because a
// byte-sized field would otherwise be streamed as a character instead of a number.
void PrintTo(const Member& m, std::ostream* out) {
    *out << "{" << m.name << " team " << int{m.team} << " side " << int{m.side} << " color " << int{m.color}
         << (m.ready ? " ready" : "") << (m.host ? " host" : "") << "}";
}

void PrintTo(const StartPlayer& p, std::ostream* out) {
    *out << "{" << p.name << " tunnel " << p.tunnel_id << " side " << int{p.side} << " color " << int{p.color}
         << (p.host ? " host" : "") << "}";
}

// Prints just the fields that usually tell two rooms apart. Rooms that differ in something left
// out here, such as the name, the map or the seed of the start payload, look identical in the
// failure output although the comparison failed.
void PrintTo(const Room& room, std::ostream* out) {
    *out << "{" << room.id << " " << room.state << " " << room.players << "/" << room.max_players << " host "
         << room.host << " members";
    for (const Member& m : room.members) PrintTo(m, out);
    if (room.start_payload) *out << " game " << room.start_payload->game_id;
    *out << "}";
}

}  // namespace vantorel::api

namespace vantorel::server {
namespace {

namespace request = api::request;
namespace result = api::result;
using api::ApiResult;
using api::Room;

// The address comes from a range reserved for documentation, so it cannot belong to a real host.
// The tests just expect to find both values again in the ticket of a started match.
const TunnelAddress test_tunnel{"203.0.113.7", 50123};

// The values are positional: name, game, mod name, mod version, map name, host, player limit,
// region and password flag. Changing the order of fields in the request record would silently swap
// strings here, since most of them have the same type.
api::CreateRoomRequest room_request(std::string host, std::uint64_t max_players = 4) {
    return {"新房间", "红色警戒2", "共和国之辉", "1.0", "冰天雪地", std::move(host), max_players, "自动", false};
}

// What every room record must satisfy, whichever way it was reached.
void expect_consistent(const Room& room) {
    // The player count is sent as a separate field beside the member list, so the two can drift
    // apart if a change to the room updates just one of them.
    EXPECT_EQ(room.players, room.members.size()) << room.id;
    EXPECT_EQ(room.status, room.state == "starting" ? "游戏中" : "等待中") << room.id;
    // The ticket exists exactly while the room is starting: a waiting room that kept an old ticket
    // fails here just like a starting room without one.
    EXPECT_EQ(room.start_payload.has_value(), room.state == "starting") << room.id;
    // A room without members is legitimate in one place: it is the answer to the last player
    // leaving. The host checks below must be skipped then, because front() on an empty vector is
    // undefined.
    if (room.members.empty()) return;
    const auto hosts = std::count_if(room.members.begin(), room.members.end(), [](auto& m) { return m.host; });
    EXPECT_EQ(hosts, 1) << room.id;
    EXPECT_TRUE(room.members.front().host) << "the host is the first member, " << room.id;
    EXPECT_EQ(room.host, room.members.front().name) << room.id;
}

// Turns an outcome into text for failure messages. The two failure kinds bring their own message;
// any other kind is named by its position in the variant, which is enough to look it up.
std::string describe(const ApiResult& outcome) {
    if (const auto* failed = std::get_if<result::RequestFailed>(&outcome)) return "RequestFailed: " + failed->message;
    if (const auto* failed = std::get_if<result::UpdateCheckFailed>(&outcome)) {
        return "UpdateCheckFailed: " + failed->message;
    }
    return "result kind " + std::to_string(outcome.index());
}

// For outcomes taken straight from the store. A refusal is recorded as a test failure and an empty
// room is returned, so the test goes on and its later comparisons may fail as a consequence of the
// first one. This overload does not run expect_consistent.
Room room_of(const Outcome<Room>& outcome) {
    if (outcome) return outcome.value();
    ADD_FAILURE() << "refused: " << outcome.refusal().message;
    return {};
}

// For outcomes that came through the client. Every room that passes here is also checked by
// expect_consistent, so tests calling create or act get those checks without asking for them.
Room room_of(const ApiResult& outcome) {
    if (const auto* loaded = std::get_if<result::RoomLoaded>(&outcome)) {
        expect_consistent(loaded->room);
        return loaded->room;
    }
    ADD_FAILURE() << "expected a room, got " << describe(outcome);
    return {};
}

// An outcome that is not a RequestFailed becomes a bracketed text that cannot equal an expected
// message, so a request accepted by mistake shows up in EXPECT_EQ together with what it returned.
std::string failure_of(const ApiResult& outcome) {
    if (const auto* failed = std::get_if<result::RequestFailed>(&outcome)) return failed->message;
    return "<not a failure: " + describe(outcome) + ">";
}

std::vector<std::string> names_of(const Room& room) {
    std::vector<std::string> names;
    for (const api::Member& member : room.members) names.push_back(member.name);
    return names;
}

// ---------------------------------------------------------------------------
// The room rules, without HTTP

TEST(RoomStore, CreateRefusesBadFieldsAndOpensAWaitingRoomHeldByItsHost) {
    struct Case {
        const char* what;
        // A plain function pointer is enough because none of the lambdas below captures anything;
        // their auto& parameter is deduced as the request type during the conversion.
        void (*change)(api::CreateRoomRequest&);
        const char* refusal;  // nullptr: accepted
    };
    const Case cases[] = {
        {"empty name", [](auto& r) { r.name = ""; }, "房间名称不能为空"},
        {"blank name", [](auto& r) { r.name = " \u3000 "; }, "房间名称不能为空"},
        {"empty host", [](auto& r) { r.host = ""; }, "房主昵称不能为空"},
        {"1 player", [](auto& r) { r.max_players = 1; }, "最大人数必须在 2 到 8 之间"},
        {"9 players", [](auto& r) { r.max_players = 9; }, "最大人数必须在 2 到 8 之间"},
        {"65 characters", [](auto& r) {
             r.name.clear();
             // Each of these characters takes three bytes in UTF-8, so 65 of them are 195 bytes.
             // The accepted case further down has 64 of them, 192 bytes, which shows that the
             // limit of 64 counts characters and not bytes.
             for (int i = 0; i < 65; ++i) r.name += "房";
         }, "房间名称过长，最多 64 个字符"},
        {"line feed in the region", [](auto& r) { r.region = "a\nb"; }, "地区含有控制字符"},
        {"DEL in the host", [](auto& r) { r.host = "a\x7f"; }, "房主昵称含有控制字符"},
        {"C1 control in the map", [](auto& r) { r.map_name = "a\xC2\x85"; }, "地图含有控制字符"},
        {"invalid UTF-8 in the game", [](auto& r) { r.game = "\xff"; }, "游戏不是有效的 UTF-8 文本"},
        {"64 characters, empty extras, 2 players", [](auto& r) {
             r.name.clear();
             for (int i = 0; i < 64; ++i) r.name += "房";
             // Just the room name and the host must have content; these five may all be empty.
             // With max_players at 2 the same case also covers the lower end of the allowed range,
             // while the next case covers the upper end, 8.
             r.game = r.mod_name = r.mod_version = r.map_name = r.region = "";
             r.max_players = 2;
         }, nullptr},
        {"8 players", [](auto& r) { r.max_players = 8; }, nullptr},
    };
    for (const Case& c : cases) {
        // Each case gets a store of its own, so the checks for an empty list after a refusal and
        // for exactly one room after a success do not depend on the cases before it.
        RoomStore store(test_tunnel, {}, 1);
        api::CreateRoomRequest asked = room_request("042917");
        c.change(asked);
        const Outcome<Room> created = store.create(asked);
        if (c.refusal != nullptr) {
            // This has to be an ASSERT, because the following lines read the refusal, which exists
            // just when the creation failed. The first wrongly accepted case therefore ends the
            // whole test.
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
        // Both accepted cases expect this file, the one with the usual map name and the one that
        // cleared it, so an empty map name still leads to a map file.
        EXPECT_EQ(room.map_file, "2_snow_valley.map");
        // The order is name, team, side, colour, ready, host. The creator becomes the first
        // member, holds colour 0 and counts as ready without having sent a ready change.
        EXPECT_EQ(room.members, (std::vector<api::Member>{{"042917", 0, 0, 0, true, true}}));
        EXPECT_EQ(store.rooms(), std::vector<Room>{room});
    }
}

TEST(RoomStore, RoomIdsAreUrlSafeAndNeverReused) {
    // The set outlives both stores, so an id from the first run that turns up again in the second
    // run counts as reused too. Ten rooms are created in all, and each insertion must be new.
    std::set<std::string> seen;
    for (const std::uint64_t seed : {1u, 2u}) {  // two runs of the server
        RoomStore store(test_tunnel, {}, seed);
        for (int i = 0; i < 5; ++i) {
            const Room room = room_of(store.create(room_request("p" + std::to_string(i))));
            // If percent-encoding leaves the id unchanged, it holds nothing that would need
            // escaping, and the other tests can paste it straight into a path.
            EXPECT_EQ(api::encode_path_segment(room.id), room.id) << "an id needs no escaping";
            EXPECT_TRUE(seen.insert(room.id).second) << "reused: " << room.id;
            // Rooms 0, 2 and 4 are closed again at once, so the rooms created after them would
            // expose a store that hands a freed id out again.
            if (i % 2 == 0) {
                EXPECT_TRUE(store.close(room.id));
            }
        }
    }
}

TEST(RoomStore, RoomCapRefusesNewRoomsUntilOneCloses) {
    RoomStore store(test_tunnel, StoreLimits{.max_rooms = 2}, 1);
    const Room first = room_of(store.create(room_request("a")));
    room_of(store.create(room_request("b")));
    // Two rooms are open and the limit is 2. The request itself is valid, which is why the refusal
    // is a conflict and not the invalid kind used for bad fields.
    const Outcome<Room> third = store.create(room_request("c"));
    ASSERT_FALSE(third);
    EXPECT_EQ(third.refusal().kind, RefusalKind::conflict);
    EXPECT_EQ(third.refusal().message, "服务器房间数已达上限，请稍后再试");
    EXPECT_TRUE(store.close(first.id));
    // The same request that was refused above is accepted once closing the first room has freed a
    // place, so the limit counts open rooms and not rooms ever created.
    EXPECT_TRUE(store.create(room_request("c")));
}

TEST(RoomStore, NewMembersGetTheLowestColourNobodyHolds) {
    RoomStore store(test_tunnel, {}, 1);
    // On arrival a, b and c get colours 0, 1 and 2. After a moves to 5 and b leaves, 5 and 2 are
    // held, so d gets 0 and e gets 1. A counter that kept rising would hand out 3 and 4 instead.
    const std::string id = room_of(store.create(room_request("a", 8))).id;
    for (const char* name : {"b", "c"}) room_of(store.join(id, name));
    room_of(store.set_ready(id, ReadyChange{"a", false, 0, 0, 5}));  // a gives colour 0 up for 5
    room_of(store.leave(id, "b"));                                   // and b gives up 1
    room_of(store.join(id, "d"));
    const Room room = room_of(store.join(id, "e"));
    std::vector<std::pair<std::string, int>> colours;
    for (const api::Member& m : room.members) colours.emplace_back(m.name, m.color);
    EXPECT_EQ(colours, (std::vector<std::pair<std::string, int>>{{"a", 5}, {"c", 2}, {"d", 0}, {"e", 1}}));
}

// ---------------------------------------------------------------------------
// Over HTTP, in-process on a free loopback port

class RunningServer {
public:
    // Port 0 lets the system pick a free port, so tests can run side by side. If binding fails,
    // the failure is recorded and no thread is started, which the destructor has to cope with.
    explicit RunningServer(const api::UpdateResponse& update = no_update(), StoreLimits store_limits = {})
        : server_(RoomStore(test_tunnel, store_limits, 42), update) {
        const Result<std::uint16_t> port = server_.bind("127.0.0.1", 0);
        if (!port) {
            ADD_FAILURE() << port.error();
            return;
        }
        // Set before the thread starts and not changed afterwards, so any thread of a test can
        // read the port without a lock.
        port_ = *port;
        // The lambda keeps a pointer to this object. That holds because the class can be neither
        // copied nor moved: the std::thread member rules out copying and the declared destructor
        // suppresses the implicit move.
        thread_ = std::thread([this] { served_ = server_.run(); });
    }
    ~RunningServer() {
        // The order matters: stop makes run return, without which join would wait for ever, and
        // served_ is written by the server thread, so it may be read only after the join. After a
        // failed bind there is no thread, and served_ still has its initial value.
        server_.stop();
        if (thread_.joinable()) thread_.join();
        EXPECT_TRUE(served_) << served_.error();
    }

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The client's own operation for this request kind.
    template <typename Request, typename... Fields>
    ApiResult send(Fields&&... fields) const {
        // Every request record starts with the server address, and the caller's fields follow in
        // the record's own order. Brace initialisation refuses narrowing, so a field of the wrong
        // width fails to compile instead of being cut.
        return api::run_request(Request{address(), std::forward<Fields>(fields)...});
    }
    // Separate from send because of the three byte values. A literal such as 3 converts to a byte
    // at the call here, but forwarded through send it would be an int variable, which the braces
    // there refuse to narrow to a byte.
    ApiResult set_ready(const std::string& id, const std::string& player, bool ready, std::uint8_t team,
                        std::uint8_t side, std::uint8_t color) const {
        return api::run_request(request::SetReady{address(), id, player, ready, team, side, color});
    }
    Room create(api::CreateRoomRequest room) const { return room_of(send<request::CreateRoom>(std::move(room))); }
    Room act(ApiResult outcome) const { return room_of(outcome); }
    // Checks every listed room for consistency as well. When the listing fails it records that and
    // returns an empty list, so a test expecting no rooms still fails.
    std::vector<Room> rooms() const {
        const ApiResult listed = send<request::ListRooms>();
        if (const auto* loaded = std::get_if<result::RoomsLoaded>(&listed)) {
            for (const Room& room : loaded->rooms) expect_consistent(room);
            return loaded->rooms;
        }
        ADD_FAILURE() << "listing failed: " << describe(listed);
        return {};
    }
    // The client's transport with a body of the test's own making.
    Result<std::string> fetch(std::string_view method, std::string_view path, std::string_view body = "") const {
        // Returns the raw body on success and the error text otherwise, including the server's
        // refusals. Tests use it for paths and bodies that the typed operations cannot produce.
        return api::fetch_body(address(), method, path, body);
    }

private:
    LobbyServer server_;
    std::uint16_t port_ = 0;
    Status served_;
    std::thread thread_;
};

// Two members, both ready, as a starting point for a match.
std::string ready_pair(const RunningServer& server, const std::string& host, const std::string& guest) {
    // The limit is 2, so the room is full once the guest has joined; the refusal test relies on
    // that. The colours 0 and 1 set below are the ones the members already got on arrival, so just
    // the guest's ready flag changes.
    const std::string id = server.create(room_request(host, 2)).id;
    server.act(server.send<request::JoinRoom>(id, guest));
    server.act(server.set_ready(id, host, true, 0, 0, 0));
    server.act(server.set_ready(id, guest, true, 0, 0, 1));
    return id;
}

TEST(LobbyServer, AWholeMatchFromCreationToTheNextRound) {
    const RunningServer server;
    // Room for three although just two will play, so the match below also shows that a room need
    // not be full to start.
    const Room created = server.create(room_request("042917", 3));
    const std::string& id = created.id;
    EXPECT_EQ(created.state, "waiting");
    EXPECT_EQ(created.map_file, "2_snow_valley.map");
    EXPECT_EQ(created.members, (std::vector<api::Member>{{"042917", 0, 0, 0, true, true}}));

    const Room joined = server.act(server.send<request::JoinRoom>(id, "老王"));
    // A guest arrives with the lowest free colour, here 1 because the host holds 0, and is not
    // ready, unlike the host.
    EXPECT_EQ(joined.members.at(1), (api::Member{"老王", 0, 0, 1, false, false}));
    EXPECT_EQ(server.act(server.send<request::JoinRoom>(id, "老王")), joined) << "joining again changes nothing";

    server.act(server.set_ready(id, "042917", true, 1, 0, 3));
    const Room ready = server.act(server.set_ready(id, "老王", true, 2, 6, 5));
    EXPECT_EQ(ready.members.at(0), (api::Member{"042917", 1, 0, 3, true, true}));
    EXPECT_EQ(ready.members.at(1), (api::Member{"老王", 2, 6, 5, true, false}));

    const Room started = server.act(server.send<request::StartRoom>(id, "042917"));
    ASSERT_EQ(started.state, "starting");
    ASSERT_TRUE(started.start_payload);
    // Refers into started, a local copy of the server's answer, so the first ticket stays
    // available for comparison after the server has dropped it.
    const api::StartPayload& ticket = *started.start_payload;
    EXPECT_NE(ticket.game_id, 0u);
    EXPECT_EQ(ticket.tunnel_ip, test_tunnel.ip);
    EXPECT_EQ(ticket.tunnel_port, test_tunnel.port);
    EXPECT_EQ(ticket.map_name, created.map_name);
    EXPECT_EQ(ticket.map_file, "2_snow_valley.map");
    // The first number is tunnel_id and not the team, although both are 1 and 2 in this match.
    // Side and colour are what each player sent with the last ready change; the team is not part
    // of the record.
    EXPECT_EQ(ticket.players, (std::vector<api::StartPlayer>{{"042917", 1, 0, 3, true}, {"老王", 2, 6, 5, false}}));
    EXPECT_EQ(server.rooms(), std::vector<Room>{started}) << "the other members see the ticket in the room list";

    // The host is the first to report, and the answer equals the started room in every field, so
    // one player's report neither ends the match nor shows up in the room record.
    EXPECT_EQ(server.act(server.send<request::ReportGameEnded>(id, "042917")), started)
        << "the match goes on until every player is back";
    // The last report ends the match: the ticket disappears and the guest's ready flag is cleared,
    // while team, side and colour are kept. The guest must therefore declare itself ready again
    // before the next start.
    const Room back = server.act(server.send<request::ReportGameEnded>(id, "老王"));
    EXPECT_EQ(back.state, "waiting");
    EXPECT_FALSE(back.start_payload);
    EXPECT_EQ(back.members.at(0), (api::Member{"042917", 1, 0, 3, true, true})) << "the host stays ready";
    EXPECT_EQ(back.members.at(1), (api::Member{"老王", 2, 6, 5, false, false}));

    server.act(server.set_ready(id, "042917", true, 1, 0, 3));
    server.act(server.set_ready(id, "老王", true, 2, 6, 5));
    const Room again = server.act(server.send<request::StartRoom>(id, "042917"));
    ASSERT_TRUE(again.start_payload);
    EXPECT_NE(again.start_payload->game_id, ticket.game_id) << "every match gets a fresh game id";
    EXPECT_NE(again.start_payload->seed, ticket.seed) << "and a fresh seed";

    EXPECT_TRUE(std::holds_alternative<result::RoomClosed>(server.send<request::CloseRoom>(id)));
    EXPECT_TRUE(server.rooms().empty());
}

TEST(LobbyServer, RefusalsNameTheReasonAndChangeNothing) {
    const RunningServer server;
    // Three rooms are set up so that each refusal has its own cause: a full waiting room with an
    // unready guest, a running one, and one with a lone host.
    const std::string full = ready_pair(server, "甲", "乙");
    server.act(server.set_ready(full, "乙", false, 0, 0, 1));
    const std::string running = ready_pair(server, "丙", "丁");
    server.act(server.send<request::StartRoom>(running, "丙"));
    const std::string alone = server.create(room_request("戊")).id;
    // The lone host is explicitly ready, so the start can fail just because of the number of
    // players.
    server.act(server.set_ready(alone, "戊", true, 0, 0, 0));
    const std::vector<Room> before = server.rooms();

    const std::string long_name(65, 'n');
    api::CreateRoomRequest too_many = room_request("己", 9);
    api::CreateRoomRequest long_room = room_request("己");
    long_room.name = long_name;
    api::CreateRoomRequest two_lines = room_request("己");
    two_lines.name = "第一行\r\n[Tunnel]";
    struct Case {
        // The requests are sent while the array below is being built, from top to bottom, and are
        // compared afterwards in the loop. What has to be compared is therefore stored as an
        // outcome and not as a call.
        ApiResult outcome;
        std::string failure;
    };
    // Several cases break two rules at once and fix which one is named. The running room is also
    // full, yet joining reports the started game. The guest of the full room is neither host nor
    // ready, yet starting reports the missing right. An outsider who tries to start gets 404 and
    // not 403.
    const Case cases[] = {
        {server.send<request::JoinRoom>(full, "己"), "服务器返回 409: 房间已满"},
        {server.send<request::JoinRoom>(running, "己"), "服务器返回 409: 游戏已开始，暂时不能加入"},
        {server.send<request::StartRoom>(full, "乙"), "服务器返回 403: 只有房主可以开始游戏"},
        {server.send<request::StartRoom>(full, "甲"), "服务器返回 409: 还有玩家没有准备"},
        {server.send<request::StartRoom>(alone, "戊"), "服务器返回 409: 至少需要 2 名玩家才能开始"},
        {server.send<request::StartRoom>(running, "丙"), "服务器返回 409: 游戏已经开始"},
        {server.send<request::StartRoom>(full, "己"), "服务器返回 404: 玩家不在房间中"},
        {server.set_ready(full, "己", true, 0, 0, 0), "服务器返回 404: 玩家不在房间中"},
        {server.set_ready(running, "丁", false, 0, 0, 0), "服务器返回 409: 游戏已开始，不能更改准备状态"},
        {server.send<request::LeaveRoom>(full, "己"), "服务器返回 404: 玩家不在房间中"},
        {server.send<request::ReportGameEnded>(full, "甲"), "服务器返回 409: 房间没有进行中的游戏"},
        {server.send<request::ReportGameEnded>(running, "己"), "服务器返回 404: 玩家不在本局游戏中"},
        {server.send<request::JoinRoom>("nope-1", "己"), "服务器返回 404: 房间不存在"},
        {server.send<request::LeaveRoom>("nope-1", "己"), "服务器返回 404: 房间不存在"},
        {server.set_ready("nope-1", "己", true, 0, 0, 0), "服务器返回 404: 房间不存在"},
        {server.send<request::StartRoom>("nope-1", "己"), "服务器返回 404: 房间不存在"},
        {server.send<request::ReportGameEnded>("nope-1", "己"), "服务器返回 404: 房间不存在"},
        {server.send<request::CloseRoom>("nope-1"), "服务器返回 404: 房间不存在"},
        {server.send<request::JoinRoom>(alone, ""), "服务器返回 400: 玩家昵称不能为空"},
        {server.send<request::JoinRoom>(alone, long_name), "服务器返回 400: 玩家昵称过长，最多 64 个字符"},
        {server.send<request::CreateRoom>(too_many), "服务器返回 400: 最大人数必须在 2 到 8 之间"},
        {server.send<request::CreateRoom>(long_room), "服务器返回 400: 房间名称过长，最多 64 个字符"},
        {server.send<request::CreateRoom>(two_lines), "服务器返回 400: 房间名称含有控制字符"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.outcome), c.failure);
    // Compares whole records with the snapshot taken before the refused requests, so a refused
    // request that had changed a ready flag or added a member would show here.
    EXPECT_EQ(server.rooms(), before);
}

TEST(LobbyServer, LeavingHandsTheRoomOnAndTheLastOneOutRemovesIt) {
    const RunningServer server;
    const std::string id = server.create(room_request("a", 3)).id;
    server.act(server.send<request::JoinRoom>(id, "b"));
    server.act(server.send<request::JoinRoom>(id, "c"));

    // When the host leaves, the member who joined next takes over and the order of the others
    // stays. expect_consistent, run inside act, also requires the new host to stand first.
    const Room after_host = server.act(server.send<request::LeaveRoom>(id, "a"));
    EXPECT_EQ(names_of(after_host), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(after_host.host, "b");
    const Room after_guest = server.act(server.send<request::LeaveRoom>(id, "c"));
    EXPECT_EQ(names_of(after_guest), std::vector<std::string>{"b"});
    EXPECT_EQ(server.rooms(), std::vector<Room>{after_guest});

    // The answer still describes the room with its id, but without members, while the server has
    // already removed it. This is the case for which expect_consistent returns early.
    const Room last = server.act(server.send<request::LeaveRoom>(id, "b"));
    EXPECT_EQ(last.id, id) << "the client still gets the room it left";
    EXPECT_TRUE(last.members.empty());
    EXPECT_TRUE(server.rooms().empty());
    EXPECT_EQ(failure_of(server.send<request::JoinRoom>(id, "b")), "服务器返回 404: 房间不存在");
}

TEST(LobbyServer, APlayerWhoLeavesARunningMatchCountsAsFinished) {
    const RunningServer server;
    const std::string id = ready_pair(server, "a", "b");
    server.act(server.send<request::StartRoom>(id, "a"));
    // b reports first, which leaves a as the one player still in the match. When a then leaves,
    // the match ends without any further report.
    server.act(server.send<request::ReportGameEnded>(id, "b"));
    const Room left = server.act(server.send<request::LeaveRoom>(id, "a"));
    EXPECT_EQ(left.state, "waiting") << "nobody is left playing";
    // After a match a guest's ready flag is cleared, so b would be unready had it stayed a guest.
    // It is ready because it has become the host; its colour 1 stays.
    EXPECT_EQ(left.members, (std::vector<api::Member>{{"b", 0, 0, 1, true, true}})) << "a new host counts as ready";
}

// Requests are served by several threads at once; under ThreadSanitizer this
// shows any room change made without the store's lock.
TEST(LobbyServer, MembersComingAndGoingAtOnceLeaveTheRoomIntact) {
    const RunningServer server;
    const std::string id = server.create(room_request("host", 8)).id;
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    std::vector<std::thread> players;
    // Six players and the host make seven, below the limit of 8, so a join can never be refused
    // for lack of space and any failure points to a real fault. They send 6 x 15 x 2 = 180
    // requests together.
    for (int i = 0; i < 6; ++i) {
        // The index is captured by value because the loop changes it while the threads start.
        // Everything else is captured by reference and outlives the threads, since they are joined
        // below.
        players.emplace_back([&, i] {
            const std::string name = "p" + std::to_string(i);
            for (int round = 0; round < 15; ++round) {
                // The elements of a braced list are evaluated from left to right, so each player
                // joins before leaving. Both requests are finished before the loop looks at the
                // first outcome.
                for (const ApiResult& outcome :
                     {server.send<request::JoinRoom>(id, name), server.send<request::LeaveRoom>(id, name)}) {
                    if (std::holds_alternative<result::RoomLoaded>(outcome)) continue;
                    std::lock_guard lock(failures_mutex);
                    failures.push_back(name + ": " + describe(outcome));
                }
            }
        });
    }
    // Joining first makes it valid to read the failure list without the mutex below.
    for (std::thread& player : players) player.join();
    // The message is built just when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(failures.empty()) << failures.front();
    const std::vector<Room> rooms = server.rooms();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].members, (std::vector<api::Member>{{"host", 0, 0, 0, true, true}}));
}

TEST(LobbyServer, BodiesAreDecodedStrictly) {
    const RunningServer server;
    const std::string id = server.create(room_request("a")).id;
    const std::string rooms = "/api/rooms";
    const std::string join = rooms + "/" + id + "/join";
    const std::string ready = rooms + "/" + id + "/ready";
    struct Case {
        std::string path;
        std::string body;
        // Left empty where just the refusal itself and the common prefix are checked, and not the
        // wording of the reader's message.
        std::string reason;  // the reader's message, after the 400 prefix
    };
    // The numbers probe the edges of a byte field: 256 is one above its maximum, -1 lies below its
    // minimum, and 1.0 is refused for being written as a fraction although its value is whole.
    const Case cases[] = {
        {join, "", ""},
        {join, "player=b", ""},
        {join, "{}", "missing field `player`"},
        {join, R"({"player":null})", ""},
        {join, R"({"player":7})", ""},
        {join, R"({"player":"b","player":"c"})", "duplicate field `player`"},
        {join, R"({"player":"b"} {})", ""},
        {ready, R"({"color":0,"player":"a","ready":true,"side":0,"team":256})", ""},
        {ready, R"({"color":-1,"player":"a","ready":true,"side":0,"team":0})", ""},
        {ready, R"({"color":1.0,"player":"a","ready":true,"side":0,"team":0})", ""},
        {ready, R"({"color":0,"player":"a","ready":1,"side":0,"team":0})", ""},
        {ready, R"({"player":"a","ready":true,"side":0,"team":0})", "missing field `color`"},
        {rooms, R"({"name":"n","game":"g","mod_name":"m","mod_version":"1","map_name":"m","host":"h",)"
                R"("max_players":4,"region":"r"})", "missing field `require_password`"},
        {rooms, R"({"name":"n","game":"g","mod_name":"m","mod_version":"1","map_name":"m","host":"h",)"
                R"("max_players":"4","region":"r","require_password":false})", ""},
    };
    for (const Case& c : cases) {
        const Result<std::string> answer = server.fetch("POST", c.path, c.body);
        ASSERT_FALSE(answer) << c.body;
        EXPECT_TRUE(answer.error().starts_with("服务器返回 400: 请求内容无效: " + c.reason)) << c.body << ": "
                                                                                          << answer.error();
    }
    // A body in the array form of the record is one the decoder accepts.
    EXPECT_TRUE(server.fetch("POST", join, R"(["b"])")) << "array form";
    // The host a and b, who got in through the array form just above.
    EXPECT_EQ(server.rooms().at(0).players, 2u);
}

TEST(LobbyServer, OversizedBodiesAreRefusedWith413) {
    const RunningServer server;
    api::CreateRoomRequest huge = room_request("a");
    // This name also breaks the limit of 64 characters, which would be a 400. The answer is 413
    // because the size of the body is judged before its content.
    huge.name = std::string(20000, 'x');
    EXPECT_EQ(failure_of(server.send<request::CreateRoom>(huge)), "服务器返回 413: 请求内容过大");
    EXPECT_TRUE(server.rooms().empty());
}

TEST(LobbyServer, RoomIdsArePathSegmentsDecodedFromTheRawPath) {
    const RunningServer server;
    const std::string id = server.create(room_request("a")).id;
    std::string escaped;  // every byte of the id escaped, which a client may do
    for (const char c : id) {
        static constexpr char hex[] = "0123456789ABCDEF";
        // For example, the character 'r' is 0x72 and becomes %72. The cast to unsigned char keeps
        // the shifted value from being negative where char is signed, which would index before the
        // table.
        escaped += {'%', hex[static_cast<unsigned char>(c) >> 4], hex[c & 0xF]};
    }
    EXPECT_TRUE(server.fetch("POST", "/api/rooms/" + escaped + "/join", R"({"player":"b"})"));

    struct Case {
        std::string method;
        std::string path;
        std::string failure;
    };
    // The path is split before it is decoded. With %2F the rest is one segment: POST has no
    // operation for a lone id, so the interface is unknown, while DELETE has one and looks for a
    // room whose id contains the slash. %G1 has a digit that is not hexadecimal and %2 ends too
    // early, so both are 400.
    const Case cases[] = {
        // An escaped slash stays inside the id instead of making a new segment.
        {"POST", "/api/rooms/" + id + "%2Fjoin", "服务器返回 404: 接口不存在"},
        {"DELETE", "/api/rooms/" + id + "%2Fjoin", "服务器返回 404: 房间不存在"},
        {"DELETE", "/api/rooms/" + id + "/join", "服务器返回 404: 接口不存在"},
        {"POST", "/api/rooms/" + id + "/explode", "服务器返回 404: 接口不存在"},
        {"POST", "/api/rooms/" + id + "/join/more", "服务器返回 404: 接口不存在"},
        {"POST", "/api/rooms/%G1/join", "服务器返回 400: 房间编号无效"},
        {"POST", "/api/rooms/ab%2/join", "服务器返回 400: 房间编号无效"},
        {"GET", "/api/nothing", "服务器返回 404: 接口不存在"},
    };
    for (const Case& c : cases) {
        const Result<std::string> answer = server.fetch(c.method, c.path, R"({"player":"c"})");
        EXPECT_EQ(answer ? "<accepted>" : answer.error(), c.failure) << c.method << " " << c.path;
    }
    // b joined through the escaped id. Each case in the table carries a body naming c, so an
    // accidentally accepted path that reached a join would add a third name.
    EXPECT_EQ(names_of(server.rooms().at(0)), (std::vector<std::string>{"a", "b"}));
}

TEST(LobbyServer, AnswersKeepTheRecordsKeyOrder) {
    const RunningServer server;
    const std::string id = ready_pair(server, "a", "b");
    // The match has to be running, because start_payload is present just then and its keys are
    // checked too.
    server.act(server.send<request::StartRoom>(id, "a"));
    const Result<std::string> body = server.fetch("GET", "/api/rooms");
    ASSERT_TRUE(body) << body.error();
    // Needs ordered_json: it keeps the keys in the order of the text, while the default json type
    // sorts them and would hide a change of order.
    const auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> names;
        for (const auto& item : object.items()) names.push_back(item.key());
        return names;
    };
    // Held by value on purpose: at() returns a reference into the parsed document, which is a
    // temporary that is gone after this statement.
    const nlohmann::ordered_json room = nlohmann::ordered_json::parse(*body).at("rooms").at(0);
    EXPECT_EQ(keys(room), (std::vector<std::string>{"id", "name", "game", "mod_name", "mod_version", "map_name",
                                                    "map_file", "host", "players", "max_players", "status", "region",
                                                    "require_password", "state", "members", "start_payload"}));
    EXPECT_EQ(keys(room.at("members").at(0)),
              (std::vector<std::string>{"name", "team", "side", "color", "ready", "host"}));
    EXPECT_EQ(keys(room.at("start_payload")), (std::vector<std::string>{"game_id", "tunnel_ip", "tunnel_port", "seed",
                                                                        "map_name", "map_file", "players"}));
    EXPECT_EQ(keys(room.at("start_payload").at("players").at(0)),
              (std::vector<std::string>{"name", "tunnel_id", "side", "color", "host"}));
    EXPECT_EQ(server.fetch("DELETE", "/api/rooms/" + id).value(), R"({"closed":true})");
}

// ---------------------------------------------------------------------------
// The connection itself, byte by byte

// Sends the bytes and reads until the server closes; fails if it never does.
std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
    // Every failure in this function comes back as a bracketed text. It contains no blank line, so
    // the caller's search for the end of the headers fails and prints the text as the reason.
    auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", port);
    if (!endpoints || endpoints->empty()) return "<no endpoint>";
    auto stream = platform::TcpStream::connect(endpoints->front());
    if (!stream) return "<connect failed: " + stream.error() + ">";
    // Turns a server that keeps the connection open into a failure after 20 seconds without data,
    // instead of a test that hangs.
    if (!stream->set_receive_timeout(std::chrono::seconds(20))) return "<no time-out>";
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto count = stream->send(bytes.data() + sent, bytes.size() - sent);
        if (!count) return "<send failed: " + count.error() + ">";
        // A send may take just part of the bytes, so the loop continues from where the last one
        // ended.
        sent += *count;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const auto count = stream->receive(buffer, sizeof buffer);
        if (!count) return "<still open: " + count.error() + ">";
        // Zero bytes received means the server has closed its side, and this is the sole way to a
        // complete answer. A time-out is reported as still open, even if the whole answer had
        // arrived.
        if (*count == 0) return answer;
        answer.append(buffer, *count);
    }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moves on by one character and not by the length of the part, so overlapping matches count.
    // Two equal header lines in a row share the line break between them, and skipping the whole
    // match would miss the second one.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(LobbyServer, EveryAnswerClosesItsConnectionAndSaysSo) {
    const RunningServer server;
    struct Case {
        std::string request;
        std::string status_line;
        std::string body;
    };
    const std::string host = "Host: 127.0.0.1\r\n";
    // The first request asks for keep-alive and must be closed all the same. The refused POST
    // requests stop after their headers, so a server that waited for a body before answering would
    // run into the time-out.
    const Case cases[] = {
        {"GET /api/rooms HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n", "HTTP/1.1 200 OK",
         R"({"rooms":[]})"},
        {"GET /api/rooms HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK", R"({"rooms":[]})"},
        {"POST /api/rooms HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 411 Length Required", R"({"error":"请求必须带 Content-Length"})"},
        {"POST /api/rooms HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 411 Length Required",
         R"({"error":"请求必须带 Content-Length"})"},
        // Declared far beyond the limit: refused before any of it is read.
        {"POST /api/rooms HTTP/1.1\r\n" + host + "Content-Length: 100000000\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large", R"({"error":"请求内容过大"})"},
        {"PUT /api/rooms HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", "HTTP/1.1 404 Not Found",
         R"({"error":"接口不存在"})"},
    };
    for (const Case& c : cases) {
        const std::string answer = raw_exchange(server.port(), c.request);
        const std::size_t head_end = answer.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos) << c.request << answer;
        // Two characters are kept beyond the start of the blank line so that the last header still
        // ends in a line break; otherwise a Connection header in last place would not be found.
        const std::string head = answer.substr(0, head_end + 2);
        EXPECT_TRUE(head.starts_with(c.status_line + "\r\n")) << head;
        EXPECT_EQ(occurrences(head, "\r\nConnection: close\r\n"), 1u) << head;
        // Skips the four characters of the blank line. Comparing everything after them also
        // catches stray bytes behind the body.
        EXPECT_EQ(answer.substr(head_end + 4), c.body) << c.request;
    }
}

TEST(LobbyServer, ASecondServerCannotTakeAPortInUse) {
    const RunningServer first;
    LobbyServer second(RoomStore(test_tunnel, {}, 7), no_update());
    // Asks for the exact port the running server holds. The second server needs no thread, since
    // the refusal has to come from bind itself.
    const Result<std::uint16_t> port = second.bind("127.0.0.1", first.port());
    ASSERT_FALSE(port);
    EXPECT_TRUE(port.error().starts_with("cannot listen on 127.0.0.1 port")) << port.error();
}

// ---------------------------------------------------------------------------
// The update check

TEST(LobbyServer, WithoutAManifestTheUpdateCheckFindsNothingNew) {
    const RunningServer server;
    const ApiResult checked = server.send<request::CheckUpdate>();
    ASSERT_TRUE(std::holds_alternative<result::UpdateChecked>(checked)) << describe(checked);
    EXPECT_FALSE(std::get<result::UpdateChecked>(checked).update);
    // The answer names the client's own version and leaves the other fields blank or zero, and the
    // client reads that as nothing new. The version is taken from the constant so that a version
    // change does not break the test.
    EXPECT_EQ(server.fetch("GET", "/api/update").value(),
              R"({"version":")" + std::string(client_version) +
                  R"(","download_url":"","sha256":"","size_bytes":0,"notes":"","updated_at":""})");
}

TEST(LobbyServer, AManifestAnnouncesItsUpdate) {
    const test::TempDir folder;
    // Upper case on purpose: the digest is expected in lower case further down, so loading has to
    // convert it. The manifest also omits size_bytes and updated_at, which come out as 0 and an
    // empty string.
    const std::string digest(64, 'A');
    const std::string manifest = folder / "update.json";
    ASSERT_TRUE(platform::write_file(manifest, R"({"version":"0.9.0","download_url":"http://downloads.invalid/v.exe",)"
                                               R"("sha256":")" + digest + R"(","notes":"修复"})"));
    const Result<api::UpdateResponse> update = load_update_manifest(manifest);
    ASSERT_TRUE(update) << update.error();
    const RunningServer server(*update);
    const ApiResult checked = server.send<request::CheckUpdate>();
    ASSERT_TRUE(std::holds_alternative<result::UpdateChecked>(checked)) << describe(checked);
    const auto& offered = std::get<result::UpdateChecked>(checked).update;
    ASSERT_TRUE(offered);
    EXPECT_EQ(*offered, (api::UpdateResponse{"0.9.0", "http://downloads.invalid/v.exe", std::string(64, 'a'), 0,
                                             "修复", ""}));
}

TEST(UpdateManifest, RefusesAManifestThatAnnouncesNothingUsable) {
    const test::TempDir folder;
    const std::string missing = folder / "missing.json";
    const Result<api::UpdateResponse> unreadable = load_update_manifest(missing);
    ASSERT_FALSE(unreadable);
    // The message starts with the path of the manifest, so whoever starts the server sees which
    // file is meant. The cases below expect the same prefix.
    EXPECT_TRUE(unreadable.error().starts_with("update manifest " + missing + ": ")) << unreadable.error();

    const std::string digest(64, 'f');
    const std::string url = R"("download_url":"http://x.invalid/a")";
    struct Case {
        std::string content;
        std::string reason;
    };
    // The digest must have the right length and the right digits: substr(1) leaves 63 valid
    // characters, and the last case has 64 characters that are not hexadecimal. A text of blanks
    // counts as missing for the address and for the version.
    const Case cases[] = {
        {"{", "syntax error"},
        {R"({"version":"1.0",)" + url + "}", "missing field `sha256`"},
        {R"({"version":"1.0","download_url":"  ","sha256":")" + digest + R"("})", "download_url is blank"},
        {R"({"version":" ",)" + url + R"(,"sha256":")" + digest + R"("})", "version is blank"},
        {R"({"version":"1.0",)" + url + R"(,"sha256":")" + digest.substr(1) + R"("})",
         "sha256 must be 64 hexadecimal digits"},
        {R"({"version":"1.0",)" + url + R"(,"sha256":")" + std::string(64, 'g') + R"("})",
         "sha256 must be 64 hexadecimal digits"},
    };
    for (const Case& c : cases) {
        // The same file is overwritten by every case, so each one depends on the write above its
        // load having succeeded.
        const std::string path = folder / "update.json";
        ASSERT_TRUE(platform::write_file(path, c.content));
        const Result<api::UpdateResponse> loaded = load_update_manifest(path);
        ASSERT_FALSE(loaded) << c.content;
        EXPECT_TRUE(loaded.error().starts_with("update manifest " + path + ": ")) << loaded.error();
        EXPECT_NE(loaded.error().find(c.reason), std::string::npos) << loaded.error();
    }
}

// ---------------------------------------------------------------------------
// The command line and the program

TEST(LobbyOptions, ReadsEveryOptionInBothSpellings) {
    // Port 0 is a valid value for --port, where it means any free port. For the tunnel the
    // smallest accepted port is 1, which the second command line below covers.
    const std::string_view spaced[] = {"--host",   "0.0.0.0", "--port", "0", "--tunnel", "198.51.100.2:6000",
                                       "--update-manifest", "m.json", "--demo"};
    const Result<LobbyOptions> options = parse_lobby_options(spaced);
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->host, "0.0.0.0");
    EXPECT_EQ(options->port, 0);
    EXPECT_EQ(options->tunnel.ip, "198.51.100.2");
    EXPECT_EQ(options->tunnel.port, 6000);
    EXPECT_EQ(options->update_manifest, "m.json");
    EXPECT_TRUE(options->demo);

    const std::string_view joined[] = {"--port=9100", "--tunnel=192.0.2.1:1", "-h"};
    const Result<LobbyOptions> other = parse_lobby_options(joined);
    ASSERT_TRUE(other) << other.error();
    EXPECT_EQ(other->port, 9100);
    EXPECT_EQ(other->tunnel.port, 1);
    EXPECT_TRUE(other->help);

    // Without arguments the server listens on the loopback address, so it is not reachable from
    // other machines unless --host says so.
    const Result<LobbyOptions> defaults = parse_lobby_options({});
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->host, "127.0.0.1");
    EXPECT_EQ(defaults->port, 9001);
    EXPECT_EQ(defaults->tunnel.ip, "127.0.0.1");
    EXPECT_EQ(defaults->tunnel.port, 50000);
    EXPECT_FALSE(defaults->update_manifest);
    EXPECT_FALSE(defaults->demo || defaults->help);
}

// Shared by two tests: one passes each line to the parser, the other to the real program. The
// texts are beginnings of messages. An option without a value and an option with an empty value
// differ: --port needs a value, while --port= is a number out of range.
const std::vector<std::pair<std::vector<std::string_view>, std::string>> bad_command_lines = {
    {{"--port"}, "--port needs a value"},
    {{"--port", "65536"}, "--port must be 0..65535"},
    {{"--port", "-1"}, "--port must be 0..65535"},
    {{"--port", "90a"}, "--port must be 0..65535"},
    {{"--port="}, "--port must be 0..65535"},
    {{"--tunnel", "localhost:50000"}, "--tunnel wants IPv4-ADDRESS:PORT"},
    {{"--tunnel", "192.0.2.1"}, "--tunnel wants IPv4-ADDRESS:PORT"},
    {{"--tunnel", "192.0.2.1:0"}, "--tunnel port must be 1..65535"},
    {{"--tunnel", "192.0.2.1:70000"}, "--tunnel port must be 1..65535"},
    {{"--host", ""}, "--host needs an address"},
    {{"--demo=yes"}, "--demo takes no value"},
    {{"--verbose"}, "unknown option \"--verbose\""},
    {{"9001"}, "unknown option \"9001\""},
};

TEST(LobbyOptions, RefusesBadOptionsWithAMessage) {
    for (const auto& [arguments, message] : bad_command_lines) {
        const Result<LobbyOptions> options = parse_lobby_options(arguments);
        ASSERT_FALSE(options) << message;
        EXPECT_TRUE(options.error().starts_with(message)) << options.error();
    }
}

struct ProgramRun {
    // Stays at -1 if the program could not be started, so it matches neither success nor the code
    // 2 for bad options.
    int exit_code = -1;
    std::string output;
    std::string errors;
};

ProgramRun run_program(const std::vector<std::string>& arguments) {
    Result<platform::ChildProcess> child = platform::spawn_process(
        {VANTOREL_LOBBY_PROGRAM, arguments, "", platform::OutputMode::pipe, platform::OutputMode::pipe, false});
    if (!child) {
        ADD_FAILURE() << child.error();
        return {};
    }
    ProgramRun run;
    // Small outputs: one pipe drained after the other cannot block the child.
    run.output = test::read_all(child->stdout_pipe()).value();
    run.errors = test::read_all(child->stderr_pipe()).value();
    // Waits just after both pipes have been read to their end; a child blocked on a full pipe
    // would never exit.
    run.exit_code = child->wait().value();
    return run;
}

TEST(LobbyProgram, BadOptionsExitWithCode2AndTheReason) {
    // The unreadable manifest is listed here and not in the shared table because the parser
    // accepts any path; the failure appears when the program loads the file.
    std::vector<std::pair<std::vector<std::string>, std::string>> command_lines = {
        {{"--update-manifest", "/nonexistent/update.json"}, "update manifest /nonexistent/update.json: "},
    };
    for (const auto& [arguments, message] : bad_command_lines) {
        // The program run needs owned strings, so the string views of the shared table are copied.
        command_lines.push_back({{arguments.begin(), arguments.end()}, message});
    }
    for (const auto& [arguments, message] : command_lines) {
        const ProgramRun run = run_program(arguments);
        EXPECT_EQ(run.exit_code, 2) << message;
        EXPECT_TRUE(run.errors.starts_with("vantorel-lobby: " + message)) << run.errors;
        // Errors belong on standard error alone, while the help text below is expected on standard
        // output.
        EXPECT_TRUE(run.output.empty()) << run.output;
    }
    const ProgramRun help = run_program({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_TRUE(help.output.starts_with("Usage: vantorel-lobby")) << help.output;
}

TEST(LobbyProgram, ServesTheDemoLobbyToTheClient) {
    // Standard output is a pipe because the chosen port is read from it. Standard error is passed
    // through, so nobody has to drain it and its text appears in the test log.
    Result<platform::ChildProcess> child =
        platform::spawn_process({VANTOREL_LOBBY_PROGRAM, {"--port", "0", "--demo"}, "", platform::OutputMode::pipe,
                                 platform::OutputMode::inherit, false});
    ASSERT_TRUE(child) << child.error();
    std::string first_line;
    // Reads one byte at a time and stops at the line end, because the server keeps running and a
    // read to the end of the output would never return. If the program exits early, the loop ends
    // and the prefix check reports what was read.
    for (char c = 0; c != '\n';) {
        const Result<std::size_t> count = child->stdout_pipe().read(&c, 1);
        if (!count || *count == 0) break;
        if (c != '\n') first_line += c;
    }
    const std::string prefix = "vantorel-lobby listening on 127.0.0.1 port ";
    ASSERT_TRUE(first_line.starts_with(prefix)) << first_line;
    // The port is the text between the prefix and the next comma. Without a comma, find returns
    // npos and substr takes the rest of the line.
    const std::string port = first_line.substr(prefix.size(), first_line.find(',') - prefix.size());

    const ApiResult listed = api::run_request(request::ListRooms{"127.0.0.1:" + port});
    // The child is killed and waited for before the assertions on the list, since a failed ASSERT
    // returns at once and would leave the server running.
    child->kill();
    (void)child->wait();
    ASSERT_TRUE(std::holds_alternative<result::RoomsLoaded>(listed)) << describe(listed);
    const std::vector<Room>& rooms = std::get<result::RoomsLoaded>(listed).rooms;
    ASSERT_EQ(rooms.size(), 3u);
    for (const Room& room : rooms) {
        expect_consistent(room);
        EXPECT_EQ(room.state, "waiting");
        EXPECT_GE(room.players, 2u);
    }
    // The demo lobby fills its second room, so a client can also see what a room without a free
    // place looks like.
    EXPECT_EQ(rooms[1].players, rooms[1].max_players) << "one of them is full";
}

}  // namespace
}  // namespace vantorel::server
