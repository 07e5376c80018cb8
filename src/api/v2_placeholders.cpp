// Placeholders until the version 2 transport lands, as the worker's own
// (api_operations.cpp): no player key is taken for one, so every server is
// spoken to as version 1, and the events request fails.

#include "api/player_key.h"
#include "api/room_events.h"

namespace vantorel::api {

bool is_player_key(std::string_view) { return false; }

std::string derive_server_key(std::string_view, std::string_view) { return {}; }

Result<protocol::EventsResponse> fetch_events(std::string_view, std::string_view, std::string_view, std::uint64_t,
                                              std::uint64_t) {
    return fail("此服务器不支持");
}

}  // namespace vantorel::api
