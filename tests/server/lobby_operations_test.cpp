// The client's own room operations against the server over real loopback
// HTTP, so that every answer is decoded as strictly as the client decodes it
// and has to close its connection for the client to see it at all.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/lobby_test_support.h"

namespace vantorel::server {
namespace {

TEST(LobbyServer, AWholeMatchFromCreationToTheNextRound) {
    const RunningServer server;
    const Room created = server.create(room_request("042917", 3));
    const std::string& id = created.id;
    EXPECT_EQ(created.state, "waiting");
    EXPECT_EQ(created.map_file, "2_snow_valley.map");
    EXPECT_EQ(created.members, (std::vector<protocol::Member>{{"042917", 0, 0, 0, true, true}}));

    const Room joined = server.act(server.send<request::JoinRoom>(id, "老王"));
    EXPECT_EQ(joined.members.at(1), (protocol::Member{"老王", 0, 0, 1, false, false}));
    EXPECT_EQ(server.act(server.send<request::JoinRoom>(id, "老王")), joined) << "joining again changes nothing";

    server.act(server.set_ready(id, "042917", true, 1, 0, 3));
    const Room ready = server.act(server.set_ready(id, "老王", true, 2, 6, 5));
    EXPECT_EQ(ready.members.at(0), (protocol::Member{"042917", 1, 0, 3, true, true}));
    EXPECT_EQ(ready.members.at(1), (protocol::Member{"老王", 2, 6, 5, true, false}));

    const Room started = server.act(server.send<request::StartRoom>(id, "042917"));
    ASSERT_EQ(started.state, "starting");
    ASSERT_TRUE(started.start_payload);
    const protocol::StartPayload& ticket = *started.start_payload;
    EXPECT_NE(ticket.game_id, 0u);
    EXPECT_EQ(ticket.tunnel_ip, test_tunnel().ip);
    EXPECT_EQ(ticket.tunnel_port, test_tunnel().port);
    EXPECT_EQ(ticket.map_name, created.map_name);
    EXPECT_EQ(ticket.map_file, "2_snow_valley.map");
    // The ids are the relay's: two, distinct and non-zero.
    ASSERT_EQ(ticket.players.size(), 2u);
    const std::uint16_t host_id = ticket.players[0].tunnel_id;
    const std::uint16_t guest_id = ticket.players[1].tunnel_id;
    EXPECT_NE(host_id, guest_id);
    EXPECT_NE(host_id, 0);
    EXPECT_NE(guest_id, 0);
    EXPECT_EQ(ticket.players,
              (std::vector<protocol::StartPlayer>{{"042917", host_id, 0, 3, true}, {"老王", guest_id, 6, 5, false}}));
    EXPECT_EQ(server.rooms(), std::vector<Room>{started}) << "the other members see the ticket in the room list";

    EXPECT_EQ(server.act(server.send<request::ReportGameEnded>(id, "042917")), started)
        << "the match goes on until every player is back";
    const Room back = server.act(server.send<request::ReportGameEnded>(id, "老王"));
    EXPECT_EQ(back.state, "waiting");
    EXPECT_FALSE(back.start_payload);
    EXPECT_EQ(back.members.at(0), (protocol::Member{"042917", 1, 0, 3, true, true})) << "the host stays ready";
    EXPECT_EQ(back.members.at(1), (protocol::Member{"老王", 2, 6, 5, false, false}));

    server.act(server.set_ready(id, "042917", true, 1, 0, 3));
    server.act(server.set_ready(id, "老王", true, 2, 6, 5));
    const Room again = server.act(server.send<request::StartRoom>(id, "042917"));
    ASSERT_TRUE(again.start_payload);
    EXPECT_NE(again.start_payload->game_id, ticket.game_id) << "every match gets a fresh game id";
    EXPECT_NE(again.start_payload->seed, ticket.seed) << "and a fresh seed";

    EXPECT_TRUE(std::holds_alternative<result::RoomClosed>(server.send<request::CloseRoom>(id)));
    EXPECT_TRUE(server.rooms().empty());
}

// Three rooms are set up, one per kind of obstacle: full with an unready guest, already running,
// and a single player. Every request in the table must fail, and the room list must come out as it
// went in.
TEST(LobbyServer, RefusalsNameTheReasonAndChangeNothing) {
    const RunningServer server;
    const std::string full = ready_pair(server, "甲", "乙");
    // Takes the guest's readiness back, so that the host's start is refused for that reason
    // instead of succeeding.
    server.act(server.set_ready(full, "乙", false, 0, 0, 1));
    const std::string running = ready_pair(server, "丙", "丁");
    server.act(server.send<request::StartRoom>(running, "丙"));
    const std::string alone = server.create(room_request("戊")).id;
    server.act(server.set_ready(alone, "戊", true, 0, 0, 0));
    const std::vector<Room> before = server.rooms();

    const std::string long_name(65, 'n');
    std::string wide_name;  // 49 characters, 196 bytes
    // This character takes 4 bytes in UTF-8, so 48 of them would fill the 192 bytes exactly and
    // the 49th exceeds them. 49 is still under the limit of 64 characters, which leaves the byte
    // limit as the one that refuses the name.
    for (int i = 0; i < 49; ++i) wide_name += "\U0001F3AE";
    protocol::CreateRoomRequest too_many = room_request("己", 9);
    protocol::CreateRoomRequest long_room = room_request("己");
    long_room.name = long_name;
    protocol::CreateRoomRequest two_lines = room_request("己");
    two_lines.name = "第一行\r\n[Tunnel]";
    struct Case {
        ApiResult outcome;
        std::string failure;
    };
    // The requests are sent in order while this array is initialised, so all have been answered
    // before the first comparison. The cases also fix which check wins: an unready guest who
    // starts the room gets 403 for not being host, and a stranger gets 404 for not being a member.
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
        {server.send<request::JoinRoom>(alone, wide_name), "服务器返回 400: 玩家昵称过长，最多 192 个字节"},
        {server.send<request::CreateRoom>(too_many), "服务器返回 400: 最大人数必须在 2 到 8 之间"},
        {server.send<request::CreateRoom>(long_room), "服务器返回 400: 房间名称过长，最多 64 个字符"},
        {server.send<request::CreateRoom>(two_lines), "服务器返回 400: 房间名称含有控制字符"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure_of(c.outcome), c.failure);
    EXPECT_EQ(server.rooms(), before);
}

// The host role passes to the member who is first in the remaining list: after a leaves, b takes
// over, and c leaving later does not disturb that.
TEST(LobbyServer, LeavingHandsTheRoomOnAndTheLastOneOutRemovesIt) {
    const RunningServer server;
    const std::string id = server.create(room_request("a", 3)).id;
    server.act(server.send<request::JoinRoom>(id, "b"));
    server.act(server.send<request::JoinRoom>(id, "c"));

    const Room after_host = server.act(server.send<request::LeaveRoom>(id, "a"));
    EXPECT_EQ(names_of(after_host), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(after_host.host, "b");
    const Room after_guest = server.act(server.send<request::LeaveRoom>(id, "c"));
    EXPECT_EQ(names_of(after_guest), std::vector<std::string>{"b"});
    EXPECT_EQ(server.rooms(), std::vector<Room>{after_guest});

    // The answer is the room with no members left, although the room no longer exists on the
    // server, as the empty list and the refused join show.
    const Room last = server.act(server.send<request::LeaveRoom>(id, "b"));
    EXPECT_EQ(last.id, id) << "the client still gets the room it left";
    EXPECT_TRUE(last.members.empty());
    EXPECT_TRUE(server.rooms().empty());
    EXPECT_EQ(failure_of(server.send<request::JoinRoom>(id, "b")), "服务器返回 404: 房间不存在");
}

// One player reports the end and the other leaves without reporting. Together that covers both
// players, so the leave itself has to bring the room back to waiting.
TEST(LobbyServer, APlayerWhoLeavesARunningMatchCountsAsFinished) {
    const RunningServer server;
    const std::string id = ready_pair(server, "a", "b");
    server.act(server.send<request::StartRoom>(id, "a"));
    server.act(server.send<request::ReportGameEnded>(id, "b"));
    const Room left = server.act(server.send<request::LeaveRoom>(id, "a"));
    EXPECT_EQ(left.state, "waiting") << "nobody is left playing";
    // As a guest b would have come back unready, so the flag comes from becoming host. The third
    // number stays 1: it is not reassigned when the first member goes.
    EXPECT_EQ(left.members, (std::vector<protocol::Member>{{"b", 0, 0, 1, true, true}})) << "a new host counts as ready";
}

// Requests are served by several threads at once; under ThreadSanitizer this
// shows any room change made without the store's lock.
TEST(LobbyServer, MembersComingAndGoingAtOnceLeaveTheRoomIntact) {
    const RunningServer server;
    // Room for 8 with at most 7 present, the host and six players, so a join can never be refused
    // for lack of space and any refusal counts as a failure.
    const std::string id = server.create(room_request("host", 8)).id;
    std::vector<std::string> failures;
    std::mutex failures_mutex;
    std::vector<std::thread> players;
    for (int i = 0; i < 6; ++i) {
        // The index is captured by value because the loop changes it while the threads run.
        // Everything else is shared by reference and stays alive until the joins below.
        players.emplace_back([&, i] {
            const std::string name = "p" + std::to_string(i);
            for (int round = 0; round < 15; ++round) {
                // Elements of a braced list are evaluated left to right, so the join is answered
                // before the leave is sent, and both are done before the first outcome is looked
                // at.
                for (const ApiResult& outcome :
                     {server.send<request::JoinRoom>(id, name), server.send<request::LeaveRoom>(id, name)}) {
                    if (std::holds_alternative<result::RoomLoaded>(outcome)) continue;
                    std::lock_guard lock(failures_mutex);
                    failures.push_back(name + ": " + describe(outcome));
                }
            }
        });
    }
    // After the joins no thread can touch failures, so it is read without the mutex from here on.
    for (std::thread& player : players) player.join();
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(failures.empty()) << failures.front();
    const std::vector<Room> rooms = server.rooms();
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].members, (std::vector<protocol::Member>{{"host", 0, 0, 0, true, true}}));
}

}  // namespace
}  // namespace vantorel::server
