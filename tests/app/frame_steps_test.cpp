#include "app/frame_steps.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "app/actions.h"
#include "app/game_start.h"
#include "app/lobby_app_setup.h"
#include "app/lobby_requests.h"
#include "app/room_view.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
#include "support/helpers.h"
#include "support/rooms.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

Room room(const std::string& id, const std::string& state, std::vector<std::string> members,
          std::optional<std::uint64_t> game_id = std::nullopt) {
    return test::listed_room(id, state, std::move(members), game_id);
}

// An application state whose worker is the test: requests are caught,
// results are fed in, each as the answer to the oldest request not yet
// answered, as the worker gives them. The runtime is missing, so a launch
// is held back and leaves its trace in blocked_game_id without starting
// anything.
class FrameSteps : public ::testing::Test {
protected:
    void SetUp() override {
        auto [result_sender, result_receiver] = make_channel<ApiResult>();
        app_.tasks.api.results = Follow<api::ApiResult>(std::move(result_receiver));
        results_ = std::move(result_sender);
        app_.lobby.nickname = " 042917 ";
        app_.lobby.last_rooms_refresh = 1000;
    }

    void answer(ApiResult result, std::uint64_t now = 5000) {
        results_.send(std::move(result));
        drain_api_results(app_, now);
        begin_game_start(app_);
    }
    // The player joins the room by its answer.
    void join(const Room& room) {
        join_room(app_, room.id);
        answer(result::RoomLoaded{room});
        (void)sent();
    }

    std::vector<std::string> sent() {
        std::vector<std::string> kinds;
        for (const ApiRequest& request : caught_.sent()) {
            kinds.push_back(std::visit(
                [](const auto& r) -> std::string {
                    using Kind = std::decay_t<decltype(r)>;
                    if constexpr (std::is_same_v<Kind, request::ListRooms>) return "ListRooms";
                    if constexpr (std::is_same_v<Kind, request::CheckUpdate>) return "CheckUpdate";
                    if constexpr (std::is_same_v<Kind, request::ReportGameEnded>) return "ReportGameEnded " + r.room_id;
                    if constexpr (std::is_same_v<Kind, request::JoinRoom>) return "JoinRoom " + r.room_id;
                    if constexpr (std::is_same_v<Kind, request::LeaveRoom>) return "LeaveRoom " + r.room_id;
                    if constexpr (std::is_same_v<Kind, request::CloseRoom>) return "CloseRoom " + r.room_id;
                    if constexpr (std::is_same_v<Kind, request::StartRoom>) return "StartRoom " + r.room_id;
                    if constexpr (std::is_same_v<Kind, request::SetReady>) {
                        return "SetReady " + r.room_id + (r.ready ? " ready " : " not ready ") +
                               std::to_string(r.team) + "/" + std::to_string(r.side) + "/" + std::to_string(r.color);
                    }
                    return "other";
                },
                request));
        }
        return kinds;
    }

    test::CaughtApp caught_;
    LobbyApp& app_ = caught_.app;
    Sender<ApiResult> results_;
};

// Closing the window leaves the room through the worker, behind what it
// still has to answer: the close waits for the leave's answer, not for the
// first one, and no longer than its bound when that answer never comes.
TEST_F(FrameSteps, TheCloseWaitsForTheLeavesOwnAnswer) {
    using namespace std::chrono_literals;
    join(room("c", "waiting", {"host", "042917"}));
    app_.tasks.api.unanswered.clear();
    request_room_list(app_, 6000);
    (void)sent();
    ASSERT_EQ(app_.tasks.api.unanswered.size(), 1u);
    std::thread worker([this] {
        std::this_thread::sleep_for(50ms);
        results_.send(result::RoomsLoaded{{}});
        std::this_thread::sleep_for(150ms);
        results_.send(result::RoomLoaded{room("c", "waiting", {"host"})});
    });
    auto begun = std::chrono::steady_clock::now();
    leave_room_on_close(app_, 5s);
    const auto took = std::chrono::steady_clock::now() - begun;
    worker.join();
    EXPECT_GE(took, 200ms) << "the room list's answer is not the leave's";
    EXPECT_LT(took, 5s);
    EXPECT_TRUE(app_.tasks.api.unanswered.empty());
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    EXPECT_EQ(sent(), std::vector<std::string>{"LeaveRoom c"});

    // An unanswered leave holds the close for the bound, no longer.
    join(room("d", "waiting", {"host", "042917"}));
    app_.tasks.api.unanswered.clear();
    begun = std::chrono::steady_clock::now();
    leave_room_on_close(app_, 300ms);
    const auto waited = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    EXPECT_EQ(sent(), std::vector<std::string>{"LeaveRoom d"});
}

