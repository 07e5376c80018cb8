#include "app/room_restore.h"

#include <utility>

#include "app/actions.h"
#include "app/game_record.h"
#include "app/lobby_requests.h"
#include "app/server_version.h"

namespace vantorel::app {

void restore_from_server(LobbyApp& app, const std::string& server) {
    if (server != app.lobby.described_address) return;
    report_missed_game_end(app);
    // The room this player was in before a restart, found by its key.
    const protocol::ServerInfo* info = v2_server(app);
    const std::string key = server_key(app);
    if (info != nullptr && !key.empty() && !app.lobby.current_room && info->has(protocol::feature::identity)) {
        send_request(app, api::request::FindMyRooms{server, key});
    }
}

void apply_my_rooms(LobbyApp& app, api::result::MyRoomsFound found) {
    if (found.server != app.lobby.described_address || app.lobby.current_room || found.rooms.empty()) return;
    // The player goes on as the member its key owns there, under that
    // member's name, whatever name it started with.
    if (!found.players.empty() && !found.players.front().empty()) {
        app.lobby.nickname = found.players.front();
        remember_nickname(app, app.lobby.nickname);
    }
    app.lobby.current_room = std::move(found.rooms.front());
    app.lobby.selected_room_id = app.lobby.current_room->id;
    app.lines.show("已回到房间：" + app.lobby.current_room->name);
}

}  // namespace vantorel::app
