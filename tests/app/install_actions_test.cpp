// The runtime and update installs as the player starts them: the background
// task, its progress on screen and its outcome applied to the state.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/actions.h"
#include "app/frame_steps.h"
#include "app/game_start.h"
#include "launcher/folder_picker.h"
#include "launcher/runtime_install.h"
#include "settings/settings_store.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
#include "support/fake_syringe.h"
#include "support/script_pieces.h"
#include "support/tickets.h"
#include "update/update_install.h"

namespace vantorel::app {
namespace {

using test::Behaviour;
using test::eventually;

// Both fields come from one snapshot, so a match means this percent and this message were shown
// together, not one after the other.
bool progress_is(const ProgressSnapshot& snapshot, std::uint8_t percent, const std::string& message) {
    return snapshot.percent == percent && snapshot.message == message;
}

// The stand-in powershell.exe as the table's PowerShell, a game folder without the
// runtime, and player B's application state pointed at it.
class RuntimeInstallAction : public ::testing::Test {
protected:
    // The folder has to count as valid before a test begins: with a valid folder
    // start_runtime_install goes straight to the script, with an invalid one it opens the folder
    // dialog first. Tests that want the dialog therefore clear the path themselves.
    void SetUp() override {
        ASSERT_TRUE(fake_.ready());
        ASSERT_TRUE(test::make_game_folder(game_.path()));
        app().outside.run_powershell = fake_.runner();
        app().lobby.nickname = "B";
        set_game_path(app(), game_.path());
        ASSERT_TRUE(app().launch.game_folder_valid);
    }
    void TearDown() override { (void)test::end_syringes(game_.path()); }

    LobbyApp& app() { return caught_.app; }
    ProgressSnapshot progress() { return app().tasks.runtime_install.progress(); }
    // Read back from disk on each call, so expectations on it check what was really written and
    // not what the state holds in memory.
    settings::ClientSettings saved() { return settings::load_settings_from(app().paths.settings_file); }

    // Runs the frame steps of the folder dialog and the install until both have ended.
    void finish() {
        // The dialog is polled before the install because taking a chosen folder can start the
        // install. Both must be idle in the same pass: waiting for the install alone would end at
        // once while the dialog is still open. A failed ASSERT in here leaves only this helper,
        // and the calling test goes on.
        ASSERT_TRUE(eventually([this] {
            poll_folder_pick(app());
            poll_runtime_install(app());
            return !app().tasks.folder_pick.running() && !app().tasks.runtime_install.running();
        }));
    }