// A starting room is the player's game only when it is the player's room.
TEST_F(FrameSteps, RoomListLaunchesOnlyTheCurrentRoom) {
    join(room("c", "waiting", {"host", "042917"}));
    answer(result::RoomsLoaded{{room("a", "starting", {"042917"}, 1), room("b", "waiting", {"042917"}),
                                room("c", "starting", {"host", "042917"}, 3), room("d", "starting", {"042917"}, 4)}});
    EXPECT_EQ(app_.lobby.rooms.size(), 4u);
    ASSERT_TRUE(app_.lobby.current_room.has_value());
    EXPECT_EQ(app_.lobby.current_room->id, "c");
    EXPECT_EQ(app_.lobby.current_room->state, "starting") << "the one copy follows the list";
    EXPECT_EQ(blocked_game_id(app_.launch.start), 3u);
    EXPECT_EQ(app_.lines.status(), "房间列表已更新，共 4 个房间");
    // The held-back game will not run: the server hears it at once, for that room only.
    EXPECT_EQ(sent(), std::vector<std::string>{"ReportGameEnded c"});
}

TEST_F(FrameSteps, StartingRoomThePlayerNeverJoinedLaunchesNothing) {
    // Whatever names a stranger's room lists: the player's own, padded or not.
    for (const char* name : {"042917", "042917\u3000", " 042917 "}) {
        answer(result::RoomsLoaded{{room("a", "starting", {"host", name}, 1)}});
        EXPECT_FALSE(app_.lobby.current_room.has_value()) << name;
        EXPECT_FALSE(blocked_game_id(app_.launch.start).has_value()) << name;
        EXPECT_FALSE(app_.launch.error.has_value()) << name;
    }
    // Nor does a one-room answer that is not to the player's own create or join.
    answer(result::RoomLoaded{room("a", "starting", {"host", "042917"}, 1)});
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    EXPECT_FALSE(blocked_game_id(app_.launch.start).has_value());
}

// The nickname is trimmed; the server's names are taken byte for byte.
TEST_F(FrameSteps, MemberNamesAreComparedExactly) {
    struct Case {
        const char* nickname;
        const char* member;
        bool is_player;
    };
    const Case cases[] = {
        {" 042917 ", "042917", true},
        {"\u3000Alice", "Alice", true},
        {"Alice", "Alice\u3000", false},
        {"Alice", " Alice", false},
        {"B", " B", false},
        {"B", "b", false},
    };
    std::uint64_t game_id = 100;
    for (const Case& c : cases) {
        app_.lobby.nickname = c.nickname;
        const std::string id = "r" + std::to_string(game_id);
        join(room(id, "waiting", {"host", c.member}));
        answer(result::RoomsLoaded{{room(id, "starting", {"host", c.member}, ++game_id)}});
        EXPECT_EQ(blocked_game_id(app_.launch.start) == game_id, c.is_player) << c.nickname << "|" << c.member;
        app_.lobby.selected_room_id = id;
        const RoomView view = room_view(app_);
        EXPECT_EQ(view.own != nullptr, c.is_player) << c.nickname << "|" << c.member;
        // The report of the held-back game is left unanswered.
        app_.tasks.api.unanswered.clear();
    }

    // Two members "B" and " B" are two players: the player "B" is the second.
    app_.lobby.nickname = "B";
    join(room("two", "waiting", {" B", "B"}));
    app_.lobby.current_room->host = " B";
    const RoomView view = room_view(app_);
    ASSERT_NE(view.own, nullptr);
    EXPECT_EQ(view.own, &app_.lobby.current_room->members[1]);
    EXPECT_FALSE(view.may_close) << "the room's host is the other one";
}

