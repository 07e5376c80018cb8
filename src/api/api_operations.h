#pragma once

// The lobby operations. Each runs one blocking exchange and gives exactly
// one result; failures become RequestFailed (UpdateCheckFailed for the
// update check, ServerUndecided for the server's description) with the
// transport's text. A request with a server key is a version 2 request
// (api/http_transport.h); create and join then carry a fresh request id, and
// a version 2 room list asks by the ETag of that server's last list.

#include <string>
#include <string_view>

#include "api/api_messages.h"

namespace vantorel::api {

inline constexpr std::string_view room_closed_text = "房间已关闭";
// When memory runs out while a request is handled: the request fails, the
// worker lives on.
inline constexpr std::string_view out_of_memory_text = "内存不足，无法完成请求";

// A room id as one path segment: the unreserved characters of RFC 3986 stay,
// every other byte is percent-encoded, so an id can never add a path
// segment, a query or a header line.
std::string encode_path_segment(std::string_view text);

// What check_update makes of a decoded update answer. A newer version is
// offered only with a valid signature when public_key (hexadecimal, see
// api/update_signature.h) is not empty.
ApiResult check_update_result(protocol::UpdateResponse update, std::string_view own_version, std::string_view public_key);

// Runs the operation for one request. Running out of memory fails the
// request like any other failure.
ApiResult run_request(const ApiRequest& request);

}  // namespace vantorel::api
