#include "launcher/game_launch.h"
#include "launcher/spawn_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <filesystem>
#include <regex>
#include <thread>

#include "app/update_steps.h"
#include "common/client_version.h"
#include "platform/files.h"
#include "support/helpers.h"

namespace vantorel::launcher {
namespace {

using api::Room;
using api::StartPayload;
using api::StartPlayer;

// The client's version as a regular expression that matches only it.
std::string version_pattern() {
    return std::regex_replace(std::string(client_version), std::regex(R"(\.)"), R"(\.)");
}

Room starting_room(const std::string& id, std::uint64_t game_id) {
    Room room;
    room.id = id;
    room.state = "starting";
    room.start_payload = StartPayload{game_id, "203.0.113.7", 50000, 123456, "冰天雪地", "2_snow_valley.map",
                                      {StartPlayer{"A", 1, 0, 2, true}, StartPlayer{"B", 2, 6, 5, false}}};
    return room;
}

// A game folder with the game's files and a stand-in Syringe.exe that
// records each start and exits when told to; the application state of
// player B pointed at it, with its requests caught.
class GameLaunch : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"gamemd.exe", "ra2.mix", "ra2md.mix", "binkw32.dll", "gamemd-spawn.exe", "Ares.dll",
                                 "CnCNet-Spawner.dll", "Phobos.dll"}) {
            ASSERT_TRUE(platform::write_file(game_ / name, "").ok());
        }
        const auto syringe = test::fs_path(game_ / "Syringe.exe");
        std::filesystem::copy_file(test::fs_path(test::helper_program("fake_syringe")), syringe);
        std::filesystem::permissions(syringe, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);

        auto [sender, receiver] = make_channel<api::ApiRequest>();
        app_.api_requests = std::move(sender);
        requests_ = std::move(receiver);
        app_.server_address = "127.0.0.1:9001";
        app_.nickname = " B ";
        app_.game_path = "\"" + game_.path() + "\"";
        app_.runtime_ready = true;
        log_before_ = log_text();
    }
    void TearDown() override {
        // Let every stand-in still waiting end.
        (void)platform::write_file(game_ / "syringe-exit", "");
    }

    static std::string log_text() {
        const Result<std::string> text = platform::read_file(launch_log_path());
        return text ? *text : "";
    }
    std::string new_log_lines() const { return log_text().substr(log_before_.size()); }

    std::vector<std::string> syringe_calls() const {
        const auto calls = platform::read_file(game_ / "syringe-calls.txt");
        std::vector<std::string> lines;
        if (!calls) return lines;
        std::size_t start = 0;
        while (start < calls->size()) {
            const std::size_t end = calls->find('\n', start);
            lines.push_back(calls->substr(start, end - start));
            start = end + 1;
        }
        return lines;
    }

    // Waits until the stand-in has written `count` calls.
    void wait_for_calls(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (syringe_calls().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(syringe_calls().size(), count);
    }

    // Runs the frame step until a request arrives (or 20 seconds pass).
    std::optional<api::ApiRequest> next_report() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            app::poll_game_exit(app_);
            if (auto request = requests_.try_receive()) return request;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    test::TempDir game_;
    app::LobbyApp app_;
    Receiver<api::ApiRequest> requests_;
    std::string log_before_;
};

TEST_F(GameLaunch, StartsOncePerTicketAndReportsTheEndOnce) {
    const Room room = starting_room("r1", 9001);
    launch_game(app_, room);
    ASSERT_FALSE(app_.launch_error.has_value()) << *app_.launch_error;
    EXPECT_EQ(app_.launched_game_id, 9001u);
    EXPECT_EQ(app_.running_game_room_id, "r1");
    EXPECT_EQ(app_.status, "游戏已启动，地图：冰天雪地");
    EXPECT_TRUE(app_.game_exit_signal.has_value());

    launch_game(app_, room);  // the next room refresh repeats the ticket
    wait_for_calls(1);
    std::string expected = test::to_hex(game_.path());
    for (const std::string_view argument : SYRINGE_ARGS) expected += " " + test::to_hex(argument);
    EXPECT_EQ(syringe_calls()[0], expected);
    EXPECT_EQ(*platform::read_file(game_ / "spawn.ini"), build_spawn_ini(*room.start_payload, "B"));

    EXPECT_TRUE(std::regex_match(new_log_lines(),
                                 std::regex(R"(\[\d+\] launch ok: version=)" + version_pattern() +
                                            R"( game_id=9001 map=2_snow_valley\.map tunnel=203\.0\.113\.7:50000\n)")))
        << new_log_lines();

    app_.current_room.reset();  // the player may have left the room meanwhile
    ASSERT_TRUE(platform::write_file(game_ / "syringe-exit", "").ok());
    const auto report = next_report();
    ASSERT_TRUE(report.has_value());
    const auto* ended = std::get_if<api::request::ReportGameEnded>(&*report);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->room_id, "r1");
    EXPECT_EQ(ended->player, " B ");
    EXPECT_EQ(ended->server, "127.0.0.1:9001");
    EXPECT_FALSE(app_.game_exit_signal.has_value());
    EXPECT_FALSE(app_.running_game_room_id.has_value());

    app::poll_game_exit(app_);
    launch_game(app_, room);
    EXPECT_FALSE(requests_.try_receive().has_value());
    EXPECT_EQ(syringe_calls().size(), 1u);
}

