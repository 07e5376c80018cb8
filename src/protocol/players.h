#pragma once

// Which entry of a room or a start ticket is the player. The player types
// the nickname freely, so it is trimmed of white space on both sides; the
// server's names are taken byte for byte (" B" and "B" are two players).

#include <string_view>

#include "protocol/wire_records.h"

namespace vantorel::protocol {

// Whether the server's name is the player with this nickname.
bool is_same_player(std::string_view nickname, std::string_view name);

// The first entry that is the player, in list order; null when none is.
const Member* find_member(const Room& room, std::string_view nickname);
const StartPlayer* find_start_player(const StartPayload& ticket, std::string_view nickname);

}  // namespace vantorel::protocol
