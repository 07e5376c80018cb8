#pragma once

// From a start ticket to the files the spawner reads in the game folder:
// spawn.ini (who plays where, and the relay) and spawnmap.ini (the map).

#include <string>
#include <string_view>

#include "common/result.h"
#include "launcher/snow_valley_map.h"
#include "protocol/lobby_values.h"
#include "protocol/wire_records.h"

namespace vantorel::launcher {

inline constexpr std::string_view spawn_map_file = "spawnmap.ini";
inline constexpr std::string_view spawn_ini_file = "spawn.ini";

// The spawn.ini text, CR LF line ends. The local player must be in the ticket.
std::string build_spawn_ini(const protocol::StartPayload& ticket, const std::string& local_name);

// Whether spawn files can be made from the ticket for this player: the
// player is in it, the map is the built-in one or a server's map named by a
// valid id (launcher/map_files.h), and no value would break a line of
// spawn.ini. Gives the player's message when not.
Status check_start_ticket(const protocol::StartPayload& ticket, const std::string& local_name);

// The ticket plays a server's map other than the built-in one: its map_id
// is set and names another map. The built-in map, by its id or by its file
// name alone, is written from the client's own copy.
bool plays_kept_map(const protocol::StartPayload& ticket);

// check_start_ticket, then writes spawnmap.ini, 2_snow_valley.map and
// spawn.ini into the folder, stopping at the first failure. For a kept map,
// spawnmap.ini is the kept file of maps_folder, byte for byte, once checked
// by its hash, and 2_snow_valley.map is left alone (without a maps folder
// no map is kept).
Status write_spawn_files(const std::string& game_folder, const protocol::StartPayload& ticket,
                         const std::string& local_name, const std::string& maps_folder = {});

}  // namespace vantorel::launcher