    test::FakePowershell fake_;
    test::CaughtApp caught_;
    test::TempDir game_;
};

TEST_F(RuntimeInstallAction, ProgressShowsWhileItRunsAndSuccessIsSaved) {
    Behaviour behaviour;
    // The gate holds the script after its first line, so the test can look at the running state
    // without racing its end. One part of four gives the 25.0% expected below.
    behaviour.out("PROGRESS 1 4\n").wait_for(fake_.gate("go"));
    // installs_runtime adds its steps to the behaviour passed in and returns that same object, so
    // the chained output and exit code are part of what set_task receives.
    test::installs_runtime(behaviour, game_.path()).out("INSTALLED\n").exit(0);
    fake_.set_task(behaviour);
    // The expected script is built from the installer's own URL and hash and this test's folder,
    // so a task started with any other argument would not match.
    fake_.expect_task_script(launcher::build_runtime_install_script(launcher::runtime_installer_url(),
                                                                    launcher::runtime_installer_sha256, game_.path()));

    start_runtime_install(app());
    EXPECT_EQ(app().lines.status(), "正在下载 CnCNet YR 运行库...");
    ASSERT_TRUE(app().tasks.runtime_install.running());
    EXPECT_EQ(progress().percent, 0);
    ASSERT_TRUE(eventually([this] { return progress_is(progress(), 25, "下载中 25.0%"); }));
    // A frame step during the install must neither take an outcome nor touch the status line.
    poll_runtime_install(app());
    EXPECT_TRUE(app().tasks.runtime_install.running());
    EXPECT_EQ(app().lines.status(), "正在下载 CnCNet YR 运行库...");

    fake_.release("go");
    finish();
    EXPECT_TRUE(progress_is(progress(), 100, "运行库安装完成"));
    EXPECT_EQ(app().lines.status(), "CnCNet YR 运行库已安装并配置完成");
    EXPECT_FALSE(app().lines.error().has_value());
    EXPECT_TRUE(app().launch.runtime_ready);
    EXPECT_EQ(saved().game_path, game_.path());
    // The nickname set in SetUp is in the file too: the save after an install writes more than the
    // game path.
    EXPECT_EQ(saved().nickname, "B");
    EXPECT_EQ(fake_.calls().size(), 1u);  // the folder was valid: no dialog
}

TEST_F(RuntimeInstallAction, FailureIsShownAndTheRuntimeCountsAsMissing) {
    fake_.set_task(Behaviour().err("运行库安装包校验失败\r\n").exit(1));
    // Set beforehand so that the false expected at the end can only come from the failed install.
    app().launch.runtime_ready = true;
    start_runtime_install(app());
    finish();
    // The script's error text is shown behind a fixed prefix, with its trailing line break
    // removed.
    EXPECT_EQ(app().lines.error(), "CnCNet YR 运行库安装未完成: 运行库安装包校验失败");
    EXPECT_EQ(app().lines.status(), "运行库安装失败");
    EXPECT_FALSE(app().launch.runtime_ready);
    // Only a successful install saves here; after a failure the settings file has not even been
    // created.
    EXPECT_FALSE(platform::path_info(app().paths.settings_file).exists);
}

TEST_F(RuntimeInstallAction, TicketHeldBackForTheRuntimeStartsInTheFrameThatTakesTheSuccess) {
    ASSERT_FALSE(app().launch.runtime_ready);
    app().lobby.current_room = protocol::Room{};
    app().lobby.current_room->id = "r1";
    app().lobby.current_room->state = "starting";
    // The member carries the nickname from SetUp, so the player is in the room whose game is
    // starting.
    app().lobby.current_room->members = {protocol::Member{"B", 2, 6, 5, true, false}};
    app().lobby.current_room->start_payload = test::example_ticket(77);
    // With the runtime missing the ticket is not started but remembered as blocked under its game
    // id, 77.
    begin_game_start(app());
    ASSERT_EQ(blocked_game_id(app().launch.start), 77u);

    Behaviour behaviour;
    fake_.set_task(test::installs_runtime(behaviour, game_.path()).exit(0));
    start_runtime_install(app());
    // Each pass stands for one frame: the install's outcome is taken first, then the start is
    // tried. The loop ends in the very pass that took the outcome, so the checks below see what
    // that frame did. With the two calls swapped, the start would still find the runtime missing
    // in that frame.
    ASSERT_TRUE(eventually([this] {
        poll_runtime_install(app());
        begin_game_start(app());
        return !app().tasks.runtime_install.running();
    }));
    // The frame that took the outcome began the start.
    EXPECT_FALSE(blocked_game_id(app().launch.start).has_value());
    EXPECT_TRUE(app().tasks.game_start.running());
    // The start is a background task of its own, and its result reaches the state only through
    // poll_game_start.
    ASSERT_TRUE(eventually([this] {
        poll_game_start(app());
        return !app().tasks.game_start.running();
    }));
    EXPECT_EQ(app().launch.start.started_game_id, 77u);
    EXPECT_EQ(test::running_room(app()), "r1");
    EXPECT_EQ(app().lines.status(), "游戏已启动，地图：冰天雪地");
    EXPECT_EQ(test::wait_for_syringe_calls(game_.path(), 1).size(), 1u);

    // The game's end is reported for its room.
    ASSERT_TRUE(test::end_syringes(game_.path()));
    std::optional<api::ApiRequest> report;
    ASSERT_TRUE(eventually([&] {
        poll_game_watch(app());
        // The assignment inside the condition keeps the request for the check below; an empty one
        // means the end has not been reported yet and the wait goes on.
        return (report = caught_.next_request()).has_value();
    }));
    EXPECT_EQ(std::get<api::request::ReportGameEnded>(*report).room_id, "r1");
}

TEST_F(RuntimeInstallAction, SecondStartWhileOneRunsDoesNothing) {
    // HASHING moves the progress to 95, and the gate keeps the install there while the second
    // start is tried.
    fake_.set_task(Behaviour().out("HASHING\n").wait_for(fake_.gate("go")).exit(1));
    start_runtime_install(app());
    ASSERT_TRUE(eventually([this] { return progress_is(progress(), 95, "校验安装包"); }));
    // A marker text: a second start that went ahead would replace it with the download message.
    app().lines.show("其他状态");

    start_runtime_install(app());
    EXPECT_EQ(app().lines.status(), "其他状态");
    EXPECT_TRUE(progress_is(progress(), 95, "校验安装包"));
    fake_.release("go");
    finish();
    EXPECT_EQ(app().lines.status(), "运行库安装失败");
    EXPECT_EQ(fake_.calls().size(), 1u);
}

// Without a game folder the dialog asks for one first; the install follows
// with whatever folder was chosen, and says what is wrong with it.
TEST_F(RuntimeInstallAction, FolderChosenInTheDialogIsTakenSavedAndInstalledInto) {
    test::TempDir not_a_game;
    struct Case {
        const char* label;
        std::string picked;
        std::string game_path;
        std::string error;
    };
    // The stored path is the dialog's text without surrounding blanks and line breaks. A pair of
    // quotes survives that, so the first case stores two quote characters, yet the install treats
    // them as an empty folder. Each case is refused with its own message.
    const Case cases[] = {
        {"folder text empty", " \"\" ", "\"\"", "请先在设置中填写 CnCNet YR 游戏目录"},
        {"folder missing", not_a_game / "gone", not_a_game / "gone", "游戏目录不存在: " + (not_a_game / "gone")},
        {"folder without the game", not_a_game.path() + "\r\n", not_a_game.path(),
         "当前目录不是有效的尤里的复仇目录，缺少 gamemd.exe"},
    };
    for (const Case& c : cases) {
        // Every round begins with an empty path, which brings up the dialog again, and with the
        // runtime marked ready, so each refusal has to clear the flag itself.
        set_game_path(app(), "");
        app().launch.runtime_ready = true;
        fake_.set_picker(Behaviour().out(c.picked));
        start_runtime_install(app());
        EXPECT_TRUE(app().tasks.folder_pick.running()) << c.label;
        finish();
        EXPECT_EQ(app().launch.game_path, c.game_path) << c.label;
        // The choice is saved although the install into it is refused.
        EXPECT_EQ(saved().game_path, c.game_path) << c.label;
        EXPECT_EQ(app().lines.error(), c.error) << c.label;
        EXPECT_EQ(app().lines.status(), "运行库安装失败") << c.label;
        EXPECT_FALSE(app().launch.runtime_ready) << c.label;
    }
    // One dialog each, and no script: none of the folders could take the runtime.
    EXPECT_EQ(fake_.calls().size(), std::size(cases));
}

TEST_F(RuntimeInstallAction, CancelledDialogStartsNothing) {
    // The path is written directly and then checked, so the blanks stay in the state as typed. The
    // expectation further down that they are still there shows that a cancelled dialog leaves the
    // path alone.
    app().launch.game_path = "  ";
    check_game_folder(app());
    app().lines.show("之前");
    // A dialog that prints nothing counts as cancelled.
    fake_.set_picker(Behaviour());
    start_runtime_install(app());
    finish();
    EXPECT_EQ(app().lines.error(),
              "请先选择包含 gamemd.exe、ra2.mix、ra2md.mix 和 binkw32.dll 的红警游戏目录：未选择游戏目录");
    EXPECT_EQ(app().lines.status(), "尚未选择有效的红警游戏目录");
    EXPECT_FALSE(app().tasks.runtime_install.running());
    EXPECT_EQ(app().launch.game_path, "  ");
    EXPECT_FALSE(platform::path_info(app().paths.settings_file).exists);
    const auto calls = fake_.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The whole command line is compared: the dialog's flags in order, then the script as the last
    // argument.
    std::vector<std::string> dialog(std::begin(launcher::folder_picker_flags), std::end(launcher::folder_picker_flags));
    dialog.emplace_back(launcher::folder_picker_script);
    EXPECT_EQ(calls[0], dialog);
}

// Both the ASCII apostrophe and a typographic one end a single-quoted
// PowerShell string unless doubled: the chosen folder reaches the script
// as it is.
TEST_F(RuntimeInstallAction, ChosenFolderWithApostrophesReachesTheScriptIntact) {
    test::TempDir base;
    // The name holds a space, an ASCII apostrophe and a pair of typographic quotes, so it breaks
    // the script if any of them is left undoubled.
    const std::string folder = base / "Tom's ‘YR’";
    ASSERT_TRUE(test::make_game_folder(folder));
    set_game_path(app(), "");
    fake_.set_picker(Behaviour().out(folder + "\r\n"));
    Behaviour behaviour;
    fake_.set_task(test::installs_runtime(behaviour, folder).exit(0));

    start_runtime_install(app());
    finish();
    EXPECT_EQ(app().launch.game_path, folder);
    EXPECT_EQ(saved().game_path, folder);
    EXPECT_EQ(app().lines.status(), "CnCNet YR 运行库已安装并配置完成") << app().lines.error().value_or("");

    const auto calls = fake_.calls();
    ASSERT_EQ(calls.size(), 2u);
    // The task's flags are followed by exactly one more argument, the script, which is why back()
    // below is the script text.
    ASSERT_EQ(calls[1].size(), std::size(platform::powershell_task_flags) + 1);
    const std::vector<test::ScriptPiece> pieces = test::split_script(calls[1].back());
    // The literals are compared with the plain folder name: once as the whole text of the literal
    // after Join-Path, and once inside the single literal that passes the folder to the installer
    // in double quotes.
    EXPECT_EQ(test::literals_after(pieces, "(Join-Path "), std::vector<std::string>{folder});
    EXPECT_EQ(test::literals_holding(pieces, "/DIR=\"" + folder + "\""), 1u);
}

#ifndef _WIN32
// Listing /proc/self/fd opens a descriptor that is itself listed. It is counted before and after
// alike, so the comparison still holds.
std::size_t entries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}
#endif

TEST_F(RuntimeInstallAction, ManyInstallsWithLargeErrorOutputEndCleanly) {
    Behaviour failing;
    // The error output is 3000 lines of 100 bytes, 300000 bytes in all and far more than a pipe
    // buffers. The script can only reach its exit if the output is read while it runs.
    failing.out("HASHING\n").err_lines(3000).out_lines(500).exit(1);
    Behaviour succeeding;
    test::installs_runtime(succeeding, game_.path()).err_lines(3000).out("INSTALLED\n").exit(0);
#ifndef _WIN32
    // Counted before the first install, so whatever an install leaves behind shows up as a rise
    // after fifty rounds.
    const std::size_t descriptors = entries("/proc/self/fd");
    const std::size_t threads = entries("/proc/self/task");
#endif
    for (int round = 0; round < 50; ++round) {
        // Even rounds fail and odd ones succeed, 25 of each, so every outcome but the first is
        // taken on top of the opposite one.
        const bool succeed = round % 2 == 1;
        fake_.set_task(succeed ? succeeding : failing);
        start_runtime_install(app());
        ASSERT_TRUE(app().tasks.runtime_install.running()) << round;
        finish();
        if (succeed) {
            EXPECT_EQ(app().lines.status(), "CnCNet YR 运行库已安装并配置完成") << round;
        } else {
            ASSERT_TRUE(app().lines.error().has_value()) << round;
            // Nothing of the error is cut off. The size is the prefix in UTF-8 bytes plus 3000 *
            // 100 - 1 = 299999, the one missing byte being the last line break, which is trimmed.
            EXPECT_EQ(app().lines.error()->size(), std::string("CnCNet YR 运行库安装未完成: ").size() + 3000 * 100 - 1)
                << round;
        }
    }
    EXPECT_EQ(fake_.calls().size(), 50u);
#ifndef _WIN32
    // Each install's thread is joined when its outcome is taken.
    EXPECT_LE(entries("/proc/self/task"), threads);
    EXPECT_LE(entries("/proc/self/fd"), descriptors);
#endif
}

// Every update built here has the same hash and size and differs only in version and URL; a test
// that needs a different installer changes the hash itself. 64 characters is the length of a
// SHA-256 in hexadecimal.
protocol::UpdateResponse update_to(const std::string& version, const std::string& url) {
    protocol::UpdateResponse update;
    update.version = version;
    update.download_url = url;
    update.sha256 = std::string(64, 'c');
    update.size_bytes = 1048576;
    return update;
}

// Every PowerShell the app starts goes through its table of seams: the
// folder dialog, the runtime install and the update install, each once with
// its own flags. Only the table's runner knows where the stand-in is; the
// system's powershell.exe is never asked for.
TEST_F(RuntimeInstallAction, EveryPowershellRunsThroughTheTablesRunner) {
    struct Started {
        std::mutex mutex;
        std::vector<std::string> first_flags;
    };
    // Shared ownership keeps the record alive for every copy of the runner, and the mutex guards
    // it because the runner is called from background tasks.
    const auto started = std::make_shared<Started>();
    app().outside.run_powershell = [started, run = fake_.runner()](std::span<const std::string_view> flags,
                                                                   const std::string& script) {
        {
            std::lock_guard lock(started->mutex);
            started->first_flags.emplace_back(flags.front());
        }
        return run(flags, script);
    };

    fake_.set_picker(Behaviour().out(game_.path()));
    // Asks for the folder without an install behind it. The folder is already valid from SetUp, so
    // the dialog opens on request and not for lack of one.
    request_game_folder(app());
    finish();
    EXPECT_EQ(app().launch.game_path, game_.path());

    Behaviour behaviour;
    fake_.set_task(test::installs_runtime(behaviour, game_.path()).out("INSTALLED\n").exit(0));
    start_runtime_install(app());
    finish();
    // The error is dereferenced only when the expectation fails, which is exactly when there is
    // one.
    EXPECT_FALSE(app().lines.error().has_value()) << *app().lines.error();
    EXPECT_EQ(app().lines.status(), "CnCNet YR 运行库已安装并配置完成");
    EXPECT_TRUE(app().launch.runtime_ready);

    app().update.info = update_to("1.2.0", "https://example.test/setup.exe");
    fake_.set_task(Behaviour().exit(0));
    start_update_install(app());
    // This fixture's finish() does not poll the update install, so the wait is written out here.
    ASSERT_TRUE(eventually([this] {
        poll_update_install(app());
        return !app().tasks.update_install.running();
    }));
    EXPECT_EQ(app().lines.status(), "更新安装完成") << app().lines.error().value_or("");

    EXPECT_EQ(fake_.calls().size(), 3u);
    std::lock_guard lock(started->mutex);
    // In order of starting: the dialog leads with -STA, while the runtime and the update install
    // both lead with -NoProfile.
    EXPECT_EQ(started->first_flags, (std::vector<std::string>{"-STA", "-NoProfile", "-NoProfile"}));
}

// The stand-in powershell.exe as the table's PowerShell and an application state that
// knows of version 1.2.0 with its update window open.
class UpdateInstallAction : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fake_.ready());
        app().outside.run_powershell = fake_.runner();
        app().update.info = update_to("1.2.0", "https://example.test/setup.exe");
        // Open from the start, so a test can tell a window that was closed by a success from one
        // that stayed.
        app().windows.update = true;
    }

    LobbyApp& app() { return caught_.app; }
    ProgressSnapshot progress() { return app().tasks.update_install.progress(); }

    void finish() {
        ASSERT_TRUE(eventually([this] {
            poll_update_install(app());
            return !app().tasks.update_install.running();
        }));
    }

    test::FakePowershell fake_;
    test::CaughtApp caught_;
};