// The nickname a join was sent with is kept once the server took it, not
// while the join waits for its answer nor when it is refused.
TEST_F(FrameSteps, AJoinThatSucceedsKeepsItsNickname) {
    ASSERT_TRUE(settings::save_settings_to(app_.paths.settings_file, {"D:\\YR", "111111", std::nullopt}).ok());
    app_.lobby.nickname = " 新名字 ";
    join_room(app_, "full");
    EXPECT_EQ(settings::load_settings_from(app_.paths.settings_file).nickname, "111111");
    answer(result::RequestFailed{"房间已满", 409});
    EXPECT_EQ(settings::load_settings_from(app_.paths.settings_file).nickname, "111111");
    join_room(app_, "r");
    answer(result::RoomLoaded{room("r", "waiting", {"host", "新名字"})});
    const settings::ClientSettings kept = settings::load_settings_from(app_.paths.settings_file);
    EXPECT_EQ(kept.nickname, "新名字");
    EXPECT_EQ(kept.game_path, "D:\\YR") << "the file's game folder as it was";
}

TEST_F(FrameSteps, JoinAnswerMakesTheRoomCurrentAndRefreshes) {
    app_.windows.create_room = true;
    join_room(app_, "r");
    answer(result::RoomLoaded{room("r", "waiting", {"host", "042917"})}, 7000);
    EXPECT_EQ(app_.lines.status(), "已进入房间：房间r");
    EXPECT_EQ(app_.lobby.selected_room_id, "r");
    EXPECT_EQ(app_.lobby.current_room->id, "r");
    EXPECT_FALSE(app_.windows.create_room);
    EXPECT_TRUE(app_.lobby.rooms_request_pending);
    EXPECT_EQ(app_.lobby.last_rooms_refresh, 7000u);
    EXPECT_EQ(sent(), (std::vector<std::string>{"JoinRoom r", "ListRooms"}));

    // The answer to the list, then to the host's start, which the player sees
    // as the next answer about its room.
    answer(result::RoomsLoaded{{room("r", "waiting", {"host", "042917"})}});
    app_.lobby.rooms_request_pending = false;
    answer(result::RoomLoaded{room("r", "starting", {"host", "042917"}, 9)}, 8000);
    EXPECT_EQ(app_.lines.status(), "房主已开始游戏，正在加载...");
    EXPECT_EQ(blocked_game_id(app_.launch.start), 9u);
}

// The player stays in the room until the server lets it go; a failure says why.
TEST_F(FrameSteps, LeaveAndCloseEndTheRoomOnlyWhenTheServerAgrees) {
    join(room("r", "waiting", {"042917", "b"}));
    app_.lines.show("before");

    leave_room(app_, "r");
    EXPECT_TRUE(app_.lobby.current_room.has_value()) << "not before the answer";
    answer(result::RequestFailed{"无法连接服务器"});
    EXPECT_EQ(app_.lobby.current_room->id, "r");
    EXPECT_EQ(app_.lines.error(), "无法连接服务器");

    leave_room(app_, "r");
    answer(result::RoomLoaded{room("r", "waiting", {"b"})});
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    EXPECT_EQ(app_.lines.status(), "before") << "the room left does not pull the player back";
    EXPECT_EQ(app_.lobby.selected_room_id, "r");

    join(room("r", "waiting", {"042917", "b"}));
    close_room(app_, "r");
    answer(result::RequestFailed{"房间不存在"});
    EXPECT_EQ(app_.lobby.current_room->id, "r");
    EXPECT_EQ(app_.lines.error(), "房间不存在");
    close_room(app_, "r");
    answer(result::RoomClosed{"房间已关闭"});
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    EXPECT_EQ(app_.lines.status(), "房间已关闭");
    // The room list that follows at once leaves the player's close in sight.
    answer(result::RoomsLoaded{{}});
    EXPECT_EQ(app_.lines.status(), "房间已关闭");
}

