#include "protocol/request_bodies.h"

#include "common/json_encoder.h"

namespace vantorel::json {

using protocol::ComputersBody;
using protocol::CreateRoomRequest;
using protocol::GameEndedBody;
using protocol::JoinBody;
using protocol::MapBody;
using protocol::OptionsBody;
using protocol::PasswordBody;
using protocol::PlayerBody;
using protocol::ReadyBody;

template <>
const RecordType& record_type<CreateRoomRequest>() {
    static constexpr FieldType fields[] = {
        {"name", bind<&CreateRoomRequest::name>, true},
        {"game", bind<&CreateRoomRequest::game>, true},
        {"mod_name", bind<&CreateRoomRequest::mod_name>, true},
        {"mod_version", bind<&CreateRoomRequest::mod_version>, true},
        {"map_name", bind<&CreateRoomRequest::map_name>, true},
        {"host", bind<&CreateRoomRequest::host>, true},
        {"max_players", bind<&CreateRoomRequest::max_players>, true},
        {"region", bind<&CreateRoomRequest::region>, true},
        {"require_password", bind<&CreateRoomRequest::require_password>, true},
        {"map", bind<&CreateRoomRequest::map>, false},
        {"password", bind<&CreateRoomRequest::password>, false},
    };
    static constexpr RecordType type{"CreateRoomRequest", fields};
    return type;
}

template <>
const RecordType& record_type<PlayerBody>() {
    static constexpr FieldType fields[] = {{"player", bind<&PlayerBody::player>, true}};
    static constexpr RecordType type{"PlayerBody", fields};
    return type;
}

template <>
const RecordType& record_type<GameEndedBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&GameEndedBody::player>, true},
        {"failure", bind<&GameEndedBody::failure>, false},
        {"result", bind<&GameEndedBody::result>, false, true},
    };
    static constexpr RecordType type{"GameEndedBody", fields};
    return type;
}

template <>
const RecordType& record_type<ReadyBody>() {
    static constexpr FieldType fields[] = {
        {"color", bind<&ReadyBody::color>, true},
        {"player", bind<&ReadyBody::player>, true},
        {"ready", bind<&ReadyBody::ready>, true},
        {"side", bind<&ReadyBody::side>, true},
        {"team", bind<&ReadyBody::team>, true},
        {"start", bind<&ReadyBody::start>, false},
        {"spectator", bind<&ReadyBody::spectator>, false},
    };
    static constexpr RecordType type{"ReadyBody", fields};
    return type;
}

template <>
const RecordType& record_type<OptionsBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&OptionsBody::player>, true},
        {"options", bind<&OptionsBody::options>, true},
    };
    static constexpr RecordType type{"OptionsBody", fields};
    return type;
}

template <>
const RecordType& record_type<ComputersBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&ComputersBody::player>, true},
        {"computers", bind<&ComputersBody::computers>, true},
    };
    static constexpr RecordType type{"ComputersBody", fields};
    return type;
}

template <>
const RecordType& record_type<MapBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&MapBody::player>, true},
        {"map", bind<&MapBody::map>, true},
    };
    static constexpr RecordType type{"MapBody", fields};
    return type;
}

template <>
const RecordType& record_type<JoinBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&JoinBody::player>, true},
        {"password", bind<&JoinBody::password>, false},
    };
    static constexpr RecordType type{"JoinBody", fields};
    return type;
}

template <>
const RecordType& record_type<PasswordBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&PasswordBody::player>, true},
        {"password", bind<&PasswordBody::password>, true},
    };
    static constexpr RecordType type{"PasswordBody", fields};
    return type;
}

}  // namespace vantorel::json

namespace vantorel::protocol {

Result<std::string> encode_create_room_body(const CreateRoomRequest& request) { return json::encode(request); }

std::string encode_player_body(const std::string& player) { return json::encode(PlayerBody{player}); }

std::string encode_game_ended_body(const GameEndedBody& body) { return json::encode(body); }

std::string encode_ready_body(const std::string& player, bool ready, std::uint8_t team, std::uint8_t side,
                              std::uint8_t color) {
    return json::encode(ReadyBody{color, player, ready, side, team});
}

std::string encode_ready_body(const ReadyBody& body) { return json::encode(body); }

std::string encode_options_body(const OptionsBody& body) { return json::encode(body); }

std::string encode_map_body(const MapBody& body) { return json::encode(body); }

std::string encode_computers_body(const ComputersBody& body) { return json::encode(body); }

std::string encode_join_body(const JoinBody& body) { return json::encode(body); }

std::string encode_password_body(const PasswordBody& body) { return json::encode(body); }

}  // namespace vantorel::protocol
