#pragma once

// How far each relay is from this player, measured as the game's datagrams
// travel: UDP, never ICMP (blocked on many networks). A probe is the relay's
// 50-byte ping (both ids 0) carrying a random nonce in bytes 4-11; the relay
// answers with the first 12 bytes, and an answer counts only with the nonce
// of a probe not yet answered, within its wait.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/datagram_socket.h"

namespace vantorel::api {

struct PingPlan {
    int probes = 5;
    std::chrono::milliseconds apart{200};
    std::chrono::milliseconds wait{1000};  // for each probe's answer
};

// One relay's figure: the median round trip of the answered probes, and the
// share of probes lost.
struct RelayFigure {
    std::uint32_t ms = 0;   // meaningless when every probe was lost
    std::uint8_t loss = 0;  // 0..100
    bool operator==(const RelayFigure&) const = default;
};

// Pings every relay at once, from one socket, and gives a figure for each in
// the order given. Fails only when no socket can be had.
Result<std::vector<RelayFigure>> ping_relays(std::span<const platform::Ipv4Endpoint> relays, const PingPlan& plan = {});

}  // namespace vantorel::api
