#include "app/server_version.h"

#include "api/server_address.h"
#include "app/lobby_requests.h"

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
}

void apply_server_undecided(LobbyApp& app, const api::result::ServerUndecided& undecided) {
    const auto found = app.lobby.servers.find(undecided.server);
    if (found != app.lobby.servers.end() && found->second.known == ServerVersion::Known::asking) {
        found->second.known = ServerVersion::Known::undecided;
    }
}

}  // namespace vantorel::app
