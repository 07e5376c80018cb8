// The screens that start the folder dialog and the installer, played by a
// stand-in powershell.exe.

#include <gtest/gtest.h>

#include <functional>

#include "app/actions.h"
#include "app/frame_steps.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "screens_fixture.h"
#include "settings/settings_store.h"
#include "support/fake_powershell.h"
#include "support/helpers.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

// The folder dialog and the installer, played by a stand-in powershell.exe.
class ScreensWithPowershell : public Screens {
protected:
    void SetUp() override {
        Screens::SetUp();
        app_.outside.run_powershell = fake_.runner();
    }
    // Frames with the frame steps until the condition holds.
    bool frames_until(const std::function<bool()>& condition) {
        // Each try draws first, then runs the frame steps, then looks. When this returns, the
        // steps have acted on the state but the last drawn frame may still show what was there
        // before them.
        return test::eventually([&] {
            ui_.frame(app_);
            run_frame_steps(app_, 0);
            return condition();
        });
    }
    test::FakePowershell fake_;
};

TEST_F(ScreensWithPowershell, PickingAFolderTakesAndSavesIt) {
    ASSERT_TRUE(fake_.ready());
    test::TempDir game;
    // The path comes with a line end, as a console program prints it; the checks below want it
    // taken off, both in memory and in the saved file.
    fake_.set_picker(test::Behaviour().out(game.path() + "\r\n"));
    app_.windows.settings = true;
    ui_.warm_up(app_);
    ui_.click(app_, "选择目录");
    // The checks follow at once, so the answer has to be applied in the same frame steps that make
    // running() false.
    ASSERT_TRUE(frames_until([&] { return !app_.tasks.folder_pick.running(); }));
    EXPECT_EQ(app_.launch.game_path, game.path());
    EXPECT_EQ(app_.lines.status(), "设置已保存");
    // Read back from the file, so a path kept only in memory would not pass.
    EXPECT_EQ(settings::load_settings_from(app_.paths.settings_file).game_path, game.path());

    fake_.set_picker(test::Behaviour());  // the dialog was cancelled
    // A marker: a cancelled pick that saved again would replace it with the saved message.
    app_.lines.show("before");
    ui_.click(app_, "选择目录");
    ASSERT_TRUE(frames_until([&] { return !app_.tasks.folder_pick.running(); }));
    EXPECT_EQ(app_.lines.error(), "未选择游戏目录");
    EXPECT_EQ(app_.launch.game_path, game.path());
    EXPECT_EQ(app_.lines.status(), "before");
}

// The window goes on drawing while the dialog is open; the button waits for it.
TEST_F(ScreensWithPowershell, FramesAreDrawnWhileTheFolderDialogIsOpen) {
    ASSERT_TRUE(fake_.ready());
    test::TempDir game;
    // The wait comes before the output, so no path is printed until the gate "closed" is released.
    fake_.set_picker(test::Behaviour().wait_for(fake_.gate("closed")).out(game.path()));
    app_.windows.settings = true;
    ui_.warm_up(app_);
    ui_.click(app_, "选择目录");
    ASSERT_TRUE(app_.tasks.folder_pick.running());
    const int drawn_before = ImGui::GetFrameCount();
    // The gate is released only after this loop, so a frame or a step that waited for the dialog
    // would never get to the end of it.
    for (int frame = 0; frame < 5; ++frame) {
        ui_.frame(app_);
        run_frame_steps(app_, 0);
    }
    EXPECT_EQ(ImGui::GetFrameCount(), drawn_before + 5);
    EXPECT_TRUE(app_.tasks.folder_pick.running()) << "the stand-in dialog is still open";
    EXPECT_FALSE(ui_.enabled("选择目录"));
    EXPECT_EQ(app_.launch.game_path, "");

    fake_.release("closed");
    ASSERT_TRUE(frames_until([&] { return !app_.tasks.folder_pick.running(); }));
    EXPECT_EQ(app_.launch.game_path, game.path());
    // The button's state is read from a drawn frame, and the last one was drawn before the steps
    // that ended the pick.
    ui_.frame(app_);
    EXPECT_TRUE(ui_.enabled("选择目录"));
}

