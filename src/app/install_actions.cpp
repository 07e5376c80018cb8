// The runtime and update installs and the launch failure window: background
// tasks started here, their outcomes applied by the frame steps.

#include "app/actions.h"
#include "app/game_start.h"
#include "app/lobby_requests.h"
#include "launcher/folder_picker.h"
#include "launcher/runtime_install.h"
#include "update/update_install.h"

namespace vantorel::app {

void install_runtime_into_game_path(LobbyApp& app) {
    if (app.tasks.runtime_install.running()) return;
    const Status started =
        app.tasks.runtime_install
            .start([folder = app.launch.game_path, run_script = app.outside.run_powershell](
                       TaskProgress& progress) { return launcher::install_runtime(folder, progress, run_script); },
                   0, "准备下载");
    if (!started) {
        app.launch.runtime_ready = false;
        app.lines.settings_failed("调用运行库安装程序失败: " + started.error());
        app.lines.show("运行库安装失败");
        return;
    }
    app.lines.show("正在下载 CnCNet YR 运行库...");
}

void start_runtime_install(LobbyApp& app) {
    app.lines.settings_acted();
    if (app.tasks.runtime_install.running()) return;
    // The folder as it is now: files may have come or gone since it was last looked at.
    check_game_folder(app);
    if (app.launch.game_folder_valid) {
        install_runtime_into_game_path(app);
        return;
    }
    // The folder comes first; the install follows when the dialog closes.
    if (app.tasks.folder_pick.running()) return;
    const Status started = app.tasks.folder_pick.start(
        [pick = app.outside.pick_folder, run_script = app.outside.run_powershell](TaskProgress&) {
            return FolderPick{pick(run_script), true};
        });
    if (!started) {
        app.lines.settings_failed(
            "请先选择包含 gamemd.exe、ra2.mix、ra2md.mix 和 binkw32.dll 的红警游戏目录：打开目录选择器失败: " +
            started.error());
        app.lines.show("尚未选择有效的红警游戏目录");
    }
}

void start_update_install(LobbyApp& app) {
    app.lines.player_acted();
    if (app.tasks.update_install.running()) return;
    if (!app.update.info) {
        app.lines.failed("当前没有可安装的新版本");
        return;
    }
    const Status started =
        app.tasks.update_install
            .start([update = *app.update.info, run_script = app.outside.run_powershell](
                       TaskProgress& progress) { return update::install_update(update, progress, run_script); },
                   0, "准备检查更新");
    if (!started) {
        // The install button must come back.
        app.lines.failed("启动更新下载失败: " + started.error());
        app.lines.show("更新失败");
        return;
    }
    app.update.installing_sha256 = app.update.info->sha256;
    app.lines.show("正在下载并安装 " + app.update.info->version);
}

// One check at a time: check_pending is set here and must be cleared when the check ends, or every
// later call returns at once. last_check takes the time of asking, not of the answer.
void request_update_check(LobbyApp& app, std::uint64_t now) {
    if (app.update.check_pending) return;
    app.update.check_pending = true;
    app.update.error.reset();
    app.update.last_check = now;
    send_request(app, api::request::CheckUpdate{app.lobby.server_address, app.update.public_key});
}

void retry_launch(LobbyApp& app) {
    app.lines.player_acted();
    release_held_back_start(app);
    app.launch.error.reset();
    // Tried again at once, not a frame later.
    begin_game_start(app);
}

// The ticket stays held back: only "重试启动" tries it again.
void return_to_room(LobbyApp& app) {
    app.lines.player_acted();
    app.launch.error.reset();
    if (app.lobby.current_room) app.lobby.selected_room_id = app.lobby.current_room->id;
}

// Only the message goes: blocked_game_id stays, so launch_game keeps refusing the failed ticket.
void dismiss_launch_failure(LobbyApp& app) {
    app.lines.player_acted();
    app.launch.error.reset();
}

}  // namespace vantorel::app
