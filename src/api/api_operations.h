#pragma once

// The lobby operations. Each runs one blocking exchange and gives exactly
// one result; failures become RequestFailed (UpdateCheckFailed for the
// update check, ServerUndecided for the server's description) with the
// transport's text. A request with a server key is a version 2 request
// (api/http_transport.h); create and join then carry a fresh request id, and
// a version 2 room list asks by the ETag of that server's last list.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/api_messages.h"
#include "api/http_transport.h"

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

// The last room list a version 2 server gave with an ETag: a 304 answer to
// the next list means these rooms again. One server at a time.
class KeptRoomList {
public:
    std::string etag_for(const std::string& server);
    std::optional<std::vector<protocol::Room>> rooms_for(const std::string& server);
    void keep(const std::string& server, std::string etag, const std::vector<protocol::Room>& rooms);

private:
    std::mutex mutex_;
    std::string server_;
    std::string etag_;
    std::vector<protocol::Room> rooms_;
};

// Runs the operation for one request, its version 2 exchange on the kept
// connection and its room list by the kept one's ETag. Running out of
// memory fails the request like any other failure.
ApiResult run_request(KeptConnection& kept, KeptRoomList& kept_rooms, const ApiRequest& request);

// One request with nothing kept before or after it: a connection and a room
// list of its own, gone when it returns. For those that ask once (the
// probe, a server's tests); the client keeps both (api/lobby_client.h).
ApiResult run_request(const ApiRequest& request);

}  // namespace vantorel::api
