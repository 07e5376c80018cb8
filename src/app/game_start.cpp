#include "app/game_start.h"

#include <memory>
#include <utility>

#include "app/game_record.h"
#include "app/lobby_requests.h"
#include "app/server_version.h"
#include "common/text.h"
#include "launcher/game_folder.h"
#include "launcher/game_launch.h"
#include "protocol/lobby_v2.h"

namespace vantorel::app {
namespace {

// What the others in the room may read of a failure: the text without a
// path after its first ": " (a folder's path may name the player's own
// account); the part before it says what went wrong.
std::string shareable_failure(std::string_view failure) {
    const std::size_t colon = failure.find(": ");
    if (colon != std::string_view::npos && failure.find_first_of("/\\", colon) != std::string_view::npos) {
        return std::string(failure.substr(0, colon));
    }
    return std::string(failure);
}

// Why a game cannot start without the runtime, and what the player can do:
// a missing or wrong game folder is chosen in the settings; the runtime is
// waited for only while its install runs, and installed from the settings
// otherwise.
std::string what_the_start_misses(const LobbyApp& app) {
    if (app.tasks.runtime_install.running()) return std::string(launcher::runtime_missing_text);
    const Result<std::string> folder = launcher::normalize_game_path(app.launch.game_path);
    if (!folder) return folder.error();
    if (const Status game = launcher::validate_game_folder(*folder); !game) {
        return game.error() + "，请打开设置选择正确的游戏目录";
    }
    if (const Status runtime = launcher::check_runtime_files(*folder); !runtime) {
        return runtime.error() + "（打开设置可一键安装）";
    }
    return std::string(launcher::runtime_missing_text);
}

// Runs the game's start as a background task: the folder checks, the spawn
// files, Syringe.exe and the launch log line.
void start_task(LobbyApp& app, const std::string& room_id, const protocol::StartPayload& ticket) {
    const Status started = app.tasks.game_start.start(
        [run = app.outside.run_game, game_path = app.launch.game_path, ticket, room_id,
         local_name = std::string(trim_unicode_whitespace(app.lobby.nickname)), log_path = app.paths.launch_log,
         maps_folder = app.paths.maps_folder](TaskProgress&) {
            Result<platform::ChildProcess> game = run(game_path, ticket, local_name, maps_folder);
            launcher::append_launch_log(log_path, game ? launcher::launch_ok_log_line(ticket)
                                                       : launcher::launch_failed_log_line(ticket, game.error()));
            return GameStart{ticket.game_id, room_id, ticket.map_name, std::move(game)};
        });
    // Without a thread nothing was tried, so nothing was logged.
    if (!started) {
        const std::string failure = "启动游戏失败: " + started.error();
        hold_back_failed_start(app, room_id, ticket.game_id, failure, failure);
        app.lines.show("启动游戏失败");
    }
}

}  // namespace

void hold_back_failed_start(LobbyApp& app, const std::string& room_id, std::uint64_t game_id, std::string shown,
                            const std::string& failure) {
    app.launch.error = std::move(shown);
    app.launch.blocked_game_id = game_id;
    const std::optional<protocol::Room>& current = app.lobby.current_room;
    // A player who has left the room counts as done there already.
    if (!current || current->id != room_id) return;
    const std::string& server = app.lobby.described_address;
    record_launched_game(app, game_id, server, room_id);
    // One line, as the server takes an event's text.
    send_request(app, api::request::ReportGameEnded{server, room_id, app.lobby.nickname, server_key_for(app, server),
                                                    one_line_excerpt(shareable_failure(failure),
                                                                     protocol::event_text_limit)});
}

void begin_game_start(LobbyApp& app, const protocol::Room& room) {
    if (!room.start_payload) return;
    const protocol::StartPayload& ticket = *room.start_payload;
    const std::uint64_t game_id = ticket.game_id;
    if (app.launch.launched_game_id == game_id || app.launch.blocked_game_id == game_id) return;

    // The ticket under way is recorded when its start ends; any other one is
    // looked at again with the next room list.
    if (app.tasks.game_start.running()) return;

    // Another ticket must not rewrite the spawn files under a running game.
    if (app.tasks.game_watch.running()) {
        if (app.launch.held_game_id != game_id) {
            app.launch.held_game_id = game_id;
            app.lines.show("游戏正在运行，暂不启动新的对局");
        }
        return;
    }

    if (!app.launch.runtime_ready) {
        const std::string missing = what_the_start_misses(app);
        hold_back_failed_start(app, room.id, game_id, missing, missing);
        return;
    }

    start_task(app, room.id, ticket);
}

void poll_game_start(LobbyApp& app) {
    std::optional<GameStart> outcome = app.tasks.game_start.take_outcome();
    if (!outcome) return;
    if (!outcome->game) {
        const std::string& failure = outcome->game.error();
        hold_back_failed_start(app, outcome->room_id, outcome->game_id, failure + "\n日志文件: " + app.paths.launch_log,
                               failure);
        app.lines.show("启动游戏失败");
        return;
    }

    // The watch owns the process; a game still running when the window
    // closes is left to itself.
    const Status watched =
        app.tasks.game_watch.start([game = std::make_shared<platform::ChildProcess>(std::move(*outcome->game)),
                                    game_path = app.launch.game_path, launched_at = launch_time_now()](TaskProgress&) {
            (void)game->wait();
            std::optional<protocol::GameResult> result = finished_game_result(game_path, launched_at);
            return result ? GameEnded{true, std::move(*result)} : GameEnded{};
        });
    app.launch.launched_game_id = outcome->game_id;
    record_launched_game(app, outcome->game_id, app.lobby.described_address, outcome->room_id);
    app.lines.show("游戏已启动，地图：" + outcome->map_name);
    if (!watched) {
        // The game runs all the same; only its end goes unreported.
        app.launch.running_game_room_id.reset();
        app.launch.running_game_server.reset();
        app.lines.failed("监视游戏进程失败: " + watched.error());
        return;
    }
    app.launch.running_game_room_id = std::move(outcome->room_id);
    app.launch.running_game_server = app.lobby.described_address;
}

}  // namespace vantorel::app
