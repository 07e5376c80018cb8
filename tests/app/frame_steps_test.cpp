#include "app/update_steps.h"

#include <gtest/gtest.h>

#include "app/lobby_app_setup.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/helpers.h"

namespace vantorel::app {
namespace {

using namespace api;

Room room(const std::string& id, const std::string& state, std::vector<std::string> members,
          std::optional<std::uint64_t> game_id = std::nullopt) {
    Room r;
    r.id = id;
    r.name = "房间" + id;
    r.state = state;
    r.players = members.size();
    r.max_players = 4;
    for (const std::string& name : members) r.members.push_back(Member{name, 0, 0, 0, true, false});
    if (game_id) {
        StartPayload ticket{*game_id, "127.0.0.1", 50000, 1, "冰天雪地", "2_snow_valley.map", {}};
        for (const std::string& name : members) ticket.players.push_back(StartPlayer{name, 1, 0, 0, false});
        r.start_payload = ticket;
    }
    return r;
}

// An application state whose worker is the test: requests are caught,
// results are fed in. The runtime is missing, so a launch is held back and
// leaves its trace in blocked_game_id without starting anything.
class FrameSteps : public ::testing::Test {
protected:
    void SetUp() override {
        auto [request_sender, request_receiver] = make_channel<ApiRequest>();
        auto [result_sender, result_receiver] = make_channel<ApiResult>();
        app_.api_requests = std::move(request_sender);
        app_.api_results = std::move(result_receiver);
        requests_ = std::move(request_receiver);
        results_ = std::move(result_sender);
        app_.server_address = "lobby:9001";
        app_.nickname = " 042917 ";
        app_.last_rooms_refresh = 1000;
    }

    std::vector<std::string> sent() {
        std::vector<std::string> kinds;
        while (auto request = requests_.try_receive()) {
            kinds.push_back(std::visit(
                [](const auto& r) -> std::string {
                    using Kind = std::decay_t<decltype(r)>;
                    if constexpr (std::is_same_v<Kind, request::ListRooms>) return "ListRooms";
                    if constexpr (std::is_same_v<Kind, request::CheckUpdate>) return "CheckUpdate";
                    if constexpr (std::is_same_v<Kind, request::ReportGameEnded>) return "ReportGameEnded " + r.room_id;
                    return "other";
                },
                *request));
        }
        return kinds;
    }

    LobbyApp app_;
    Receiver<ApiRequest> requests_;
    Sender<ApiResult> results_;
};

TEST_F(FrameSteps, RoomListLaunchesOnlyTheFirstStartingRoomThatListsThePlayer) {
    results_.send(result::RoomsLoaded{{room("a", "starting", {"other"}, 1), room("b", "waiting", {"042917"}),
                                       room("c", "starting", {"042917"}, 3), room("d", "starting", {"042917"}, 4)}});
    app_.error = "old";
    drain_api_results(app_, 5000);
    EXPECT_EQ(app_.rooms.size(), 4u);
    ASSERT_TRUE(app_.current_room.has_value());
    EXPECT_EQ(app_.current_room->id, "c");
    EXPECT_EQ(app_.blocked_game_id, 3u);
    EXPECT_EQ(app_.status, "房间列表已更新，共 4 个房间");
    EXPECT_FALSE(app_.error.has_value());
    EXPECT_TRUE(sent().empty());
}

TEST_F(FrameSteps, StartingRoomWithoutThePlayerChangesNothing) {
    results_.send(result::RoomsLoaded{{room("a", "starting", {"042917x"}, 1)}});
    drain_api_results(app_, 5000);
    EXPECT_FALSE(app_.current_room.has_value());
    EXPECT_FALSE(app_.blocked_game_id.has_value());
}

TEST_F(FrameSteps, RoomLoadedMakesTheRoomCurrentAndRefreshes) {
    app_.show_create_window = true;
    app_.rooms_request_pending = false;
    results_.send(result::RoomLoaded{room("r", "waiting", {"host", "042917"})});
    drain_api_results(app_, 7000);
    EXPECT_EQ(app_.status, "已进入房间：房间r");
    EXPECT_EQ(app_.selected_room_id, "r");
    EXPECT_EQ(app_.current_room->id, "r");
    EXPECT_FALSE(app_.show_create_window);
    EXPECT_TRUE(app_.rooms_request_pending);
    EXPECT_EQ(app_.last_rooms_refresh, 7000u);
    EXPECT_EQ(sent(), std::vector<std::string>{"ListRooms"});

    results_.send(result::RoomLoaded{room("r", "starting", {"host", "042917"}, 9)});
    drain_api_results(app_, 8000);
    EXPECT_EQ(app_.status, "房主已开始游戏，正在加载...");
    EXPECT_EQ(app_.blocked_game_id, 9u);
}

TEST_F(FrameSteps, AnswerToLeavingDoesNotPullThePlayerBack) {
    app_.status = "before";
    results_.send(result::RoomLoaded{room("r", "waiting", {"host"})});
    drain_api_results(app_, 7000);
    EXPECT_FALSE(app_.current_room.has_value());
    EXPECT_EQ(app_.status, "before");
    EXPECT_EQ(sent(), std::vector<std::string>{"ListRooms"});
}

TEST_F(FrameSteps, AlreadyLaunchedTicketOnlyChangesTheStatus) {
    app_.launched_game_id = 9;
    results_.send(result::RoomLoaded{room("r", "starting", {"042917"}, 9)});
    drain_api_results(app_, 7000);
    EXPECT_EQ(app_.status, "房主已开始游戏，正在加载...");
    EXPECT_FALSE(app_.blocked_game_id.has_value());
    EXPECT_FALSE(app_.launch_error.has_value());
}

TEST_F(FrameSteps, OtherResultsByKind) {
    app_.rooms_request_pending = true;
    app_.update_check_pending = true;
    app_.rooms = {room("x", "waiting", {})};
    app_.status = "s";
    results_.send(result::RequestFailed{"服务器地址为空"});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.error, "服务器地址为空");
    EXPECT_EQ(app_.status, "s");
    EXPECT_EQ(app_.rooms.size(), 1u);
    EXPECT_FALSE(app_.rooms_request_pending) << "any result clears it";
    EXPECT_TRUE(app_.update_check_pending);