// Installing without a game folder asks for one first, then installs there.
TEST_F(ScreensWithPowershell, InstallWithoutAFolderAsksForOneThenInstalls) {
    ASSERT_TRUE(fake_.ready());
    test::TempDir game;
    ASSERT_TRUE(test::make_game_folder(game.path()));
    fake_.set_picker(test::Behaviour().out(game.path()));
    // Held at the gate, the install can be seen running; exit code 1 then ends it as a failure.
    fake_.set_task(test::Behaviour().wait_for(fake_.gate("go")).exit(1));
    app_.launch.runtime_ready = false;
    ui_.warm_up(app_);
    ui_.click(app_, "安装运行库");
    // One click has to carry through both tasks: the dialog ends, its folder is taken, and the
    // install starts without a second click.
    ASSERT_TRUE(frames_until([&] { return app_.tasks.runtime_install.running(); }));
    EXPECT_EQ(app_.launch.game_path, game.path());
    EXPECT_EQ(app_.lines.status(), "正在下载 CnCNet YR 运行库...");
    fake_.release("go");
    ASSERT_TRUE(frames_until([&] { return !app_.tasks.runtime_install.running(); }));
    EXPECT_EQ(app_.lines.status(), "运行库安装失败");
}

// The top bar's install looks at the folder when clicked, not as it was
// when last seen: a folder that lost the game asks for another, one that
// gained it is installed into.
TEST_F(ScreensWithPowershell, InstallButtonChecksTheFolderWhenClicked) {
    ASSERT_TRUE(fake_.ready());
    test::TempDir game;
    ASSERT_TRUE(test::make_game_folder(game.path()));
    fake_.set_picker(test::Behaviour().wait_for(fake_.gate("closed")));
    fake_.set_task(test::Behaviour().wait_for(fake_.gate("go")).exit(1));
    app_.launch.runtime_ready = false;
    set_game_path(app_, game.path());
    ASSERT_TRUE(app_.launch.game_folder_valid);
    // The flag was set while the file was still there, so only a fresh look at the disk can turn
    // it false.
    ASSERT_TRUE(platform::remove_file(game / "gamemd.exe").ok());
    ui_.warm_up(app_);
    ui_.click(app_, "安装运行库");
    EXPECT_TRUE(app_.tasks.folder_pick.running()) << "the dialog asks for a folder";
    EXPECT_FALSE(app_.tasks.runtime_install.running());
    EXPECT_FALSE(app_.launch.game_folder_valid);
    fake_.release("closed");
    ASSERT_TRUE(frames_until([&] { return !app_.tasks.folder_pick.running(); }));
    // The reason for asking comes first, then the dialog's own result; a pick cancelled from the
    // settings window shows the second part alone.
    EXPECT_EQ(app_.lines.error(),
              "请先选择包含 gamemd.exe、ra2.mix、ra2md.mix 和 binkw32.dll 的红警游戏目录：未选择游戏目录");

    // An empty file will do: the folder counts as the game's by the file being there, not by its
    // content.
    ASSERT_TRUE(platform::write_file(game / "gamemd.exe", "").ok());
    ASSERT_FALSE(app_.launch.game_folder_valid);
    ui_.frame(app_);
    ui_.click(app_, "安装运行库");
    EXPECT_TRUE(app_.tasks.runtime_install.running()) << "installed into the folder without asking";
    EXPECT_FALSE(app_.tasks.folder_pick.running());
    fake_.release("go");
    ASSERT_TRUE(frames_until([&] { return !app_.tasks.runtime_install.running(); }));
    // The cancelled dialog and the install make two; a dialog opened by the second click would
    // make three.
    EXPECT_EQ(fake_.calls().size(), 2u);
}

TEST_F(ScreensWithPowershell, InstallButtonShowsProgressWhileTheInstallRuns) {
    ASSERT_TRUE(fake_.ready());
    test::TempDir game;
    ASSERT_TRUE(test::make_game_folder(game.path()));
    // The progress line is printed before the wait, so the install stays running after it has
    // reported.
    fake_.set_task(test::Behaviour().out("PROGRESS 5 10\r\n").wait_for(fake_.gate("go")).exit(1));
    set_game_path(app_, game.path());
    ui_.warm_up(app_);
    ui_.click(app_, "安装运行库");
    ASSERT_TRUE(app_.tasks.runtime_install.running());
    ui_.frame(app_);
    EXPECT_FALSE(ui_.exists("安装运行库")) << "the progress bar takes its place";
    fake_.release("go");
    // Only the frame steps run here, with no drawing: they alone have to notice the end and set
    // the status.
    ASSERT_TRUE(test::eventually([&] {
        run_frame_steps(app_, 0);
        return !app_.tasks.runtime_install.running();
    }));
    EXPECT_EQ(app_.lines.status(), "运行库安装失败");
}

}  // namespace
}  // namespace vantorel::app
