#include "launcher/game_launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/client_version.h"
#include "launcher/spawn_files.h"
#include "platform/files.h"
#include "support/fake_syringe.h"
#include "support/helpers.h"
#include "support/tickets.h"

namespace vantorel::launcher {
namespace {

using protocol::StartPayload;
using protocol::StartPlayer;

StartPayload ticket(std::uint64_t game_id) { return test::example_ticket(game_id); }

TEST(LaunchLog, LinesNameTheTicket) {
    EXPECT_EQ(launch_ok_log_line(ticket(9001)), "launch ok: version=" + std::string(client_version) +
                                                    " game_id=9001 map=2_snow_valley.map tunnel=203.0.113.7:50000");
    EXPECT_EQ(launch_failed_log_line(ticket(42), "缺少 ra2.mix"),
              "launch failed: version=" + std::string(client_version) + " game_id=42 error=缺少 ra2.mix");
}

TEST(LaunchLog, AppendsOneStampedLinePerAttempt) {
    test::TempDir folder;
    const std::string log = folder / "vantorel-launch.log";
    append_launch_log(log, "first");
    append_launch_log(log, "second 第二");
    const Result<std::string> text = platform::read_file(log);
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(std::regex_match(*text, std::regex(R"(\[\d+\] first\n\[\d+\] second 第二\n)"))) << *text;

    // A log that cannot be written is given up without a word.
    append_launch_log(platform::join_path(folder / "missing", "vantorel-launch.log"), "lost");
    EXPECT_FALSE(platform::path_info(folder / "missing").exists);
}

// A game folder with the runtime and a stand-in Syringe.exe.
class StartGame : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::make_startable_game_folder(game_.path())); }
    void TearDown() override { (void)test::end_syringes(game_.path()); }

    test::TempDir game_;
};

TEST_F(StartGame, WritesTheSpawnFilesAndStartsSyringeInTheFolder) {
    // The path as typed in the settings: quoted and padded.
    Result<platform::ChildProcess> game = run_game(" \"" + game_.path() + "\" ", ticket(9001), "B");
    ASSERT_TRUE(game.ok()) << game.error();
    EXPECT_EQ(test::wait_for_syringe_calls(game_.path(), 1),
              std::vector<std::string>{test::syringe_call(game_.path(), syringe_args)});
    EXPECT_EQ(*platform::read_file(game_ / "spawn.ini"), build_spawn_ini(ticket(9001), "B"));

    // The process given back is the game: it ends when the stand-in does.
    ASSERT_TRUE(test::end_syringes(game_.path()));
    const Result<int> exit = game->wait();
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(*exit, 0);
}

TEST_F(StartGame, EveryStepFailureHasItsText) {
    struct Case {
        const char* label;
        std::string game_path;
        std::string player;
        std::function<void()> arrange;
        std::string text;
        bool prefix_only = false;
    };
    const std::string game = game_.path();
    const Case cases[] = {
        {"no folder", "  ", "B", [] {}, "请先在设置中填写 CnCNet YR 游戏目录"},
        {"folder missing", game_ / "missing", "B", [] {}, "游戏目录不存在: " + (game_ / "missing")},
        {"game file missing", game, "B", [&] { (void)platform::remove_file(game_ / "ra2.mix"); },
         "当前目录不是有效的尤里的复仇目录，缺少 ra2.mix"},
        {"runtime file missing", game, "B", [&] { (void)platform::remove_file(game_ / "Phobos.dll"); },
         "游戏目录缺少 Phobos.dll，请先安装/导入 CnCNet YR 运行库"},
        {"player not in the ticket", game, "b", [] {}, "当前玩家不在开局票据中"},
        {"Syringe.exe a folder",  // passes no check: a folder is no file
         game, "B",
         [&] {
             (void)platform::remove_file(game_ / "Syringe.exe");
             ASSERT_TRUE(platform::create_directories(game_ / "Syringe.exe").ok());
         },
         "游戏目录缺少 Syringe.exe", true},
        {"Syringe.exe no program", game, "B",
         [&] {
             std::filesystem::remove(test::fs_path(game_ / "Syringe.exe"));
             ASSERT_TRUE(platform::write_file(game_ / "Syringe.exe", "not a program").ok());
         },
         "启动 Syringe.exe 失败: ", true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(test::make_startable_game_folder(game));
        c.arrange();
        const Result<platform::ChildProcess> started = run_game(c.game_path, ticket(7), c.player);
        ASSERT_FALSE(started.ok()) << c.label;
        if (c.prefix_only) {
            EXPECT_TRUE(started.error().starts_with(c.text)) << c.label << ": " << started.error();
        } else {
            EXPECT_EQ(started.error(), c.text) << c.label;
        }
    }
    EXPECT_TRUE(test::syringe_calls(game).empty());
}

}  // namespace
}  // namespace vantorel::launcher
