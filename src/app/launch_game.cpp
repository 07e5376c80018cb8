#include "app/launch_game.h"

#include "app/start_game.h"
#include "launcher/game_launch.h"

namespace vantorel::app {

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
        app.launch.error = std::string(launcher::runtime_missing_text);
        app.launch.blocked_game_id = game_id;
        return;
    }

    start_game(app, room.id, ticket);
}

}  // namespace vantorel::app
