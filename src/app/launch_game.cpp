#include "app/launch_game.h"

#include "app/start_game.h"
#include "launcher/game_folder.h"
#include "launcher/game_launch.h"

namespace vantorel::app {
namespace {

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

}  // namespace

void launch_game(LobbyApp& app, const protocol::Room& room) {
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

    start_game(app, room.id, ticket);
}

}  // namespace vantorel::app
