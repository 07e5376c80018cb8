#pragma once

// Which entry of a room or a start ticket is the player. Everywhere the
// client asks, names are compared with white space trimmed on both sides:
// the player types the nickname freely, and a server may keep it trimmed or
// as typed.

#include <string_view>

#include "api/wire_records.h"

namespace vantorel::api {

bool is_same_player(std::string_view a, std::string_view b);

// The first entry that is the player, in list order; null when none is.
const Member* find_member(const Room& room, std::string_view nickname);
const StartPlayer* find_start_player(const StartPayload& ticket, std::string_view nickname);

}  // namespace vantorel::api
