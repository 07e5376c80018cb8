#include "server/request_records.h"

#include "common/json_decoder.h"
#include "common/text.h"

namespace vantorel::server {
namespace {

// Players are known by their names without surrounding white space: clients
// of version 1 send the nickname as typed in some requests and trimmed in
// others.
std::string player_name(std::string_view typed, NameSpaces spaces) {
    return std::string(spaces == NameSpaces::trimmed ? trim_unicode_whitespace(typed) : typed);
}

}  // namespace

Result<protocol::CreateRoomRequest> decode_create_room_body(std::string_view body, NameSpaces spaces) {
    auto decoded = json::decode<protocol::CreateRoomRequest>(body);
    if (decoded) decoded->host = player_name(decoded->host, spaces);
    return decoded;
}

Result<std::string> decode_player_body(std::string_view body, NameSpaces spaces) {
    auto decoded = json::decode<protocol::PlayerBody>(body);
    if (!decoded) return std::move(decoded).failure();
    return player_name(decoded->player, spaces);
}

Result<protocol::GameEndedBody> decode_game_ended_body(std::string_view body, NameSpaces spaces) {
    auto decoded = json::decode<protocol::GameEndedBody>(body);
    if (!decoded) return std::move(decoded).failure();
    decoded->player = player_name(decoded->player, spaces);
    return decoded;
}

Result<protocol::JoinBody> decode_join_body(std::string_view body, NameSpaces spaces) {
    auto decoded = json::decode<protocol::JoinBody>(body);
    if (decoded) decoded->player = player_name(decoded->player, spaces);
    return decoded;
}

Result<protocol::PasswordBody> decode_password_body(std::string_view body) {
    return json::decode<protocol::PasswordBody>(body);
}

Result<protocol::AutoStartBody> decode_auto_start_body(std::string_view body) {
    return json::decode<protocol::AutoStartBody>(body);
}

Result<ReadyChange> decode_ready_body(std::string_view body, NameSpaces spaces) {
    auto decoded = json::decode<protocol::ReadyBody>(body);
    if (!decoded) return std::move(decoded).failure();
    return ReadyChange{player_name(decoded->player, spaces),
                       decoded->ready,
                       decoded->team,
                       decoded->side,
                       decoded->color,
                       decoded->start,
                       decoded->spectator};
}

Result<protocol::KickBody> decode_kick_body(std::string_view body, NameSpaces spaces) {
    auto decoded = json::decode<protocol::KickBody>(body);
    if (!decoded) return std::move(decoded).failure();
    decoded->player = player_name(decoded->player, spaces);
    decoded->target = player_name(decoded->target, spaces);
    return decoded;
}

Result<protocol::ChatBody> decode_chat_body(std::string_view body) { return json::decode<protocol::ChatBody>(body); }

Result<protocol::OptionsBody> decode_options_body(std::string_view body) {
    return json::decode<protocol::OptionsBody>(body);
}

Result<protocol::ComputersBody> decode_computers_body(std::string_view body) {
    return json::decode<protocol::ComputersBody>(body);
}

Result<protocol::MapBody> decode_map_body(std::string_view body) { return json::decode<protocol::MapBody>(body); }

}  // namespace vantorel::server
