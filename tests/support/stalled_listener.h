#pragma once

// A loopback address that never answers a connection attempt: a listener
// whose queue of connections not yet accepted is full. The system then drops
// each further attempt without a reply, as on an address whose packets are
// dropped, so the connecting side waits until its own time-out.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/socket.h"

namespace vantorel::test {

class StalledListener {
public:
    // Fills the queue (listen backlog 0, the connections that still fit held
    // open, never accepted). Throws std::runtime_error when the system
    // refuses or takes every attempt instead of dropping it.
    StalledListener();

    std::uint16_t port() const { return listener_.port(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    platform::Endpoint endpoint() const;
    // The connections held in the queue.
    std::size_t held() const { return held_.size(); }

private:
    platform::TcpListener listener_;
    std::vector<platform::TcpStream> held_;
};

}  // namespace vantorel::test
