#pragma once

// The waiting room's long poll (v2): one events request, held by the server
// until something happens in the room or wait seconds pass. It runs on a
// thread of its own, never on the API worker.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "protocol/lobby_v2.h"

namespace vantorel::api {

// GET /api/rooms/<id>/events?after=<after>&wait=<wait>, with the v2 headers,
// allowed wait + 10 s in all. A refusal carries the server's status (403 or
// 404 end the player's room).
Result<protocol::EventsResponse> fetch_events(std::string_view server, std::string_view server_key,
                                              std::string_view room_id, std::uint64_t after, std::uint64_t wait);

}  // namespace vantorel::api
