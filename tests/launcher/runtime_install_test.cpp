#include "launcher/runtime_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/background_task.h"
#include "launcher/game_folder.h"
#include "support/fake_powershell.h"
#include "support/game_folders.h"
#include "support/script_pieces.h"

namespace vantorel::launcher {
namespace {

using test::Behaviour;
using test::eventually;
using test::split_script;

// Values a script must carry unchanged: each holds quotes of both kinds.
const std::string url = "https://h/Tom's ‘x’.exe";
const std::string digest = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string folder = "D:\\Tom's ‘Games’\\YR";

std::vector<std::string> stage_lines() {
    std::vector<std::string> lines;
    for (const StageLine& stage : runtime_install_stages) lines.emplace_back(stage.line);
    return lines;
}

TEST(RuntimeInstallScript, EachValueLandsWhereItIsUsed) {
    const std::vector<test::ScriptPiece> pieces = split_script(build_runtime_install_script(url, digest, folder));
    EXPECT_EQ(test::literals_after(pieces, ".GetAsync("), std::vector<std::string>{url});
    EXPECT_EQ(test::literals_after(pieces, "$hash -ne "), std::vector<std::string>{digest});
    // The installer gets the folder as its one directory switch; the files are looked for there.
    EXPECT_EQ(test::literal_list_after(pieces, "-ArgumentList "),
              (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/DIR=\"" + folder + "\""}));
    EXPECT_EQ(test::literals_after(pieces, "(Join-Path "), std::vector<std::string>{folder});
    // Nowhere else.
    EXPECT_EQ(test::literals_holding(pieces, url), 1u);
    EXPECT_EQ(test::literals_holding(pieces, digest), 1u);
    EXPECT_EQ(test::literals_holding(pieces, folder), 2u);
}

TEST(RuntimeInstallScript, WaitsForTheRuntimeFilesTheClientChecks) {
    const auto required =
        test::literal_list_after(split_script(build_runtime_install_script(url, digest, folder)), "$required=@(");
    ASSERT_TRUE(required.has_value());
    EXPECT_EQ(*required, std::vector<std::string>(runtime_files.begin(), runtime_files.end()));
}

TEST(RuntimeInstallScript, EveryPathIsTakenLiterally) {
    const std::string script = build_runtime_install_script(url, digest, folder);
    EXPECT_EQ(test::paths_not_taken_literally(script), std::vector<std::string>{});
}

// Besides the download's progress, the script writes exactly the stage lines
// the client reads, in the order of the table.
TEST(RuntimeInstallScript, WritesTheStageLinesOfTheTable) {
    std::vector<std::string> written =
        test::written_lines(split_script(build_runtime_install_script(url, digest, folder)));
    std::erase_if(written, [](const std::string& line) { return line.starts_with("PROGRESS "); });
    EXPECT_EQ(written, stage_lines());
}

TEST(RuntimeInstallScript, HostileValuesStayInsideTheirLiterals) {
    const std::string marker = "VALUE";
    const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> builders = {
        {"url", [](const std::string& v) { return build_runtime_install_script(v, digest, folder); }},
        {"digest", [](const std::string& v) { return build_runtime_install_script(url, v, folder); }},
        {"folder", [](const std::string& v) { return build_runtime_install_script(url, digest, v); }},
    };
    for (const auto& [label, build] : builders) {
        for (const std::string& value : test::hostile_values()) {
            EXPECT_EQ(split_script(build(value)), test::expected_pieces(build, marker, value))
                << label << ": " << value;
        }
    }
}

TEST(RuntimeInstallScript, DownloadsFromTheConfiguredHost) {
    EXPECT_EQ(runtime_installer_url(),
              "https://" + std::string(build_config::runtime_download_host) + "/downloads/CnCNet5_YR_Installer.exe");
    EXPECT_EQ(runtime_installer_sha256.size(), 64u);
}

// A game folder without the runtime and the stand-in powershell.exe first on PATH.
class RuntimeInstall : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.ready());
        ASSERT_TRUE(test::make_game_folder(game_.path()));
    }

    test::FakePowershell fake_;
    test::TempDir game_;
};

