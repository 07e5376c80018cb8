#include "app/outside.h"

#include "api/player_key.h"

namespace vantorel::app {

Outside lobby_outside(const std::shared_ptr<api::LobbyClient>& client) {
    Outside outside;
    outside.server_key = [](const std::string& player_key, const std::string& normalized_address) {
        return api::is_player_key(player_key) ? api::derive_server_key(player_key, normalized_address) : std::string();
    };
    outside.fetch_events = [client](const std::string& server, const std::string& server_key,
                                    const std::string& room_id, std::uint64_t after, std::uint64_t wait) {
        return client->fetch_events(server, server_key, room_id, after, wait);
    };
    outside.fetch_maps = [client](const std::string& server, const std::string& server_key) {
        return client->fetch_map_catalogue(server, server_key);
    };
    outside.fetch_map_preview = [client](const std::string& server, const std::string& server_key,
                                         const std::string& map_id, std::size_t max_bytes) {
        return client->fetch_map_preview(server, server_key, map_id, max_bytes);
    };
    outside.ping_relays = [client](const std::vector<platform::Ipv4Endpoint>& relays) {
        return client->ping_relays(relays);
    };
    return outside;
}

}  // namespace vantorel::app
