#include "settings/apply_settings.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "settings/settings_store.h"
#include "support/helpers.h"

namespace vantorel::settings {
namespace {

// apply_settings writes the real settings file beside this test program;
// it is removed again afterwards.
class ApplySettings : public ::testing::Test {
protected:
    void TearDown() override { (void)platform::remove_file(settings_path()); }
};

TEST_F(ApplySettings, SavesTheTextsAsTheyAreAndRefreshesTheRuntimeFlag) {
    test::TempDir game;
    for (const char* name : {"Syringe.exe", "gamemd-spawn.exe", "Ares.dll", "CnCNet-Spawner.dll", "Phobos.dll"}) {
        ASSERT_TRUE(platform::write_file(game / name, "").ok());
    }
    app::LobbyApp app;
    app.game_path = " \"" + game.path() + "\" ";
    app.nickname = " 玩家 ";
    app.error = "old error";
    apply_settings(app);
    EXPECT_TRUE(app.runtime_ready);
    EXPECT_EQ(app.status, "设置已保存");
    EXPECT_FALSE(app.error.has_value());
    EXPECT_EQ(load_settings(), (ClientSettings{app.game_path, " 玩家 "}));
}

TEST_F(ApplySettings, FailureGoesToTheErrorLineAndKeepsTheStatus) {
    // A folder in the settings file's place makes every save fail.
    ASSERT_TRUE(platform::create_directories(settings_path()).ok());
    app::LobbyApp app;
    app.status = "房间列表已更新，共 1 个房间";
    app.runtime_ready = true;
    app.game_path = "";
    apply_settings(app);
    EXPECT_FALSE(app.runtime_ready);
    EXPECT_EQ(app.status, "房间列表已更新，共 1 个房间");
    ASSERT_TRUE(app.error.has_value());
    EXPECT_TRUE(app.error->starts_with("failed to write " + settings_path() + ": ")) << *app.error;
    std::error_code ignored;
    std::filesystem::remove_all(test::fs_path(settings_path()), ignored);
}

}  // namespace
}  // namespace vantorel::settings
