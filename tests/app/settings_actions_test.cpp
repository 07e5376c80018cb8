/*
 * Checks how the client's settings text and game folder move between the application state, the
 * settings file and the frame steps. Plain tests drive an already built app: they set the state,
 * call an action, then advance a clock passed in as milliseconds, so timing rules need no real
 * waiting. The fixture tests start the app through its real start-up instead, with the environment
 * variables that steer folder detection redirected to a temporary folder. There the search runs in
 * the background, so a test has to poll until its outcome is taken before it reads the folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "api/player_key.h"
#include "app/actions.h"
#include "app/frame_steps.h"
#include "app/lobby_app_setup.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
#include "support/helpers.h"

namespace vantorel::app {
namespace {

using settings::ClientSettings;
using settings::load_settings_from;

// The path is wrapped in quotes and spaces, yet the runtime files must still be found through it.
// The file must hold the raw text, so any cleaning serves the check only and never reaches what is
// saved.
TEST(SaveSettings, SavesTheTextsAsTheyAreAndRefreshesTheRuntimeFlag) {
    test::CaughtApp caught;
    LobbyApp& app = caught.app;
    test::TempDir game;
    ASSERT_TRUE(test::put_files(game.path(), launcher::runtime_files));
    app.launch.game_path = " \"" + game.path() + "\" ";
    app.lobby.nickname = " 玩家 ";
    app.lines.failed("old error");
    // Puts the clock at 1000 with the error showing. The save's success must not clear it, and
    // 11000 is exactly 10 s later, the first moment tested at which it has to be gone.
    app.lines.tick(1000);
    save_settings(app);
    EXPECT_TRUE(app.launch.runtime_ready);
    EXPECT_EQ(app.lines.status(), "设置已保存");
    EXPECT_EQ(app.lines.error(), "old error") << "an earlier failure stands 10 s";
    app.lines.tick(11000);
    EXPECT_FALSE(app.lines.error().has_value());
    EXPECT_EQ(load_settings_from(app.paths.settings_file), (ClientSettings{app.launch.game_path, " 玩家 "}));
}

TEST(SaveSettings, FailureGoesToTheErrorLineAndKeepsTheStatus) {
    test::CaughtApp caught;
    LobbyApp& app = caught.app;
    // A folder in the settings file's place makes every save fail.
    ASSERT_TRUE(platform::create_directories(app.paths.settings_file).ok());
    app.lines.show("房间列表已更新，共 1 个房间");
    // Starts as true so that the false expected afterwards proves the flag is worked out again
    // even though the write fails.
    app.launch.runtime_ready = true;
    app.launch.game_path = "";
    save_settings(app);
    EXPECT_FALSE(app.launch.runtime_ready);
    EXPECT_EQ(app.lines.status(), "房间列表已更新，共 1 个房间");
    ASSERT_TRUE(app.lines.error().has_value());
    // Only the beginning is compared, because the rest of the message is the reason for the
    // failure and may differ between systems.
    EXPECT_TRUE(app.lines.error()->starts_with("failed to write " + app.paths.settings_file + ": "))
        << *app.lines.error();
}

// The settings window's line follows the folder: checked when the text
// changes and, while the window is open, again once a second (never more
// often), so files that come and go are noticed.
TEST(GamePath, IsCheckedWhenItChangesAndOnceASecondWhileTheWindowIsOpen) {
    test::CaughtApp caught;
    LobbyApp& app = caught.app;
    test::TempDir game;
    // The folder exists but is still empty, so both flags start false and a later true can only
    // come from a new check.
    set_game_path(app, game.path());
    EXPECT_FALSE(app.launch.game_folder_valid);
    EXPECT_FALSE(app.launch.runtime_ready);

    // The files appear while the window is closed: nothing looks.
    ASSERT_TRUE(test::make_game_folder(game.path(), true));
    run_frame_steps(app, 10'000);
    run_frame_steps(app, 20'000);
    EXPECT_FALSE(app.launch.game_folder_valid);
    open_settings(app);
    EXPECT_TRUE(app.windows.settings);
    EXPECT_TRUE(app.launch.game_folder_valid) << "opening the window checks";

    // Writing the field directly runs no check, so check_game_folder has to be called by hand.
    // set_game_path, used just below, stores the text and checks it in one step.
    app.launch.game_path = game / "elsewhere";
    check_game_folder(app);
    EXPECT_FALSE(app.launch.game_folder_valid);
    set_game_path(app, game.path());
    EXPECT_TRUE(app.launch.game_folder_valid);
    EXPECT_TRUE(app.launch.runtime_ready);

    // The window stays open: a frame at 30 s checks, the frames within the
    // next second do not, the first one a second later does.
    run_frame_steps(app, 30'000);
    // Removed right after the check at 30000. At 30999 only 999 ms have passed, so the outdated
    // true still stands; at 31000 the full second is over and the loss is noticed.
    ASSERT_TRUE(platform::remove_file(game / "ra2.mix").ok());
    run_frame_steps(app, 30'500);
    run_frame_steps(app, 30'999);
    EXPECT_TRUE(app.launch.game_folder_valid) << "looked at most once a second";
    run_frame_steps(app, 31'000);
    EXPECT_FALSE(app.launch.game_folder_valid);
    // An empty file is enough, as the folder check passes again without any content in it.
    ASSERT_TRUE(platform::write_file(game / "ra2.mix", "").ok());
    run_frame_steps(app, 32'000);
    EXPECT_TRUE(app.launch.game_folder_valid);

    // The next frame comes 8 s after the last check, far beyond the one-second limit, so only the
    // closed window can explain why the missing file goes unnoticed.
    app.windows.settings = false;
    ASSERT_TRUE(platform::remove_file(game / "ra2.mix").ok());
    run_frame_steps(app, 40'000);
    EXPECT_TRUE(app.launch.game_folder_valid) << "only while the window is open";
    EXPECT_FALSE(platform::read_file(app.paths.settings_file).ok()) << "checking saves nothing";
}

// Start-up with the detection variables pointed at an empty folder, so no
// game on this machine can be found.
class StartupSettings : public ::testing::Test {
protected:
    // The old values are read before anything is overwritten. They are kept as optionals, so a
    // variable that was not set can be told from an empty one when it is put back.
    void SetUp() override {
        for (const char* name : names) saved_.push_back(platform::get_environment(name));
        platform::set_environment("ProgramFiles(x86)", temp_.path());
        platform::set_environment("ProgramFiles", std::nullopt);
        platform::set_environment("SystemDrive", std::nullopt);
    }
    // The environment belongs to the whole process, so leaving the redirected values in place
    // would affect tests that run later. Values are matched to names by index, which relies on
    // SetUp saving them in the same order.
    void TearDown() override {
        for (std::size_t index = 0; index < std::size(names); ++index)
            platform::set_environment(names[index], saved_[index]);
    }
    // Creates the one game the search can find, under the folder that ProgramFiles(x86) now names.
    // A failed ASSERT returns from this helper only; the calling test carries on.
    void install_game() { ASSERT_TRUE(test::make_game_folder(game_folder())); }
    std::string game_folder() const { return platform::join_path(temp_.path(), "CnCNetYR"); }

    AppPaths paths(const std::string& settings_file) const {
        return AppPaths{settings_file, files_ / "launch.log", files_ / "fonts.cache", ""};
    }

    // The start-up's search ends and its frame step takes the outcome.
    static void finish_search(LobbyApp& app) {
        // Polling is part of the condition because the outcome reaches the app only through
        // poll_folder_search; waiting without it would not bring the folder into the state.
        ASSERT_TRUE(test::eventually([&] {
            poll_folder_search(app);
            return !app.tasks.folder_search.running();
        }));
    }

    // The start-up as the application state and its frames run it: the
    // settings it ends with.
    ClientSettings startup_settings(const std::string& path) {
        // The app is local and gone on return, so callers compare its final state with what is
        // left on disk. The returned value carries no player key, which is why saved_without_key
        // drops it from the file's side.
        LobbyApp app = create_lobby_app(paths(path), 0);
        finish_search(app);
        return ClientSettings{app.launch.game_path, app.lobby.nickname};
    }

    // The file's settings without its player key, which must be a key: the
    // start settles one in every file.
    static ClientSettings saved_without_key(const std::string& path) {
        ClientSettings saved = load_settings_from(path);
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value.
        EXPECT_TRUE(saved.player_key && api::is_player_key(*saved.player_key));
        saved.player_key.reset();
        return saved;
    }

    static constexpr const char* names[] = {"ProgramFiles(x86)", "ProgramFiles", "SystemDrive"};
    std::vector<std::optional<std::string>> saved_;
    // Stands in for the program folder that is searched. The app's own files go to files_, so they
    // never mix with what the search looks at.
    test::TempDir temp_;
    test::TempDir files_;
};

// The folder is known only after the search ends, so a file equal to the final state shows that
// the outcome was saved too, not just the nickname.
TEST_F(StartupSettings, NoFileGivesAFreshNicknameSavedAtOnce) {
    install_game();
    const std::string path = files_ / "s.json";
    const ClientSettings settings = startup_settings(path);
    EXPECT_EQ(settings.nickname.size(), 6u);
    EXPECT_EQ(settings.game_path, game_folder());
    EXPECT_EQ(saved_without_key(path), settings);
}

// The file already has a nickname and a valid key, so start-up has nothing to settle. The found
// folder replaces the blank one in the state only, and comparing the raw bytes would reveal even a
// rewrite with equal values.
TEST_F(StartupSettings, StoredNicknameMeansNothingIsWritten) {
    install_game();
    const std::string path = files_ / "s.json";
    const std::string stored = R"({"game_path":"   ","nickname":"玩家","player_key":")" + std::string(64, 'e') + "\"}";
    ASSERT_TRUE(platform::write_file(path, stored).ok());
    const ClientSettings settings = startup_settings(path);
    EXPECT_EQ(settings, (ClientSettings{game_folder(), "玩家"}));
    EXPECT_EQ(*platform::read_file(path), stored);
}

// No game is installed here, so the search comes back empty. The three spaces stay as the path,
// while the equally blank nickname is replaced by a new six-character one and saved.
TEST_F(StartupSettings, BlankValuesAreReplacedOrKept) {
    const std::string path = files_ / "s.json";
    ASSERT_TRUE(platform::write_file(path, R"({"game_path":"   ","nickname":"   "})").ok());
    const ClientSettings settings = startup_settings(path);
    EXPECT_EQ(settings.game_path, "   ") << "nothing detected: the stored text stays";
    EXPECT_EQ(settings.nickname.size(), 6u);
    EXPECT_EQ(saved_without_key(path), settings);
}

// Without a nickname the whole file is discarded, including its usable path: the result is an
// empty path, not D:\YR. The exact text compared at the end also fixes the key order, the
// two-space indent and the absence of a final line break.
TEST_F(StartupSettings, FileWithOneKeyIsTreatedAsAbsent) {
    const std::string path = files_ / "s.json";
    ASSERT_TRUE(platform::write_file(path, R"({"game_path":"D:\\YR"})").ok());
    const ClientSettings settings = startup_settings(path);
    EXPECT_EQ(settings.game_path, "");
    const std::string key = load_settings_from(path).player_key.value_or("");
    EXPECT_TRUE(api::is_player_key(key)) << key;
    EXPECT_EQ(*platform::read_file(path), "{\n  \"game_path\": \"\",\n  \"nickname\": \"" + settings.nickname +
                                              "\",\n  \"player_key\": \"" + key + "\"\n}");
}

// The search runs beside the first frames; a folder the player gives
// meanwhile is the one that counts.
TEST_F(StartupSettings, FolderGivenDuringTheSearchStays) {
    // A findable game is needed here; otherwise the typed folder would stay simply because the
    // search had nothing to offer.
    install_game();
    const std::string path = files_ / "s.json";
    LobbyApp app = create_lobby_app(paths(path), 0);
    EXPECT_TRUE(app.tasks.folder_search.running());
    set_game_path(app, files_ / "typed");
    finish_search(app);
    EXPECT_EQ(app.launch.game_path, files_ / "typed");
    EXPECT_EQ(load_settings_from(path).game_path, "") << "the start-up's save holds no folder";
}

// A game is there to be found, so the stored path alone must be what prevents the search. That
// path is kept as written, whether or not it exists on this machine.
TEST_F(StartupSettings, StoredFolderMeansNoSearch) {
    install_game();
    const std::string path = files_ / "s.json";
    ASSERT_TRUE(platform::write_file(path, R"({"game_path":"D:\\YR","nickname":"玩家"})").ok());
    const LobbyApp app = create_lobby_app(paths(path), 0);
    EXPECT_FALSE(app.tasks.folder_search.running());
    EXPECT_EQ(app.launch.game_path, "D:\\YR");
}

// "自动检测" searches in the background too; what it finds is taken and saved.
TEST_F(StartupSettings, AskedSearchTakesAndSavesTheFolder) {
    test::CaughtApp caught;
    LobbyApp& app = caught.app;
    app.lobby.nickname = "玩家";
    detect_game_folder(app);
    finish_search(app);
    EXPECT_EQ(app.launch.game_path, "");
    EXPECT_EQ(app.lines.error(), "未自动找到游戏目录，请点击“选择目录”定位红警2或尤里的复仇安装目录");
    // Starts the failure's 10 s at clock 0, so the tick to 10000 further down lands exactly on
    // their end.
    app.lines.tick(0);

    install_game();
    detect_game_folder(app);
    EXPECT_TRUE(app.tasks.folder_search.running());
    finish_search(app);
    EXPECT_EQ(app.launch.game_path, game_folder());
    EXPECT_TRUE(app.launch.game_folder_valid);
    EXPECT_EQ(app.lines.status(), "已自动检测到红警游戏目录");
    app.lines.tick(10000);  // the failure before stood its 10 s, and the player has asked again since
    EXPECT_FALSE(app.lines.error().has_value());
    EXPECT_EQ(load_settings_from(app.paths.settings_file), (ClientSettings{game_folder(), "玩家"}));
}

TEST_F(StartupSettings, TheStateUsesThePathsItIsGiven) {
    install_game();
    // Every path lies in the temporary folder. The leftover must be written before the app is
    // created, because its removal happens during start-up.
    const AppPaths paths{files_ / "settings.json", files_ / "launch.log", files_ / "fonts.cache",
                         files_ / "vantorel.exe.old"};
    ASSERT_TRUE(platform::write_file(paths.update_leftover, "the client before the update"));
    LobbyApp app = create_lobby_app(paths, 5000);
    finish_search(app);
    EXPECT_FALSE(platform::path_info(paths.update_leftover).exists) << "the update's leftover is removed at start";
    EXPECT_EQ(app.paths.settings_file, paths.settings_file);
    EXPECT_EQ(app.paths.launch_log, paths.launch_log);
    EXPECT_EQ(app.paths.font_cache, paths.font_cache);
    EXPECT_EQ(app.launch.game_path, game_folder());
    EXPECT_TRUE(app.launch.game_folder_valid);
    // install_game leaves out the runtime files, so the folder is a valid game folder while the
    // runtime is still not ready.
    EXPECT_FALSE(app.launch.runtime_ready);
    EXPECT_EQ(load_settings_from(paths.settings_file).nickname, app.lobby.nickname);
}

TEST(AppPaths, BesideTheExecutable) {
    const std::string folder = platform::parent_folder(*platform::executable_path());
    const AppPaths paths = default_app_paths();
    EXPECT_EQ(paths.settings_file, platform::join_path(folder, "vantorel.settings.json"));
    EXPECT_EQ(paths.launch_log, platform::join_path(folder, "vantorel-launch.log"));
    // The suffix is added to the full executable path, extension included, so client.exe would
    // give client.exe.old.
    EXPECT_EQ(paths.update_leftover, *platform::executable_path() + ".old");
}

}  // namespace
}  // namespace vantorel::app