TEST_F(GameLaunch, MissingRuntimeHoldsTheTicketBackWithoutALogLine) {
    app_.runtime_ready = false;
    app_.status = "之前的状态";
    launch_game(app_, starting_room("r1", 7));
    EXPECT_EQ(app_.launch_error, std::string(runtime_missing_text));
    EXPECT_EQ(app_.blocked_game_id, 7u);
    EXPECT_EQ(app_.status, "之前的状态");
    EXPECT_EQ(new_log_lines(), "");
    EXPECT_FALSE(platform::path_info(game_ / "spawn.ini").exists);
}

TEST_F(GameLaunch, FailedCheckIsLoggedShownAndNotRetried) {
    ASSERT_TRUE(platform::remove_file(game_ / "ra2.mix").ok());
    app_.error = "old";
    launch_game(app_, starting_room("r1", 42));
    const std::string reason = "当前目录不是有效的尤里的复仇目录，缺少 ra2.mix";
    EXPECT_EQ(app_.launch_error, reason + "\n日志文件: " + launch_log_path());
    EXPECT_EQ(app_.blocked_game_id, 42u);
    EXPECT_EQ(app_.status, "启动游戏失败");
    EXPECT_FALSE(app_.error.has_value());
    EXPECT_TRUE(std::regex_match(new_log_lines(), std::regex(R"(\[\d+\] launch failed: version=)" + version_pattern() +
                                                             " game_id=42 error=" + reason + "\n")))
        << new_log_lines();

    launch_game(app_, starting_room("r1", 42));
    const std::string lines = new_log_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
}

TEST_F(GameLaunch, EveryStepFailureHasItsText) {
    struct Case {
        std::function<void()> arrange;
        std::string reason;
    };
    const Case cases[] = {
        {[this] { app_.game_path = "  "; }, "请先在设置中填写 CnCNet YR 游戏目录"},
        {[this] { app_.game_path = game_ / "missing"; }, "游戏目录不存在: " + (game_ / "missing")},
        {[this] { (void)platform::remove_file(game_ / "Phobos.dll"); },
         "游戏目录缺少 Phobos.dll，请先安装/导入 CnCNet YR 运行库"},
        {[this] { app_.nickname = "b"; }, "当前玩家不在开局票据中"},
    };
    std::uint64_t game_id = 100;
    for (const Case& c : cases) {
        app_.game_path = game_.path();
        app_.nickname = "B";
        ASSERT_TRUE(platform::write_file(game_ / "Phobos.dll", "").ok());
        c.arrange();
        launch_game(app_, starting_room("r1", ++game_id));
        EXPECT_EQ(app_.launch_error, c.reason + "\n日志文件: " + launch_log_path());
        EXPECT_EQ(app_.blocked_game_id, game_id);
    }
    EXPECT_TRUE(syringe_calls().empty());
}

TEST_F(GameLaunch, SyringeThatCannotStart) {
    ASSERT_TRUE(platform::remove_file(game_ / "Syringe.exe").ok());
    ASSERT_TRUE(platform::create_directories(game_ / "Syringe.exe").ok());  // passes nothing: a folder is no file
    launch_game(app_, starting_room("r1", 5));
    ASSERT_TRUE(app_.launch_error.has_value());
    EXPECT_TRUE(app_.launch_error->starts_with("游戏目录缺少 Syringe.exe")) << *app_.launch_error;

    // A file that is no program at all.
    std::filesystem::remove(test::fs_path(game_ / "Syringe.exe"));
    ASSERT_TRUE(platform::write_file(game_ / "Syringe.exe", "not a program").ok());
    launch_game(app_, starting_room("r1", 6));
    ASSERT_TRUE(app_.launch_error.has_value());
    EXPECT_TRUE(app_.launch_error->starts_with("启动 Syringe.exe 失败: ")) << *app_.launch_error;
    EXPECT_EQ(app_.blocked_game_id, 6u);
}

TEST_F(GameLaunch, NewTicketWhileAGameRunsStartsAgainAndOnlyTheNewerEndIsReported) {
    launch_game(app_, starting_room("r1", 1));
    launch_game(app_, starting_room("r2", 2));
    wait_for_calls(2);
    EXPECT_EQ(app_.launched_game_id, 2u);
    EXPECT_EQ(app_.running_game_room_id, "r2");

    ASSERT_TRUE(platform::write_file(game_ / "syringe-exit", "").ok());
    const auto report = next_report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(std::get<api::request::ReportGameEnded>(*report).room_id, "r2");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    app::poll_game_exit(app_);
    EXPECT_FALSE(requests_.try_receive().has_value());
}

}  // namespace
}  // namespace vantorel::launcher
