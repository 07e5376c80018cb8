// The game folder and the settings file.

#include "app/actions.h"
#include "launcher/folder_picker.h"
#include "launcher/game_folder.h"
#include "settings/settings_store.h"

namespace vantorel::app {

void open_settings(LobbyApp& app) {
    app.lines.player_acted();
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
    app.lines.player_acted();
    std::optional<std::string> found = launcher::detect_game_folder();
    if (!found) {
        app.lines.failed("未自动找到游戏目录，请点击“选择目录”定位红警2或尤里的复仇安装目录");
        return;
    }
    set_game_path(app, std::move(*found));
    store_settings(app);
    app.lines.show("已自动检测到红警游戏目录");
}

void request_game_folder(LobbyApp& app) {
    app.lines.player_acted();
    if (app.tasks.folder_pick.running()) return;
    const Status started =
        app.tasks.folder_pick.start([](TaskProgress&) { return FolderPick{launcher::pick_game_folder()}; });
    if (!started) app.lines.failed("打开目录选择器失败: " + started.error());
}

void save_settings(LobbyApp& app) {
    app.lines.player_acted();
    store_settings(app);
}

void store_settings(LobbyApp& app) {
    app.launch.runtime_ready = launcher::is_runtime_ready(app.launch.game_path);
    const Status saved = settings::save_settings_to(app.paths.settings_file,
                                                    settings::ClientSettings{app.launch.game_path, app.lobby.nickname});
    if (!saved) {
        app.lines.failed(saved.error());
        return;
    }
    app.lines.show("设置已保存");
}

}  // namespace vantorel::app
