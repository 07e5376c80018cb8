// The game folder and the settings file.

#include "app/actions.h"
#include "launcher/folder_picker.h"
#include "launcher/game_folder.h"
#include "settings/settings_store.h"

namespace vantorel::app {

void open_settings(LobbyApp& app) {
    app.windows.settings = true;
    game_path_edited(app);
}

void set_game_path(LobbyApp& app, std::string folder) {
    app.launch.game_path = std::move(folder);
    game_path_edited(app);
    app.launch.runtime_ready = launcher::is_runtime_ready(app.launch.game_path);
}

void game_path_edited(LobbyApp& app) {
    app.launch.game_folder_valid = launcher::is_valid_game_folder(app.launch.game_path);
}

void detect_game_folder(LobbyApp& app) {
    std::optional<std::string> found = launcher::detect_game_folder();
    if (!found) {
        app.error = "未自动找到游戏目录，请点击“选择目录”定位红警2或尤里的复仇安装目录";
        return;
    }
    set_game_path(app, std::move(*found));
    save_settings(app);
    app.status = "已自动检测到红警游戏目录";
}

void request_game_folder(LobbyApp& app) {
    if (app.tasks.folder_pick.running()) return;
    const Status started =
        app.tasks.folder_pick.start([](TaskProgress&) { return FolderPick{launcher::pick_game_folder()}; });
    if (!started) app.error = "打开目录选择器失败: " + started.error();
}

void save_settings(LobbyApp& app) {
    app.launch.runtime_ready = launcher::is_runtime_ready(app.launch.game_path);
    const Status saved = settings::save_settings_to(app.paths.settings_file,
                                                    settings::ClientSettings{app.launch.game_path, app.lobby.nickname});
    if (!saved) {
        app.error = saved.error();
        return;
    }
    app.status = "设置已保存";
    app.error.reset();
}

}  // namespace vantorel::app