// A 403 or 404 about the player's room means the player is not, or no longer,
// in it: the room stops being the player's. Other refusals, failures without
// an answer and refusals about another room leave it.
TEST_F(FrameSteps, RefusalsThatSayThePlayerIsOutEndTheRoom) {
    struct Case {
        void (*act)(LobbyApp&, const std::string&);
        const char* room_id;
        std::uint16_t status;
        bool kept;
    };
    const Case cases[] = {
        {toggle_ready, "r", 404, false}, {start_room, "r", 403, false},  {leave_room, "r", 404, false},
        {close_room, "r", 404, false},   {toggle_ready, "r", 409, true}, {start_room, "r", 0, true},
        {join_room, "x", 404, true},
    };
    for (const Case& c : cases) {
        join(room("r", "waiting", {"042917", "b"}));
        answer(result::RoomsLoaded{{room("r", "waiting", {"042917", "b"}), room("x", "waiting", {"c"})}});
        c.act(app_, c.room_id);
        answer(result::RequestFailed{"服务器返回 " + std::to_string(c.status) + ": 玩家不在房间中", c.status});
        EXPECT_EQ(app_.lobby.current_room.has_value(), c.kept) << c.room_id << " " << c.status;
        EXPECT_EQ(app_.lines.error(), "服务器返回 " + std::to_string(c.status) + ": 玩家不在房间中");
        // A ticket in the list no longer reaches a room the player was refused.
        answer(result::RoomsLoaded{{room("r", "starting", {"042917", "b"})}});
        EXPECT_EQ(app_.lobby.current_room.has_value(), c.kept);
        app_.lobby.current_room.reset();
        (void)sent();
    }
}

// The room list says when the player's room is gone, and the player is back in the lobby.
TEST_F(FrameSteps, ARoomThatLeavesTheListIsSaidToBeGone) {
    struct Case {
        const char* host;
        const char* text;
    };
    // Another player's room went because its host closed it; the player's
    // own could only have expired or been lost with the server.
    const Case cases[] = {{"host", "房间已关闭"}, {"042917", "房间已不存在"}};
    for (const Case& c : cases) {
        Room mine = room("r", "waiting", {"host", "042917"});
        mine.host = c.host;
        join(mine);
        answer(result::RoomsLoaded{{mine, room("x", "waiting", {})}}, 5000);
        app_.lines.tick(5000);
        answer(result::RoomsLoaded{{room("x", "waiting", {})}}, 7000);
        app_.lines.tick(7000);
        EXPECT_EQ(app_.lines.status(), c.text);
        EXPECT_FALSE(app_.lobby.current_room.has_value());
        EXPECT_FALSE(app_.lobby.selected_room_id.has_value());
        EXPECT_EQ(room_view(app_).shown, nullptr);

        // Said for 10 seconds against the room list's count, then the count again.
        answer(result::RoomsLoaded{{room("x", "waiting", {})}}, 9000);
        app_.lines.tick(16999);
        answer(result::RoomsLoaded{{room("x", "waiting", {})}}, 16999);
        EXPECT_EQ(app_.lines.status(), c.text);
        app_.lines.tick(17000);
        answer(result::RoomsLoaded{{room("x", "waiting", {})}}, 17000);
        EXPECT_EQ(app_.lines.status(), "房间列表已更新，共 1 个房间");
    }
}

// A failure of the player's own stays until the player's next action and
// 10 seconds; the room list's failure and recovery replace each other.
TEST_F(FrameSteps, ErrorsOfThePlayerOutliveTheRoomList) {
    join_room(app_, "r");
    answer(result::RequestFailed{"房间已满"});
    app_.lines.tick(1000);
    request_room_list(app_, 1000);
    answer(result::RoomsLoaded{{room("x", "waiting", {})}});
    EXPECT_EQ(app_.lines.error(), "房间已满") << "a room list does not clear it";
    request_room_list(app_, 2000);
    answer(result::RequestFailed{"无法连接服务器"});
    EXPECT_EQ(app_.lines.error(), "房间已满") << "nor does the list's own failure replace it";
    app_.lines.tick(30000);
    EXPECT_EQ(app_.lines.error(), "房间已满") << "the player has done nothing since";
    select_room(app_, "x");
    app_.lines.tick(30000);
    EXPECT_EQ(app_.lines.error(), "无法连接服务器") << "the room list's failure shows once the player's is gone";
    request_room_list(app_, 30000);
    answer(result::RoomsLoaded{{}});
    EXPECT_FALSE(app_.lines.error().has_value()) << "and goes with the next list";

    // An action soon after the failure: it stands its 10 seconds all the same.
    create_room(app_);
    answer(result::RequestFailed{"同一地址最多同时开 3 个房间"});
    app_.lines.tick(40000);
    refresh_rooms(app_, 41000);
    app_.lines.tick(49999);
    EXPECT_EQ(app_.lines.error(), "同一地址最多同时开 3 个房间");
    app_.lines.tick(50000);
    EXPECT_FALSE(app_.lines.error().has_value());
}