TEST_F(RuntimeInstall, ProgressFollowsTheStagesToTheEnd) {
    struct Stage {
        std::uint8_t percent;
        std::string message;
        std::string gate;
    };
    const Stage stages[] = {
        {0, "准备下载 CnCNet YR 运行库", "go0"},
        {25, "下载中 25.0%", "go1"},
        {100, "下载中 100.0%", "go2"},
        {95, "校验安装包", "go3"},
        {97, "校验完成", "go4"},
        {98, "正在安装运行库", "go5"},
        {99, "正在检测运行库", "go6"},
    };
    Behaviour behaviour;
    behaviour.wait_for(fake_.gate("go0"))
        .out("PROGRESS 1048576 4194304\n")
        .wait_for(fake_.gate("go1"))
        .out("PROGRESS 2097152 \nPROGRESS 3145728 0\nPROGRESS 4194304 4194304\r\n")
        .wait_for(fake_.gate("go2"))
        .out("HASHING\r\n")
        .wait_for(fake_.gate("go3"))
        .out("HASH_OK\n")
        .wait_for(fake_.gate("go4"))
        .out("INSTALLING\n")
        .wait_for(fake_.gate("go5"));
    test::installs_runtime(behaviour, game_.path()).out("INSTALLED\n").wait_for(fake_.gate("go6")).exit(0);
    fake_.set_task(behaviour);
    fake_.expect_task_script(
        build_runtime_install_script(runtime_installer_url(), runtime_installer_sha256, game_.path()));

    BackgroundTask<Status> install;
    ASSERT_TRUE(install
                    .start([folder = game_.path(), run = fake_.runner()](TaskProgress& progress) {
                        return install_runtime(folder, progress, run);
                    })
                    .ok());
    for (const Stage& stage : stages) {
        ASSERT_TRUE(eventually([&] {
            const ProgressSnapshot now = install.progress();
            return now.percent == stage.percent && now.message == stage.message;
        })) << stage.message;
        EXPECT_FALSE(install.take_outcome().has_value()) << stage.message;
        fake_.release(stage.gate);
    }
    std::optional<Status> outcome;
    ASSERT_TRUE(eventually([&] { return (outcome = install.take_outcome()).has_value(); }));
    EXPECT_TRUE(outcome->ok()) << outcome->error();
    EXPECT_EQ(install.progress().percent, 100);
    EXPECT_EQ(install.progress().message, "运行库安装完成");
    EXPECT_EQ(fake_.calls().size(), 1u);
}

