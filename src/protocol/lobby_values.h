#pragma once

// Fixed values of the lobby protocol that the client and the server both use.

#include <cstdint>
#include <string_view>

namespace vantorel::protocol {

// Room::state: open for joining and readying, or holding a start ticket.
inline constexpr std::string_view room_state_waiting = "waiting";
inline constexpr std::string_view room_state_starting = "starting";

// A room's players: a start needs this many at least, and a room holds this
// many at most (as its max_players says, within these).
inline constexpr std::uint64_t fewest_players = 2;
inline constexpr std::uint64_t most_players = 8;

// The one map the client can start, as Room::map_file and StartPayload::map_file
// name it; also its file name in the game folder.
inline constexpr std::string_view snow_valley_map_file = "2_snow_valley.map";
// The start positions that map has (its waypoints 0 and 1).
inline constexpr std::uint8_t snow_valley_start_positions = 2;

}  // namespace vantorel::protocol
