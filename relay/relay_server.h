#pragma once

// vantorel-relay while it runs: the data plane on one UDP socket and the
// control plane (HTTP) on the same port number over TCP, sharing one table.

#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"
#include "relay/heartbeat.h"
#include "relay/relay_options.h"

namespace vantorel::relay {

class RelayServer {
public:
    // secret: the relay's 32 bytes, or empty when it has no name (no allocation).
    RelayServer(RelayOptions options, std::string secret);
    ~RelayServer();
    RelayServer(const RelayServer&) = delete;
    RelayServer& operator=(const RelayServer&) = delete;

    // Binds the UDP socket and then HTTP on the same port number; port 0 in
    // the options picks one free for both. Gives the port.
    Result<std::uint16_t> bind();
    // Forwards until stop() is called.
    Status run();
    // From any thread, a signal handler's waiter included.
    void stop();

    // The figures an operator graphs, in Prometheus' text format.
    std::string metrics() const;
    // Live ids and games, for the heartbeats.
    Load load() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantorel::relay
