#pragma once

// What the app keeps of the relays of the player's room (app/relay_pings.h).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/relay_ping.h"
#include "common/result.h"
#include "protocol/lobby_relays.h"

namespace vantorel::app {

inline constexpr std::uint64_t relay_pings_period_ms = 30000;

// What one round of pings measured: the relays pinged, each with its figure
// (the same order), or why no socket could be had.
struct RelaysPinged {
    std::string server;
    std::string room_id;
    std::vector<protocol::RelayInfo> relays;
    Result<std::vector<api::RelayFigure>> figures;
};

// The relays of the room the player is in, and the player's figures for them.
struct RoomRelays {
    std::string server;
    std::string room_id;
    std::vector<protocol::RelayInfo> relays;
    // The player's own figures, by relay id, from the last round that measured.
    std::vector<protocol::RelayPing> own;
    // When the last round was asked for (monotonic milliseconds); none: not yet in this room.
    std::optional<std::uint64_t> last_round;
    // The server answered a report of the player's figures for this room
    // (took it, or refused it for good).
    bool reported = false;
};

// The player's own figure for a relay, if it has one.
const protocol::RelayPing* own_relay_figure(const RoomRelays& relays, const std::string& relay_id);

}  // namespace vantorel::app
