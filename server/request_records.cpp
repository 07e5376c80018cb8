#include "server/request_records.h"

#include "common/json_decoder.h"
#include "common/text.h"

namespace vantorel::server {

// Players are known by their names without surrounding white space: clients
// send the nickname as typed in some requests and trimmed in others.
std::string player_name(std::string_view typed) { return std::string(trim_unicode_whitespace(typed)); }

Result<protocol::CreateRoomRequest> decode_create_room_body(std::string_view body) {
    auto decoded = json::decode<protocol::CreateRoomRequest>(body);
    if (decoded) decoded->host = player_name(decoded->host);
    return decoded;
}

Result<std::string> decode_player_body(std::string_view body) {
    auto decoded = json::decode<protocol::PlayerBody>(body);
    if (!decoded) return std::move(decoded).failure();
    return player_name(decoded->player);
}

Result<ReadyChange> decode_ready_body(std::string_view body) {
    auto decoded = json::decode<protocol::ReadyBody>(body);
    if (!decoded) return std::move(decoded).failure();
    return ReadyChange{player_name(decoded->player), decoded->ready, decoded->team, decoded->side, decoded->color};
}

}  // namespace vantorel::server