    results_.send(result::UpdateCheckFailed{"坏了"});
    results_.send(result::RoomClosed{"房间已关闭"});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.update_error, "坏了");
    EXPECT_FALSE(app_.update_check_pending);
    EXPECT_EQ(app_.status, "房间已关闭");
    EXPECT_FALSE(app_.error.has_value());

    app_.update_check_pending = true;
    results_.send(result::UpdateChecked{UpdateResponse{"0.9.0", "u", std::string(64, 'a'), 0, "", ""}});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.status, "发现新版本 0.9.0");
    EXPECT_FALSE(app_.update_error.has_value());
    ASSERT_TRUE(app_.update_info.has_value());

    app_.status = "kept";
    results_.send(result::UpdateChecked{std::nullopt});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.status, "kept");
    EXPECT_FALSE(app_.update_info.has_value());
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
        app_.rooms_request_pending = step.pending_before;
        schedule_rooms_refresh(app_, step.now);
        EXPECT_EQ(sent().size(), step.sends ? 1u : 0u) << "at " << step.now;
        if (step.sends) {
            EXPECT_EQ(app_.last_rooms_refresh, step.now);
        }
    }
}

TEST_F(FrameSteps, UpdateCheckAtStartThenEvery1800Seconds) {
    schedule_update_check(app_, 100);
    EXPECT_EQ(sent(), std::vector<std::string>{"CheckUpdate"});
    EXPECT_TRUE(app_.update_check_pending);
    schedule_update_check(app_, 100 + 1800 * 1000);
    EXPECT_TRUE(sent().empty()) << "still pending";

    app_.update_check_pending = false;
    app_.update_error = "old";
    schedule_update_check(app_, 100 + 1799 * 1000 + 999);
    EXPECT_TRUE(sent().empty());
    schedule_update_check(app_, 100 + 1800 * 1000);
    EXPECT_EQ(sent(), std::vector<std::string>{"CheckUpdate"});
    EXPECT_FALSE(app_.update_error.has_value());
    EXPECT_EQ(app_.last_update_check, 100u + 1800 * 1000);
}

TEST_F(FrameSteps, CheckUpdateResultDoesNotStopTheRoomRefresh) {
    refresh_rooms(app_, 1000);
    results_.send(result::UpdateChecked{std::nullopt});
    drain_api_results(app_, 2000);
    schedule_rooms_refresh(app_, 3000);
    EXPECT_EQ(sent(), (std::vector<std::string>{"ListRooms", "ListRooms"}));
}

TEST_F(FrameSteps, GameExitIsReportedOnceForTheRecordedRoom) {
    auto [exit_sender, exit_receiver] = make_channel<GameExited>();
    app_.game_exit_signal = std::move(exit_receiver);
    app_.running_game_room_id = "r1";
    poll_game_exit(app_);
    EXPECT_TRUE(sent().empty());
    exit_sender.send(GameExited{});
    exit_sender.send(GameExited{});
    poll_game_exit(app_);
    poll_game_exit(app_);
    EXPECT_EQ(sent(), std::vector<std::string>{"ReportGameEnded r1"});
    EXPECT_FALSE(app_.game_exit_signal.has_value());
    EXPECT_FALSE(app_.running_game_room_id.has_value());
}

TEST_F(FrameSteps, RuntimeIsLookedForWhileMissing) {
    test::TempDir game;
    app_.game_path = game.path();
    recheck_runtime(app_);
    EXPECT_FALSE(app_.runtime_ready);
    for (const char* name : {"Syringe.exe", "gamemd-spawn.exe", "Ares.dll", "CnCNet-Spawner.dll", "Phobos.dll"}) {
        ASSERT_TRUE(platform::write_file(game / name, "").ok());
    }
    recheck_runtime(app_);
    EXPECT_TRUE(app_.runtime_ready);
}

TEST(CreateLobbyApp, FirstStartWritesSettingsAndQueuesOneRoomList) {
    test::TempDir temp;
    const std::string settings_file = temp / "vantorel.settings.json";
    LobbyApp app = create_lobby_app(settings_file, 4242);
    EXPECT_EQ(app.nickname.size(), 6u);
    EXPECT_EQ(settings::load_settings_from(settings_file).nickname, app.nickname);
    EXPECT_EQ(app.status, "正在连接服务器...");
    EXPECT_FALSE(app.rooms_request_pending);
    EXPECT_EQ(app.last_rooms_refresh, 4242u);
    EXPECT_EQ(app.runtime_progress->read_progress().message, "准备下载");
    EXPECT_EQ(app.update_progress->read_progress().message, "准备检查更新");
    EXPECT_EQ(app.form_max_players, 4u);
    // The first list goes to the default server, which may or may not answer here.
}

}  // namespace
}  // namespace vantorel::app
