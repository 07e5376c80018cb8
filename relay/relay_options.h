#pragma once

// vantorel-relay's command line.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "relay/relay_table.h"

namespace vantorel::relay {

struct RelayOptions {
    std::uint32_t host = 0;  // 0.0.0.0: every interface
    std::uint16_t port = 50000;
    RelayLimits limits;
    bool open_requests = false;
    std::size_t open_requests_per_minute = 4;
    bool maintenance = false;
    // Who this relay is to its lobbies; allocation and heartbeats need both.
    std::string name;
    std::string secret_file;
    // Heartbeats go to each lobby while public_ip is set.
    std::vector<std::string> lobbies;
    std::string public_ip;
    std::string region;
    std::string isp;
    std::uint64_t heartbeat_seconds = 15;
    // The UDP socket's buffers each way: a burst of every player's frame
    // waits there instead of being dropped.
    std::size_t socket_buffer_bytes = 4u << 20;
    bool help = false;
};

Result<RelayOptions> parse_relay_options(std::span<const std::string_view> arguments);
std::string relay_usage();

// The relay's secret from a file its owner alone may read (a file others can
// read is refused, as ssh refuses such a key).
Result<std::string> read_relay_secret(const std::string& path);

}  // namespace vantorel::relay
