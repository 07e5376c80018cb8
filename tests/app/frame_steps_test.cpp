#include "app/frame_steps.h"

#include <gtest/gtest.h>

#include <future>

#include "app/actions.h"
#include "app/lobby_app_setup.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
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
        auto [result_sender, result_receiver] = make_channel<ApiResult>();
        app_.api.results = std::move(result_receiver);
        results_ = std::move(result_sender);
        app_.lobby.nickname = " 042917 ";
        app_.lobby.last_rooms_refresh = 1000;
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

TEST_F(FrameSteps, RoomListLaunchesOnlyTheFirstStartingRoomThatListsThePlayer) {
    results_.send(result::RoomsLoaded{{room("a", "starting", {"other"}, 1), room("b", "waiting", {"042917"}),
                                       room("c", "starting", {"042917"}, 3), room("d", "starting", {"042917"}, 4)}});
    app_.error = "old";
    drain_api_results(app_, 5000);
    EXPECT_EQ(app_.lobby.rooms.size(), 4u);
    ASSERT_TRUE(app_.lobby.current_room.has_value());
    EXPECT_EQ(app_.lobby.current_room->id, "c");
    EXPECT_EQ(app_.launch.blocked_game_id, 3u);
    EXPECT_EQ(app_.status, "房间列表已更新，共 4 个房间");
    EXPECT_FALSE(app_.error.has_value());
    EXPECT_TRUE(sent().empty());
}

TEST_F(FrameSteps, StartingRoomWithoutThePlayerChangesNothing) {
    results_.send(result::RoomsLoaded{{room("a", "starting", {"042917x"}, 1)}});
    drain_api_results(app_, 5000);
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    EXPECT_FALSE(app_.launch.blocked_game_id.has_value());
}

TEST_F(FrameSteps, RoomLoadedMakesTheRoomCurrentAndRefreshes) {
    app_.windows.create_room = true;
    app_.lobby.rooms_request_pending = false;
    results_.send(result::RoomLoaded{room("r", "waiting", {"host", "042917"})});
    drain_api_results(app_, 7000);
    EXPECT_EQ(app_.status, "已进入房间：房间r");
    EXPECT_EQ(app_.lobby.selected_room_id, "r");
    EXPECT_EQ(app_.lobby.current_room->id, "r");
    EXPECT_FALSE(app_.windows.create_room);
    EXPECT_TRUE(app_.lobby.rooms_request_pending);
    EXPECT_EQ(app_.lobby.last_rooms_refresh, 7000u);
    EXPECT_EQ(sent(), std::vector<std::string>{"ListRooms"});

    results_.send(result::RoomLoaded{room("r", "starting", {"host", "042917"}, 9)});
    drain_api_results(app_, 8000);
    EXPECT_EQ(app_.status, "房主已开始游戏，正在加载...");
    EXPECT_EQ(app_.launch.blocked_game_id, 9u);
}

TEST_F(FrameSteps, AnswerToLeavingDoesNotPullThePlayerBack) {
    app_.status = "before";
    results_.send(result::RoomLoaded{room("r", "waiting", {"host"})});
    drain_api_results(app_, 7000);
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    EXPECT_EQ(app_.status, "before");
    EXPECT_EQ(sent(), std::vector<std::string>{"ListRooms"});
}

TEST_F(FrameSteps, AlreadyLaunchedTicketOnlyChangesTheStatus) {
    app_.launch.launched_game_id = 9;
    results_.send(result::RoomLoaded{room("r", "starting", {"042917"}, 9)});
    drain_api_results(app_, 7000);
    EXPECT_EQ(app_.status, "房主已开始游戏，正在加载...");
    EXPECT_FALSE(app_.launch.blocked_game_id.has_value());
    EXPECT_FALSE(app_.launch.error.has_value());
}

TEST_F(FrameSteps, OtherResultsByKind) {
    app_.lobby.rooms_request_pending = true;
    app_.update.check_pending = true;
    app_.lobby.rooms = {room("x", "waiting", {})};
    app_.status = "s";
    results_.send(result::RequestFailed{"服务器地址为空"});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.error, "服务器地址为空");
    EXPECT_EQ(app_.status, "s");
    EXPECT_EQ(app_.lobby.rooms.size(), 1u);
    EXPECT_FALSE(app_.lobby.rooms_request_pending) << "any result clears it";
    EXPECT_TRUE(app_.update.check_pending);

    results_.send(result::UpdateCheckFailed{"坏了"});
    results_.send(result::RoomClosed{"房间已关闭"});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.update.error, "坏了");
    EXPECT_FALSE(app_.update.check_pending);
    EXPECT_EQ(app_.status, "房间已关闭");
    EXPECT_FALSE(app_.error.has_value());

    app_.update.check_pending = true;
    results_.send(result::UpdateChecked{UpdateResponse{"0.9.0", "u", std::string(64, 'a'), 0, "", "", ""}});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.status, "发现新版本 0.9.0");
    EXPECT_FALSE(app_.update.error.has_value());
    ASSERT_TRUE(app_.update.info.has_value());

    app_.status = "kept";
    results_.send(result::UpdateChecked{std::nullopt});
    drain_api_results(app_, 0);
    EXPECT_EQ(app_.status, "kept");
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
    app_.launch.running_game_room_id = "r1";
    poll_game_watch(app_);
    EXPECT_TRUE(sent().empty());
    end.set_value();
    ASSERT_TRUE(test::eventually([&] {
        poll_game_watch(app_);
        return !app_.tasks.game_watch.running();
    }));
    poll_game_watch(app_);
    EXPECT_EQ(sent(), std::vector<std::string>{"ReportGameEnded r1"});
    EXPECT_FALSE(app_.launch.running_game_room_id.has_value());
}

TEST_F(FrameSteps, RuntimeIsLookedForWhileMissing) {
    test::TempDir game;
    app_.launch.game_path = game.path();
    recheck_runtime(app_);
    EXPECT_FALSE(app_.launch.runtime_ready);
    ASSERT_TRUE(test::put_files(game.path(), launcher::RUNTIME_FILES));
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
    EXPECT_EQ(app.status, "正在连接服务器...");
    EXPECT_FALSE(app.lobby.rooms_request_pending);
    EXPECT_EQ(app.lobby.last_rooms_refresh, 4242u);
    EXPECT_FALSE(app.tasks.runtime_install.running());
    EXPECT_FALSE(app.tasks.update_install.running());
    EXPECT_EQ(app.create_form.max_players, 4u);
    // The first list goes to the default server, which may or may not answer here.
}

}  // namespace
}  // namespace vantorel::app