// The host has no ready button: its start makes its own entry ready first
// when the server keeps it not ready, with its slot as it is.
TEST_F(FrameSteps, HostStartReadiesTheHostFirstWhenNeeded) {
    Room mine = room("r", "waiting", {"042917", "b"});
    mine.host = "042917";
    mine.members[0] = Member{"042917", 2, 6, 5, false, true};
    join(mine);
    start_room(app_, "r");
    EXPECT_EQ(sent(), (std::vector<std::string>{"SetReady r ready 2/6/5", "StartRoom r"}));
    EXPECT_EQ(app_.lines.status(), "正在发送开局指令...");

    app_.lobby.current_room->members[0].ready = true;
    start_room(app_, "r");
    EXPECT_EQ(sent(), std::vector<std::string>{"StartRoom r"});
}

TEST_F(FrameSteps, AlreadyLaunchedTicketOnlyChangesTheStatus) {
    app_.launch.start.started_game_id = 9;
    join_room(app_, "r");
    answer(result::RoomLoaded{room("r", "starting", {"042917"}, 9)}, 7000);
    EXPECT_EQ(app_.lines.status(), "房主已开始游戏，正在加载...");
    EXPECT_FALSE(blocked_game_id(app_.launch.start).has_value());
    EXPECT_FALSE(app_.launch.error.has_value());
}

TEST_F(FrameSteps, OtherResultsByKind) {
    app_.lobby.rooms_request_pending = true;
    app_.update.check_pending = true;
    app_.lobby.rooms = {room("x", "waiting", {})};
    app_.lines.show("s");
    results_.send(result::RequestFailed{"服务器地址为空"});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.lines.error(), "服务器地址为空");
    EXPECT_EQ(app_.lines.status(), "s");
    EXPECT_EQ(app_.lobby.rooms.size(), 1u);
    EXPECT_FALSE(app_.lobby.rooms_request_pending) << "any result clears it";
    EXPECT_TRUE(app_.update.check_pending);

    results_.send(result::UpdateCheckFailed{"坏了"});
    results_.send(result::RoomClosed{"房间已关闭"});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.update.error, "坏了");
    EXPECT_FALSE(app_.update.check_pending);
    EXPECT_EQ(app_.lines.status(), "房间已关闭");
    EXPECT_EQ(app_.lines.error(), "服务器地址为空") << "an error stands until it has been read";

    app_.update.check_pending = true;
    results_.send(result::UpdateChecked{UpdateResponse{"0.9.0", "u", std::string(64, 'a'), 0, "", "", ""}});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.lines.status(), "发现新版本 0.9.0");
    EXPECT_FALSE(app_.update.error.has_value());
    ASSERT_TRUE(app_.update.info.has_value());

    app_.lines.show("kept");
    results_.send(result::UpdateChecked{std::nullopt});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.lines.status(), "kept");
    EXPECT_FALSE(app_.update.info.has_value());
}

