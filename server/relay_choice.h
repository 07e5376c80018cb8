#pragma once

// The relays a lobby's games go through, and which one a room's game takes:
// the relays configured (stock relays that send no heartbeat) and those
// whose heartbeats arrive, ranked for a room by its members' figures.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/lobby_relays.h"
#include "protocol/relay_records.h"

namespace vantorel::server {

// A relay a game may go through now.
struct RelayEndpoint {
    std::string id;    // its name ([a-z0-9-]{1,32})
    std::string name;  // as players see it
    std::string ip;    // dotted IPv4, as the game reads it
    std::uint16_t port = 0;
    std::string region;
    std::string isp;
    // A relay of this project, known by its heartbeats: its ids come from a
    // signed POST /api/allocate. Otherwise a stock relay configured by the
    // operator, whose ids come from GET /request.
    bool announced = false;
    std::uint8_t load = 0;  // 0..100

    bool operator==(const RelayEndpoint&) const = default;
};

// A stock relay the operator names (--static-relay, --tunnel).
struct StaticRelay {
    std::string name;
    std::string ip;
    std::uint16_t port = 0;
    std::string region;
    std::string isp;

    bool operator==(const StaticRelay&) const = default;
};

// The name --tunnel's relay goes by.
inline constexpr std::string_view default_relay = "default";

struct RelaySetup {
    std::vector<StaticRelay> statics;
    // A relay whose last heartbeat is this old is no longer listed.
    std::chrono::seconds stale_after{45};
};

// One member's figures for one relay.
struct RelayFigure {
    std::uint32_t ms = 0;
    std::uint8_t loss = 0;

    bool operator==(const RelayFigure&) const = default;
};
// A member's figures, by relay id.
using RelayFigures = std::map<std::string, RelayFigure, std::less<>>;

// What a member without a figure for a relay scores it.
inline constexpr std::uint32_t unknown_relay_score = 1000;

// The median round trip and ten times the percentage lost; a member
// without a figure scores unknown_relay_score.
std::uint32_t relay_score(const RelayFigures* figures, std::string_view relay);

// The relays in the order a room's game tries them: the least worst-member
// score first, ties by load, then by id. A pinned relay still listed goes
// first whatever its score; with "default" first, the relay named so leads
// the automatic order (a version 1 room, whose players report nothing).
std::vector<RelayEndpoint> rank_relays(std::vector<RelayEndpoint> listed,
                                       const std::vector<const RelayFigures*>& members, std::string_view pinned);

// What the lobby lists of a relay.
protocol::RelayInfo relay_info(const RelayEndpoint& relay);

// A relay's load from its heartbeat, 0..100.
std::uint8_t relay_load(const protocol::HeartbeatBody& heartbeat);

}  // namespace vantorel::server
