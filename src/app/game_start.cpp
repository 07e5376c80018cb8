#include "app/game_start.h"

#include "common/text.h"
#include "launcher/game_launch.h"

namespace vantorel::app {

void launch_game(LobbyApp& app, const api::Room& room) {
    if (!room.start_payload) return;
    const api::StartPayload& ticket = *room.start_payload;
    const std::uint64_t game_id = ticket.game_id;
    if (app.launch.launched_game_id == game_id || app.launch.blocked_game_id == game_id) return;

    // Another ticket must not rewrite the spawn files under a running game.
    if (app.tasks.game_watch.running()) {
        if (app.launch.held_game_id != game_id) {
            app.launch.held_game_id = game_id;
            app.lines.show("游戏正在运行，暂不启动新的对局");
        }
        return;
    }

    if (!app.launch.runtime_ready) {
        app.launch.error = std::string(launcher::runtime_missing_text);
        app.launch.blocked_game_id = game_id;
        return;
    }

    const std::string local_name(trim_unicode_whitespace(app.lobby.nickname));
    const std::string& log_path = app.paths.launch_log;
    Result<platform::ChildProcess> process = launcher::start_game(app.launch.game_path, ticket, local_name);
    if (!process) {
        launcher::append_launch_log(log_path, launcher::launch_failed_log_line(ticket, process.error()));
        app.launch.error = process.error() + "\n日志文件: " + log_path;
        app.launch.blocked_game_id = game_id;
        app.lines.show("启动游戏失败");
        return;
    }

    // The watch owns the process; a game still running when the window
    // closes is left to itself.
    const Status watched = app.tasks.game_watch.start(
        [game = std::make_shared<platform::ChildProcess>(std::move(*process))](TaskProgress&) {
            (void)game->wait();
            return GameEnded{};
        });
    launcher::append_launch_log(log_path, launcher::launch_ok_log_line(ticket));
    app.launch.launched_game_id = game_id;
    app.lines.show("游戏已启动，地图：" + ticket.map_name);
    if (!watched) {
        // The game runs all the same; only its end goes unreported.
        app.launch.running_game_room_id.reset();
        app.lines.failed("监视游戏进程失败: " + watched.error());
        return;
    }
    app.launch.running_game_room_id = room.id;
}

}  // namespace vantorel::app