TEST_F(FrameSteps, RefreshEveryTwoWholeSecondsWhileNonePending) {
    struct Step {
        std::uint64_t now;
        bool pending_before;
        bool sends;
    };
    // last_rooms_refresh starts at 1000.
    const Step steps[] = {
        {2999, false, false}, {500, false, false},  // in the future: not passed
        {3000, true, false},  {3000, false, true},  // 2 whole seconds
        {4999, false, false}, {5000, false, true},
    };
    for (const Step& step : steps) {
        app_.lobby.rooms_request_pending = step.pending_before;
        schedule_rooms_refresh(app_, step.now);
        EXPECT_EQ(sent().size(), step.sends ? 1u : 0u) << "at " << step.now;
        if (step.sends) {
            EXPECT_EQ(app_.lobby.last_rooms_refresh, step.now);
        }
    }
}

TEST_F(FrameSteps, UpdateCheckAtStartThenEvery1800Seconds) {
    schedule_update_check(app_, 100);
    EXPECT_EQ(sent(), std::vector<std::string>{"CheckUpdate"});
    EXPECT_TRUE(app_.update.check_pending);
    schedule_update_check(app_, 100 + 1800 * 1000);
    EXPECT_TRUE(sent().empty()) << "still pending";

    app_.update.check_pending = false;
    app_.update.error = "old";
    schedule_update_check(app_, 100 + 1799 * 1000 + 999);
    EXPECT_TRUE(sent().empty());
    schedule_update_check(app_, 100 + 1800 * 1000);
    EXPECT_EQ(sent(), std::vector<std::string>{"CheckUpdate"});
    EXPECT_FALSE(app_.update.error.has_value());
    EXPECT_EQ(app_.update.last_check, 100u + 1800 * 1000);
}

TEST_F(FrameSteps, CheckUpdateResultDoesNotStopTheRoomRefresh) {
    refresh_rooms(app_, 1000);
    results_.send(result::UpdateChecked{std::nullopt});
    drain_api_results(app_, 2000);
    schedule_rooms_refresh(app_, 3000);
    EXPECT_EQ(sent(), (std::vector<std::string>{"ListRooms", "ListRooms"}));
}

TEST_F(FrameSteps, GameEndIsReportedOnceForTheRecordedRoom) {
    std::promise<void> end;
    std::shared_future<void> ended = end.get_future().share();
    ASSERT_TRUE(app_.tasks.game_watch
                    .start([ended](TaskProgress&) {
                        ended.wait();
                        return GameEnded{};
                    })
                    .ok());
    test::set_running_room(app_, "r1");
    poll_game_watch(app_);
    EXPECT_TRUE(sent().empty());
    end.set_value();
    ASSERT_TRUE(test::eventually([&] {
        poll_game_watch(app_);
        return !app_.tasks.game_watch.running();
    }));
    poll_game_watch(app_);
    EXPECT_EQ(sent(), std::vector<std::string>{"ReportGameEnded r1"});
    EXPECT_FALSE(test::running_room(app_).has_value());
}

TEST_F(FrameSteps, RuntimeIsLookedForWhileMissing) {
    test::TempDir game;
    app_.launch.game_path = game.path();
    recheck_runtime(app_);
    EXPECT_FALSE(app_.launch.runtime_ready);
    ASSERT_TRUE(test::put_files(game.path(), launcher::runtime_files));
    recheck_runtime(app_);
    EXPECT_TRUE(app_.launch.runtime_ready);
}

TEST(CreateLobbyApp, FirstStartWritesSettingsAndQueuesOneRoomList) {
    test::TempDir temp;
    const std::string settings_file = temp / "vantorel.settings.json";
    LobbyApp app =
        create_lobby_app(AppPaths{settings_file, temp / "vantorel-launch.log", temp / "vantorel.fonts.cache", ""},
                         4242);
    EXPECT_EQ(app.lobby.nickname.size(), 6u);
    EXPECT_EQ(settings::load_settings_from(settings_file).nickname, app.lobby.nickname);
    EXPECT_EQ(app.lines.status(), "正在连接服务器...");
    EXPECT_FALSE(app.lobby.rooms_request_pending);
    EXPECT_EQ(app.lobby.last_rooms_refresh, 4242u);
    EXPECT_FALSE(app.tasks.runtime_install.running());
    EXPECT_FALSE(app.tasks.update_install.running());
    EXPECT_EQ(app.create_form.max_players, 4u);
    // The first list goes to the default server, which may or may not answer here.
}

}  // namespace
}  // namespace vantorel::app