TEST_F(UpdateInstallAction, ProgressShowsWhileItRunsAndSuccessClosesTheWindow) {
    fake_.set_task(Behaviour().out("VERIFYING\n").wait_for(fake_.gate("go")).exit(0));
    // The version has a space and the URL an apostrophe. The space is dropped from the installer's
    // file name, 2.0.1beta, but kept in the status line, and the URL is given to the script
    // builder unchanged.
    app().update.info = update_to("2.0.1 beta", "https://example.test/it's.exe");
    fake_.expect_task_script(update::build_update_script("Vantorel-Setup-2.0.1beta.exe",
                                                         "https://example.test/it's.exe", std::string(64, 'c'),
                                                         1048576));

    start_update_install(app());
    EXPECT_EQ(app().lines.status(), "正在下载并安装 2.0.1 beta");
    ASSERT_TRUE(app().tasks.update_install.running());
    // VERIFYING stands for 92 percent, and the gate holds the script there until the window has
    // been seen still open.
    ASSERT_TRUE(eventually([this] { return progress_is(progress(), 92, "校验安装包"); }));
    poll_update_install(app());
    EXPECT_TRUE(app().tasks.update_install.running());
    EXPECT_TRUE(app().windows.update);

    fake_.release("go");
    finish();
    EXPECT_TRUE(progress_is(progress(), 100, "更新安装完成"));
    EXPECT_EQ(app().lines.status(), "更新安装完成");
    EXPECT_FALSE(app().lines.error().has_value());
    EXPECT_FALSE(app().windows.update);
    EXPECT_EQ(fake_.calls().size(), 1u);
}

