#include "api/lobby_client.h"

#include <algorithm>
#include <utility>

#include "api/map_downloads.h"
#include "api/map_file_download.h"
#include "api/room_events.h"
#include "api/server_address.h"

namespace vantorel::api {

LobbyClient::Lease::Lease(LobbyClient& client, std::string_view server) : client_(client) {
    const Result<std::string> address = normalize_server_address(server);
    {
        const std::lock_guard lock(client_.mutex_);
        std::vector<std::unique_ptr<KeptConnection>>& idle = client_.idle_;
        // The one last used to this server, else the one last used at all
        // (its socket then closes and another opens).
        auto found = std::find_if(idle.rbegin(), idle.rend(), [&](const std::unique_ptr<KeptConnection>& kept) {
            return address && kept->address == *address;
        });
        if (found == idle.rend() && !idle.empty()) found = idle.rbegin();
        if (found != idle.rend()) {
            connection_ = std::move(*found);
            idle.erase(std::next(found).base());
        }
    }
    if (!connection_) connection_ = std::make_unique<KeptConnection>();
}

LobbyClient::Lease::~Lease() {
    std::unique_ptr<KeptConnection> closing;
    {
        const std::lock_guard lock(client_.mutex_);
        if (connection_->stream.is_open() && client_.idle_.size() < idle_limit) {
            client_.idle_.push_back(std::move(connection_));
        } else {
            closing = std::move(connection_);
        }
    }
    // Closed, if at all, outside the lock.
}

ApiResult LobbyClient::run(const ApiRequest& request) {
    Lease kept(*this, std::visit([](const auto& r) -> std::string_view { return r.server; }, request));
    return run_request(*kept, rooms_, request);
}

Result<protocol::EventsResponse> LobbyClient::fetch_events(std::string_view server, std::string_view server_key,
                                                           std::string_view room_id, std::uint64_t after,
                                                           std::uint64_t wait) {
    Lease kept(*this, server);
    return api::fetch_events(*kept, server, server_key, room_id, after, wait);
}

Result<protocol::MapsResponse> LobbyClient::fetch_map_catalogue(std::string_view server, std::string_view server_key) {
    Lease kept(*this, server);
    return api::fetch_map_catalogue(*kept, server, server_key);
}

Result<std::string> LobbyClient::fetch_map_preview(std::string_view server, std::string_view server_key,
                                                   std::string_view map_id, std::size_t max_bytes) {
    Lease kept(*this, server);
    return api::fetch_map_preview(*kept, server, server_key, map_id, max_bytes);
}

Result<std::string> LobbyClient::fetch_map_file(std::string_view server, std::string_view server_key,
                                                std::string_view map_id, std::size_t max_bytes,
                                                const DownloadProgress& progress, DownloadLimits limits) {
    // A download takes a connection of its own for its one long answer.
    return api::fetch_map_file(server, server_key, map_id, max_bytes, progress, limits);
}

Result<std::vector<RelayFigure>> LobbyClient::ping_relays(std::span<const platform::Ipv4Endpoint> relays,
                                                          const PingPlan& plan) {
    return api::ping_relays(relays, plan);
}

void LobbyClient::close_connections() {
    std::vector<std::unique_ptr<KeptConnection>> closing;
    {
        const std::lock_guard lock(mutex_);
        closing.swap(idle_);
    }
}

std::size_t LobbyClient::idle_connections() {
    const std::lock_guard lock(mutex_);
    return idle_.size();
}

}  // namespace vantorel::api
