#pragma once

// The bodies clients post, decoded as strictly as the client decodes the
// server's answers: exact types, integer ranges, no duplicate or missing
// keys, nothing after the value.

#include <string>
#include <string_view>

#include "protocol/request_bodies.h"
#include "common/result.h"
#include "server/room_store.h"

namespace vantorel::server {

// Each gives the record or the reader's message with its position.
Result<protocol::CreateRoomRequest> decode_create_room_body(std::string_view body);
// The nickname of a join, leave, start or game-ended body.
Result<std::string> decode_player_body(std::string_view body);
Result<ReadyChange> decode_ready_body(std::string_view body);

}  // namespace vantorel::server