// Once installed, an update is no longer offered: the banner goes, and the
// later checks of this run (the client still calls itself the old version)
// do not bring the same installer back. Another installer is offered.
TEST_F(UpdateInstallAction, AnInstalledUpdateIsNotOfferedAgain) {
    fake_.set_task(Behaviour().exit(0));
    start_update_install(app());
    finish();
    EXPECT_EQ(app().lines.status(), "更新安装完成");
    EXPECT_FALSE(app().update.info.has_value());

    // The test keeps the sending end of a fresh channel and puts the receiving end in place of the
    // application's API results, so it can play the answers of later update checks.
    auto [results, receiver] = make_channel<api::ApiResult>();
    app().tasks.api.results = Follow<api::ApiResult>(std::move(receiver));
    app().lines.show("kept");
    // The same version, URL and hash as the update just installed: it must neither return as an
    // offer nor replace the marker in the status line.
    results.send(api::result::UpdateChecked{update_to("1.2.0", "https://example.test/setup.exe")});
    drain_api_results(app(), 0);
    EXPECT_FALSE(app().update.info.has_value());
    EXPECT_EQ(app().lines.status(), "kept");

    protocol::UpdateResponse other = update_to("1.2.1", "https://example.test/setup-1.2.1.exe");
    // Version, URL and hash all differ now, so this counts as another installer, is offered and is
    // announced.
    other.sha256 = std::string(64, 'd');
    results.send(api::result::UpdateChecked{other});
    drain_api_results(app(), 0);
    ASSERT_TRUE(app().update.info.has_value());
    EXPECT_EQ(app().update.info->version, "1.2.1");
    EXPECT_EQ(app().lines.status(), "发现新版本 1.2.1");
}

