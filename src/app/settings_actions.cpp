// The game folder and the settings file.

#include "app/actions.h"
#include "launcher/folder_picker.h"
#include "launcher/game_folder.h"
#include "settings/settings_store.h"

namespace vantorel::app {

void open_settings(LobbyApp& app) {
    app.lines.settings_acted();
    app.windows.settings = true;
    check_game_folder(app);
}

void set_game_path(LobbyApp& app, std::string folder) {
    app.launch.game_path = std::move(folder);
    check_game_folder(app);
    app.launch.runtime_ready = launcher::is_runtime_ready(app.launch.game_path);
}

void check_game_folder(LobbyApp& app) {
    app.launch.game_folder_valid = launcher::is_valid_game_folder(app.launch.game_path);
}

void detect_game_folder(LobbyApp& app) {
    app.lines.settings_acted();
    if (app.tasks.folder_search.running()) return;
    const Status started = app.tasks.folder_search.start([](TaskProgress&) {
        return FolderSearch{launcher::detect_game_folder(), true};
    });
    if (!started) app.lines.settings_failed("自动检测游戏目录失败: " + started.error());
}

void request_game_folder(LobbyApp& app) {
    app.lines.settings_acted();
    if (app.tasks.folder_pick.running()) return;
    const Status started =
        app.tasks.folder_pick.start([pick = app.outside.pick_folder, run_script = app.outside.run_powershell](
                                        TaskProgress&) { return FolderPick{pick(run_script)}; });
    if (!started) app.lines.settings_failed("打开目录选择器失败: " + started.error());
}

void save_settings(LobbyApp& app) {
    app.lines.settings_acted();
    store_settings(app);
}

void store_settings(LobbyApp& app) {
    app.launch.runtime_ready = launcher::is_runtime_ready(app.launch.game_path);
    const Status saved = settings::save_settings_to(app.paths.settings_file,
                                                    settings::ClientSettings{app.launch.game_path, app.lobby.nickname, app.lobby.player_key});
    if (!saved) {
        app.lines.settings_failed(saved.error());
        return;
    }
    app.lines.show("设置已保存");
}

void remember_nickname(LobbyApp& app, const std::string& nickname) {
    if (app.paths.settings_file.empty()) return;
    settings::ClientSettings stored = settings::load_settings_from(app.paths.settings_file);
    if (stored.nickname == nickname) return;
    stored.nickname = nickname;
    // A file that could not be read gives its defaults: what this run holds takes their place.
    if (stored.game_path.empty()) stored.game_path = app.launch.game_path;
    if (!app.lobby.player_key.empty()) stored.player_key = app.lobby.player_key;
    (void)settings::save_settings_to(app.paths.settings_file, stored);
}

}  // namespace vantorel::app
