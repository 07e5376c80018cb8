#pragma once

// The lobby server: the lobby's routes served by libmicrohttpd, one request
// per connection for version 1, kept alive between version 2 requests. A few
// threads each wait on epoll for all of their connections, so a slow client
// holds a connection slot and a little memory, never a thread; a held events
// request is a suspended connection, woken by its room's next event or by
// the run loop at its deadline; so is a start while a relay allocates its
// ids. Used by vantorel-lobby and, in-process, by
// the tests.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "protocol/wire_records.h"
#include "common/result.h"
#include "server/lobby_routes.h"
#include "server/request_rate.h"
#include "server/room_store.h"

namespace vantorel::server {

struct ServerLimits {
    // Threads serving connections, each with its own event loop: as many
    // as the machine has cores, 2 to 16.
    unsigned threads = std::clamp(std::thread::hardware_concurrency(), 2u, 16u);
    // Open connections at once; beyond them new ones are closed on accept.
    // Each held events request keeps one.
    std::size_t connections = 20000;
    // Open connections from one address (0: no limit). The trusted proxy is
    // exempt: it carries everyone's connections.
    std::size_t connections_per_address = 16;
    // Memory one connection may use for the request's head and the answer's
    // headers; a head that does not fit is refused by the library itself.
    std::size_t connection_memory = 32 * 1024;
    HeadLimits request;
    // A connection that sends nothing for this long is closed, also a
    // version 2 one kept alive between requests.
    std::chrono::seconds idle_timeout{5};
    // Whatever it sends, a connection is closed this long after it was
    // accepted or answered its last request: a whole request and its answer
    // fit in it. A held request's wait (for events, or a start's relay)
    // does not count.
    std::chrono::seconds connection_deadline{10};
    // Events requests held at once for one client address (0: no limit).
    std::size_t held_events_per_address = 60;
    // The reverse proxy whose X-Forwarded-For names the client (empty: none).
    std::string trusted_proxy;
    // The rates of the requests that change the lobby's state (POST, DELETE),
    // per address and per player id, the identity rule and the server's name.
    LobbyPolicy policy;
    // The kernel's send buffer of each accepted connection (it doubles it):
    // a client that does not read its answer makes the system hold this
    // much for it, not the megabytes a buffer that tunes itself grows to.
    // The rest of an answer stays in the one copy all connections share.
    int send_buffer_bytes = 16 * 1024;
};

class LobbyServer {
public:
    // Without a keeper the lobby's state is the store's own, in this process.
    LobbyServer(RoomStore store, const protocol::UpdateResponse& update, ServerLimits limits = {},
                std::unique_ptr<StoreKeeper> keeper = nullptr);
    LobbyServer(const LobbyServer&) = delete;
    LobbyServer& operator=(const LobbyServer&) = delete;
    ~LobbyServer();

    // Prints one line per answered request to standard output.
    void log_requests();

    // Starts listening and serving; gives the port (the one picked when port
    // is 0). Clients are served from here on, before run() begins.
    Result<std::uint16_t> bind(const std::string& host, std::uint16_t port);
    // Keeps the connection deadlines and answers the held events requests
    // whose wait ran out, until stop(); then answers every held request,
    // closes every connection and ends the serving threads, within 2 s.
    // Call once, after bind.
    Status run();
    // From any thread, before or during run(), as often as wanted.
    void stop();

    LobbyService& service();
    // Events requests held now.
    std::size_t held_requests() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantorel::server