// The window stays open so the player can try again.
TEST_F(UpdateInstallAction, FailureIsShownAndTheWindowStays) {
    struct Case {
        const char* label;
        std::string download_url;
        Behaviour script;
        std::string error;
    };
    // An FTP address is refused with a message of its own, without the prefix that a failed
    // script's error gets. Both ways end in the same status and leave the window open.
    const Case cases[] = {
        {"refused before the script", "ftp://example.test/a.exe", Behaviour(), "更新下载地址必须使用 HTTP 或 HTTPS"},
        {"script failed", "https://example.test/a.exe", Behaviour().err("更新安装包 SHA-256 校验失败\r\n").exit(1),
         "更新安装未完成: 更新安装包 SHA-256 校验失败"},
    };
    for (const Case& c : cases) {
        app().update.info = update_to("1.2.0", c.download_url);
        fake_.set_task(c.script);
        start_update_install(app());
        finish();
        EXPECT_EQ(app().lines.error(), c.error) << c.label;
        EXPECT_EQ(app().lines.status(), "更新失败") << c.label;
        EXPECT_TRUE(app().windows.update) << c.label;
    }
}

TEST_F(UpdateInstallAction, NothingToInstallStartsNothing) {
    app().update.info.reset();
    app().lines.show("之前");
    start_update_install(app());
    // Only the error line changes; the status keeps its earlier text because no task was begun.
    EXPECT_EQ(app().lines.error(), "当前没有可安装的新版本");
    EXPECT_EQ(app().lines.status(), "之前");
    EXPECT_FALSE(app().tasks.update_install.running());
    EXPECT_TRUE(fake_.calls().empty());
}

TEST_F(UpdateInstallAction, NoSecondTaskWhileOneRuns) {
    fake_.set_task(Behaviour().out("VERIFYING\n").wait_for(fake_.gate("go")).exit(0));
    start_update_install(app());
    ASSERT_TRUE(eventually([this] { return progress_is(progress(), 92, "校验安装包"); }));
    // Another update becomes known while 1.2.0 is being installed. The second start must not pick
    // it up: status and progress stay those of the running task, and only one script is ever
    // started.
    app().update.info = update_to("9.9.9", "https://example.test/other.exe");

    start_update_install(app());
    EXPECT_EQ(app().lines.status(), "正在下载并安装 1.2.0");
    EXPECT_TRUE(progress_is(progress(), 92, "校验安装包"));
    fake_.release("go");
    finish();
    EXPECT_EQ(app().lines.status(), "更新安装完成");
    EXPECT_EQ(fake_.calls().size(), 1u);
}

}  // namespace
}  // namespace vantorel::app
