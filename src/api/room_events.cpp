#include "api/room_events.h"

#include <algorithm>
#include <string>

#include "api/api_operations.h"
#include "api/http_transport.h"

namespace vantorel::api {

Result<protocol::EventsResponse> fetch_events(KeptConnection& kept, std::string_view server,
                                              std::string_view server_key, std::string_view room_id,
                                              std::uint64_t after, std::uint64_t wait) {
    wait = std::min(wait, protocol::longest_events_wait);
    // The server holds the request up to wait seconds without a byte: the
    // wait counts on top of an ordinary request's allowance.
    const auto allowed = std::chrono::milliseconds(wait * 1000) + std::chrono::seconds(10);
    const ExchangeLimits limits{.connect = connect_timeout, .receive = allowed, .send = send_timeout, .whole = allowed};
    const std::string path = "/api/rooms/" + encode_path_segment(room_id) + "/events?after=" + std::to_string(after) +
                             "&wait=" + std::to_string(wait);
    RequestHeaders headers;
    headers.server_key = std::string(server_key);
    return decode_answer(fetch_body(kept, server, "GET", path, "", headers, nullptr, limits),
                         protocol::decode_events_response);
}

}  // namespace vantorel::api
