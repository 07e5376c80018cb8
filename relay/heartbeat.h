#pragma once

// The relay's heartbeats to its lobbies: every few seconds, a signed POST to
// each lobby saying where players reach the relay and how full it is. A lobby
// lists the relay while they arrive.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/relay_records.h"
#include "relay/relay_options.h"

namespace vantorel::relay {

// What a heartbeat says of the relay's load at the moment it is sent.
struct Load {
    std::uint32_t clients = 0;
    std::uint32_t games = 0;
};

// The body and its signature for one lobby's heartbeat, now.
struct SignedHeartbeat {
    std::string url;
    std::string body;
    std::string authorization;
};
Result<SignedHeartbeat> make_heartbeat(const RelayOptions& options, const std::string& secret, std::uint16_t port,
                                       const std::string& lobby, const Load& load, std::uint64_t unix_seconds);

class Heartbeats {
public:
    // Starts sending at once and then every options.heartbeat_seconds; each
    // failure is printed on standard error, once per lobby until it answers.
    Heartbeats(RelayOptions options, std::string secret, std::uint16_t port, std::function<Load()> load);
    ~Heartbeats();
    Heartbeats(const Heartbeats&) = delete;
    Heartbeats& operator=(const Heartbeats&) = delete;

private:
    void run();

    RelayOptions options_;
    std::string secret_;
    std::uint16_t port_;
    std::function<Load()> load_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace vantorel::relay
