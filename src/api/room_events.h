#pragma once

// The waiting room's long poll (v2): one events request, held by the server
// until something happens in the room or wait seconds pass. The client
// (api/lobby_client.h) runs it on a connection of its own, never the one
// the API worker's requests take.

#include <cstdint>
#include <string>
#include <string_view>

#include "api/http_transport.h"
#include "common/result.h"
#include "protocol/lobby_v2.h"

namespace vantorel::api {

// GET /api/rooms/<id>/events?after=<after>&wait=<wait>, with the v2 headers,
// allowed wait + 10 s in all, on the kept connection. A refusal carries the
// server's status (403 or 404 end the player's room).
Result<protocol::EventsResponse> fetch_events(KeptConnection& kept, std::string_view server,
                                              std::string_view server_key, std::string_view room_id,
                                              std::uint64_t after, std::uint64_t wait);

}  // namespace vantorel::api
