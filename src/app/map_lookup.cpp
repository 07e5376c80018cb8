#include "app/map_lookup.h"

#include <algorithm>

#include "app/server_version.h"

namespace vantorel::app {

const ServerMaps* followed_maps(const LobbyApp& app) {
    const auto found = app.maps.servers.find(app.lobby.described_address);
    return found == app.maps.servers.end() ? nullptr : &found->second;
}

bool maps_enabled(const LobbyApp& app) {
    const protocol::ServerInfo* server = v2_server(app);
    return server != nullptr && server->has(protocol::feature::maps);
}

const protocol::MapsResponse* map_catalogue(const LobbyApp& app) {
    if (!maps_enabled(app)) return nullptr;
    const ServerMaps* maps = followed_maps(app);
    return maps != nullptr && maps->catalogue ? &*maps->catalogue : nullptr;
}

const std::string* map_catalogue_error(const LobbyApp& app) {
    const ServerMaps* maps = followed_maps(app);
    return maps != nullptr && maps->error ? &*maps->error : nullptr;
}

const protocol::MapEntry* find_map(const LobbyApp& app, std::string_view map_id) {
    const protocol::MapsResponse* catalogue = map_catalogue(app);
    if (catalogue == nullptr || map_id.empty()) return nullptr;
    const auto found = std::find_if(catalogue->maps.begin(), catalogue->maps.end(),
                                    [&](const protocol::MapEntry& entry) { return entry.id == map_id; });
    return found == catalogue->maps.end() ? nullptr : &*found;
}

const MapPreview* map_preview(const LobbyApp& app, std::string_view map_id) {
    const auto found = app.maps.previews.find(std::string(map_id));
    return found == app.maps.previews.end() ? nullptr : &found->second;
}

}  // namespace vantorel::app
