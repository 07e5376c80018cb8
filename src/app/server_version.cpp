#include "app/server_version.h"

#include <utility>

#include "api/server_address.h"
#include "app/actions.h"
#include "app/game_record.h"
#include "app/launch_game.h"
#include "app/lobby_requests.h"
#include "app/room_events.h"
#include "app/actions.h"

namespace vantorel::app {
namespace {

const ServerVersion* known_server(const LobbyApp& app, const std::string& address) {
    const auto found = app.lobby.servers.find(address);
    return found == app.lobby.servers.end() ? nullptr : &found->second;
}

}  // namespace

std::string server_key_for(const LobbyApp& app, const std::string& address) {
    const ServerVersion* server = known_server(app, address);
    if (server == nullptr || server->known != ServerVersion::Known::v2 || !app.outside.server_key) return {};
    const Result<std::string> normalized = api::normalize_server_address(address);
    if (!normalized) return {};
    return app.outside.server_key(app.lobby.player_key, *normalized);
}

std::string server_key(const LobbyApp& app) { return server_key_for(app, app.lobby.described_address); }

const protocol::ServerInfo* v2_server(const LobbyApp& app) {
    const ServerVersion* server = known_server(app, app.lobby.described_address);
    if (server == nullptr || server->known != ServerVersion::Known::v2 || !server->info) return nullptr;
    // Without a key the client speaks version 1 to it, and draws no v2 control.
    if (server_key(app).empty()) return nullptr;
    return &*server->info;
}

bool server_dropped_v2(const LobbyApp& app) {
    const ServerVersion* server = known_server(app, app.lobby.described_address);
    return server != nullptr && server->known == ServerVersion::Known::v1 && server->spoke_v2;
}

void describe_server(LobbyApp& app) {
    ServerVersion& server = app.lobby.servers[app.lobby.described_address];
    server.known = ServerVersion::Known::asking;
    server.info.reset();
    send_request(app, api::request::DescribeServer{app.lobby.described_address});
}

void follow_server_address(LobbyApp& app) {
    if (app.lobby.server_address == app.lobby.described_address) return;
    const std::string old_server = std::exchange(app.lobby.described_address, app.lobby.server_address);
    stop_room_events(app);
    if (app.lobby.current_room) {
        // The old server's key goes with the leave, as the room belongs to it.
        send_request(app, api::request::LeaveRoom{old_server, app.lobby.current_room->id, app.lobby.nickname,
                                                  server_key_for(app, old_server)});
        app.lobby.current_room.reset();
    }
    app.lobby.rooms.clear();
    app.lobby.selected_room_id.reset();
    app.lines.connecting();
    describe_server(app);
}

namespace {

// Two texts of one server: equal, or naming the same address.
bool same_server(const std::string& typed, const std::string& followed) {
    if (typed == followed) return true;
    const Result<std::string> a = api::normalize_server_address(typed);
    const Result<std::string> b = api::normalize_server_address(followed);
    return a && b && *a == *b;
}

}  // namespace

void take_server_field(LobbyApp& app) {
    app.lines.player_acted();
    std::optional<std::string>& draft = app.lobby.server_draft;
    if (!draft || app.windows.server_change) return;
    if (same_server(*draft, app.lobby.server_address)) {
        draft.reset();
        return;
    }
    if (app.lobby.current_room) {
        app.windows.server_change = true;
        return;
    }
    app.lobby.server_address = std::move(*draft);
    draft.reset();
}

void confirm_server_change(LobbyApp& app) {
    app.lines.player_acted();
    app.windows.server_change = false;
    if (!app.lobby.server_draft) return;
    app.lobby.server_address = std::move(*app.lobby.server_draft);
    app.lobby.server_draft.reset();
}

void cancel_server_change(LobbyApp& app) {
    app.lines.player_acted();
    app.windows.server_change = false;
    app.lobby.server_draft.reset();
}

void apply_server_described(LobbyApp& app, api::result::ServerDescribed described) {
    ServerVersion& server = app.lobby.servers[described.server];
    const bool v2 = described.info && described.info->protocol >= protocol::protocol_version_2;
    if (!v2) {
        server.known = ServerVersion::Known::v1;
        server.info.reset();
        if (server.spoke_v2 && described.server == app.lobby.described_address)
            app.lines.failed(server_dropped_v2_text);
    } else {
        server.known = ServerVersion::Known::v2;
        server.info = std::move(described.info);
        server.spoke_v2 = true;
    }
    if (described.server != app.lobby.described_address) return;
    report_missed_game_end(app);
    // The room this player was in before a restart, found by its key.
    const std::string key = server_key(app);
    if (v2 && !key.empty() && !app.lobby.current_room && server.info->has(protocol::feature::identity)) {
        send_request(app, api::request::FindMyRooms{described.server, key});
    }
}

void apply_server_undecided(LobbyApp& app, const api::result::ServerUndecided& undecided) {
    const auto found = app.lobby.servers.find(undecided.server);
    if (found != app.lobby.servers.end() && found->second.known == ServerVersion::Known::asking) {
        found->second.known = ServerVersion::Known::undecided;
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
    // A ticket this client launched before the restart is not launched again.
    const protocol::Room room = *app.lobby.current_room;
    launch_game(app, room);
}

}  // namespace vantorel::app
