#pragma once

// The client's one door to the lobby server. It owns what its exchanges
// keep between them: the kept connections of version 2 and the last room
// list. The app makes one and holds it; the API worker, the events poll and
// the maps' downloads all ask through it, each on its own thread.
//
// Connections are lent out one exchange at a time: a thread borrows one
// (the idle one to that server if there is one), and gives it back after,
// so no two exchanges ever share one and each thread's next exchange finds
// the connection open. What the client holds closes when it is destroyed,
// on the thread that lets it go last, never at a thread's end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_messages.h"
#include "api/api_operations.h"
#include "api/http_transport.h"
#include "api/relay_ping.h"
#include "common/result.h"
#include "protocol/lobby_v2.h"

namespace vantorel::api {

class LobbyClient {
public:
    LobbyClient() = default;
    LobbyClient(const LobbyClient&) = delete;
    LobbyClient& operator=(const LobbyClient&) = delete;

    // One lobby request (api/api_operations.h): the API worker's.
    ApiResult run(const ApiRequest& request);

    // The waiting room's long poll (api/room_events.h).
    Result<protocol::EventsResponse> fetch_events(std::string_view server, std::string_view server_key,
                                                  std::string_view room_id, std::uint64_t after, std::uint64_t wait);

    // The maps' downloads (api/map_downloads.h, api/map_file_download.h).
    Result<protocol::MapsResponse> fetch_map_catalogue(std::string_view server, std::string_view server_key);
    Result<std::string> fetch_map_preview(std::string_view server, std::string_view server_key, std::string_view map_id,
                                          std::size_t max_bytes);
    Result<std::string> fetch_map_file(std::string_view server, std::string_view server_key, std::string_view map_id,
                                       std::size_t max_bytes, const DownloadProgress& progress,
                                       DownloadLimits limits = {});

    // The relays' pings (api/relay_ping.h), beside the lobby's exchanges:
    // each call on its own socket.
    Result<std::vector<RelayFigure>> ping_relays(std::span<const platform::Ipv4Endpoint> relays,
                                                 const PingPlan& plan = {});

    // Closes the idle connections: the next exchange of each opens anew.
    void close_connections();

    // Kept connections that wait idle for their next exchange.
    std::size_t idle_connections();

private:
    // A borrowed connection, given back when it goes.
    class Lease {
    public:
        Lease(LobbyClient& client, std::string_view server);
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        KeptConnection& operator*() { return *connection_; }

    private:
        LobbyClient& client_;
        std::unique_ptr<KeptConnection> connection_;
    };

    // More idle ones than this are closed as they come back.
    static constexpr std::size_t idle_limit = 4;

    std::mutex mutex_;
    std::vector<std::unique_ptr<KeptConnection>> idle_;
    KeptRoomList rooms_;
};

}  // namespace vantorel::api