TEST_F(RuntimeInstall, EveryFailureHasItsText) {
    test::TempDir not_a_game;
    const std::string game = game_.path();
    struct Case {
        const char* label;
        std::string folder;
        Behaviour script;
        std::string text;
        bool starts_powershell = true;
    };
    std::vector<Case> cases = {
        {"folder text empty", " \"\" ", Behaviour(), "请先在设置中填写 CnCNet YR 游戏目录", false},
        {"folder missing", not_a_game / "gone", Behaviour(), "游戏目录不存在: " + (not_a_game / "gone"), false},
        {"folder without the game", not_a_game.path() + "\r\n", Behaviour(),
         "当前目录不是有效的尤里的复仇目录，缺少 gamemd.exe", false},
        {"script failed", game, Behaviour().err("运行库安装包校验失败\r\n所在位置 行:1 字符: 1\r\n  \r\n").exit(1),
         "CnCNet YR 运行库安装未完成: 运行库安装包校验失败\n所在位置 行:1 字符: 1"},
        {"script failed silently", game, Behaviour().err(" \r\n\t\n").exit(3), "CnCNet YR 运行库安装未完成"},
        {"script succeeded without Phobos.dll", game,
         Behaviour()
             .touch(game_ / "Syringe.exe")
             .touch(game_ / "gamemd-spawn.exe")
             .touch(game_ / "Ares.dll")
             .touch(game_ / "CnCNet-Spawner.dll")
             .exit(0),
         "游戏目录缺少 Phobos.dll，请先安装/导入 CnCNet YR 运行库"},
    };
#ifndef _WIN32
    // Windows allows neither in a folder name; elsewhere such a folder can
    // hold the game, and must still never reach the script.
    test::TempDir odd;
    for (const std::string name : {"a\"b", "a\r\nb", "a\tb"}) {
        ASSERT_TRUE(test::make_game_folder(odd / name));
        cases.push_back({"folder the installer cannot take", odd / name, Behaviour(),
                         "游戏目录路径包含安装程序无法接受的字符", false});
    }
#endif
    std::size_t expected_calls = 0;
    for (const Case& c : cases) {
        fake_.set_task(c.script);
        TaskProgress progress(0, "");
        const Status outcome = install_runtime(c.folder, progress, fake_.runner());
        ASSERT_FALSE(outcome.ok()) << c.label;
        EXPECT_EQ(outcome.error(), c.text) << c.label;
        if (c.starts_powershell) ++expected_calls;
        EXPECT_EQ(fake_.calls().size(), expected_calls) << c.label;
    }

    fake_.hide();
    TaskProgress progress(0, "");
    const Status outcome = install_runtime(game, progress, fake_.runner());
    ASSERT_FALSE(outcome.ok());
    EXPECT_TRUE(outcome.error().starts_with("调用运行库安装程序失败: ")) << outcome.error();
}

// A download that stops sending is ended; once it is over, the script may
// be quiet for as long as the installer takes.
TEST_F(RuntimeInstall, OnlyAStalledDownloadIsEnded) {
    fake_.set_task(Behaviour().out("PROGRESS 1 10\n").wait_for(fake_.gate("never")).exit(0));
    TaskProgress stalled(0, "");
    // Long enough for a program to start under Wine.
    constexpr std::chrono::milliseconds limit(1000);
    const Status outcome = install_runtime(game_.path(), stalled, fake_.runner(), limit);
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "运行库下载 1 秒没有任何进展，已中止");

    Behaviour quiet;
    quiet.out("PROGRESS 10 10\nHASHING\n").wait_for(fake_.gate("installed"));
    test::installs_runtime(quiet, game_.path()).out("INSTALLED\n").exit(0);
    fake_.set_task(quiet);
    std::thread installer([this, quiet_for = 3 * limit] {
        std::this_thread::sleep_for(quiet_for);
        fake_.release("installed");
    });
    TaskProgress installing(0, "");
    const Status installed = install_runtime(game_.path(), installing, fake_.runner(), limit);
    installer.join();
    EXPECT_TRUE(installed.ok()) << installed.error();
}

// "[" and "]" are wildcards to Test-Path: the folder must be taken literally.
TEST_F(RuntimeInstall, FolderWithBracketsIsTakenLiterally) {
    test::TempDir parent;
    const std::string folder = parent / "RA2 [YR]";
    ASSERT_TRUE(test::make_game_folder(folder));
    Behaviour behaviour;
    test::installs_runtime(behaviour, folder).out("INSTALLED\n").exit(0);
    fake_.set_task(behaviour);
    TaskProgress progress(0, "");
    const Status outcome = install_runtime(folder, progress, fake_.runner());
    EXPECT_TRUE(outcome.ok()) << outcome.error();
    const std::string script = build_runtime_install_script("https://h/i.exe", std::string(64, 'a'), folder);
    EXPECT_NE(script.find("Test-Path -LiteralPath (Join-Path '" + platform::quote_powershell_literal(folder) + "'"),
              std::string::npos);
    EXPECT_EQ(script.find("Test-Path (Join-Path"), std::string::npos);
}

}  // namespace
}  // namespace vantorel::launcher
