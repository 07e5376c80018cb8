#pragma once

// Which entry of a room or a start ticket is the player. The player types
// the nickname freely, so it is trimmed of white space on both sides; the
// server's names are taken byte for byte (" B" and "B" are two players).

#include <string_view>
#include <vector>

#include "protocol/wire_records.h"

namespace vantorel::protocol {

// Whether the server's name is the player with this nickname.
bool is_same_player(std::string_view nickname, std::string_view name);

// The first entry that is the player, in list order; null when none is.
const Member* find_member(const Room& room, std::string_view nickname);
const StartPlayer* find_start_player(const StartPayload& ticket, std::string_view nickname);

// The game numbers its houses as it creates them: the runtime's spawner
// (CnCNet/yrpp-spawner, src/Spawner/Spawner.cpp, Spawner::AssignHouses)
// lets the game assign them (ScenarioClass::AssignHouses) and then gives
// HouseClass::Array's entry i the values of Multi<i+1> in [SpawnLocations],
// [IsSpectator] and [Multi<i+1>_Alliances] (Spawner.Config.cpp,
// HouseConfig::LoadFromINIFile; Spawner.Config.h: "The order of entries may
// differ from PlayerConfig"). The game's own code is not public; its
// predecessors' is, and there Assign_Houses creates one house per player
// in ascending order of the players' colours, which are unique (Red Alert's
// REDALERT/SCENARIO.CPP in EA's CnC_Remastered_Collection, and Tiberian
// Sun's as Vinifera rebuilds it, src/extensions/scenario/
// scenarioext_functions.cpp). Spectators are players there too (the
// spawner makes their houses observers). So house i is the player with the
// i-th lowest colour, the same on every machine.
// The spawn files name each house by this order, and the game's statistics
// file its houses' results, which the server maps back to players by it.
std::vector<const StartPlayer*> players_in_house_order(const StartPayload& ticket);

}  // namespace vantorel::protocol
