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
#include "protocol/lobby_values.h"
#include "protocol/players.h"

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

// The ticket's game cannot be started: the launch failure window shows
// `shown`, the ticket is held back until the player retries, and, while the
// player is still in the room, its server hears at once, with `failure`,
// that this member's game will not run, so that the room does not wait for
// its end. The game is recorded as this client's, so that a restart neither
// starts it by itself nor forgets to report it.
void hold_back_failed_start(LobbyApp& app, const TicketGame& game, std::string shown, const std::string& failure) {
    app.launch.error = std::move(shown);
    app.launch.start.step = start_state::Blocked{game.game_id};
    const std::optional<protocol::Room>& current = app.lobby.current_room;
    // A player who has left the room counts as done there already.
    if (!current || current->id != game.room_id || game.server != app.lobby.described_address) return;
    record_launched_game(app, game.game_id, game.server, game.room_id);
    // One line, as the server takes an event's text.
    send_request(app, api::request::ReportGameEnded{game.server, game.room_id, app.lobby.nickname,
                                                    server_key_for(app, game.server),
                                                    one_line_excerpt(shareable_failure(failure),
                                                                     protocol::event_text_limit)});
}

// Runs the game's start as a background task: the folder checks, the spawn
// files, Syringe.exe and the launch log line.
void start_task(LobbyApp& app, TicketGame game, const protocol::StartPayload& ticket) {
    const Status started = app.tasks.game_start.start(
        [run = app.outside.run_game, game_path = app.launch.game_path, ticket,
         local_name = std::string(trim_unicode_whitespace(app.lobby.nickname)), log_path = app.paths.launch_log,
         maps_folder = app.paths.maps_folder](TaskProgress&) {
            Result<platform::ChildProcess> child = run(game_path, ticket, local_name, maps_folder);
            launcher::append_launch_log(log_path, child ? launcher::launch_ok_log_line(ticket)
                                                        : launcher::launch_failed_log_line(ticket, child.error()));
            return GameStart{ticket.map_name, std::move(child)};
        });
    // Without a thread nothing was tried, so nothing was logged.
    if (!started) {
        const std::string failure = "启动游戏失败: " + started.error();
        hold_back_failed_start(app, game, failure, failure);
        app.lines.show("启动游戏失败");
        return;
    }
    app.launch.start.step = start_state::Starting{std::move(game)};
}

}  // namespace

void begin_game_start(LobbyApp& app) {
    // Only the player's own room starts a game, and only while it is
    // starting and lists the player.
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    if (!room || !room->start_payload || room->state != protocol::room_state_starting ||
        protocol::find_member(*room, app.lobby.nickname) == nullptr) {
        return;
    }
    const protocol::StartPayload& ticket = *room->start_payload;
    GameStartState& state = app.launch.start;
    if (state.started_game_id == ticket.game_id || blocked_game_id(state) == ticket.game_id) return;

    // The ticket under way is recorded when its start ends.
    if (starting_game(state) != nullptr) return;

    // Another ticket must not rewrite the spawn files under a running game.
    if (const TicketGame* running = running_game(state)) {
        const auto* held = std::get_if<start_state::Held>(&state.step);
        if (held == nullptr || held->game_id != ticket.game_id) {
            state.step = start_state::Held{*running, ticket.game_id};
            app.lines.show("游戏正在运行，暂不启动新的对局");
        }
        return;
    }

    TicketGame game{ticket.game_id, room->id, app.lobby.described_address};
    if (!app.launch.runtime_ready) {
        const std::string missing = what_the_start_misses(app);
        hold_back_failed_start(app, game, missing, missing);
        return;
    }
    start_task(app, std::move(game), ticket);
}

void poll_game_start(LobbyApp& app) {
    std::optional<GameStart> outcome = app.tasks.game_start.take_outcome();
    if (!outcome) return;
    const TicketGame* starting = starting_game(app.launch.start);
    if (starting == nullptr) return;
    TicketGame game = *starting;
    app.launch.start.step = start_state::Idle{};
    if (!outcome->game) {
        const std::string& failure = outcome->game.error();
        hold_back_failed_start(app, game, failure + "\n日志文件: " + app.paths.launch_log, failure);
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
    app.launch.start.started_game_id = game.game_id;
    record_launched_game(app, game.game_id, game.server, game.room_id);
    app.lines.show("游戏已启动，地图：" + outcome->map_name);
    if (!watched) {
        // The game runs all the same; only its end goes unreported.
        app.lines.failed("监视游戏进程失败: " + watched.error());
        return;
    }
    app.launch.start.step = start_state::Running{std::move(game)};
}

void poll_game_watch(LobbyApp& app) {
    std::optional<GameEnded> outcome = app.tasks.game_watch.take_outcome();
    if (!outcome) return;
    const TicketGame* running = running_game(app.launch.start);
    if (running == nullptr) return;
    const TicketGame ended = *running;
    app.launch.start.step = start_state::Idle{};
    report_game_end(app, ended.server, ended.room_id, std::move(*outcome));
}

void release_held_back_start(LobbyApp& app) {
    if (blocked_game_id(app.launch.start)) app.launch.start.step = start_state::Idle{};
}

void load_game_record(LobbyApp& app) {
    if (const std::uint64_t game_id = recorded_game_id(app); game_id != 0) app.launch.start.started_game_id = game_id;
}

}  // namespace vantorel::app
