#pragma once

// The answers the server sends, as compact JSON with the keys in the order
// the records declare them.

#include <string>
#include <string_view>
#include <vector>

#include "protocol/lobby_v2.h"
#include "protocol/wire_records.h"

namespace vantorel::server {

std::string encode_rooms_answer(const std::vector<protocol::Room>& rooms);
std::string encode_room_answer(const protocol::Room& room);
std::string encode_update_answer(const protocol::UpdateResponse& update);
std::string encode_closed_answer();
std::string encode_events_answer(const protocol::EventsResponse& events);
// The body of every refusal: {"error": message}.
std::string encode_error_answer(std::string_view message);

}  // namespace vantorel::server
