#include "protocol/wire_records.h"

#include "common/text.h"

namespace vantorel::json {

using protocol::Computer;
using protocol::ErrorResponse;
using protocol::GameOptions;
using protocol::Member;
using protocol::Room;
using protocol::RoomResponse;
using protocol::RoomsResponse;
using protocol::StartPayload;
using protocol::StartPlayer;
using protocol::UpdateResponse;

// Field tables, in declaration order: the array form of a record follows it.

template <>
const RecordType& record_type<Member>() {
    static constexpr FieldType fields[] = {
        {"name", bind<&Member::name>, true},
        {"team", bind<&Member::team>, true},
        {"side", bind<&Member::side>, true},
        {"color", bind<&Member::color>, true},
        {"ready", bind<&Member::ready>, true},
        {"host", bind<&Member::host>, true},
        {"verified", bind<&Member::verified>, false},
        {"start", bind<&Member::start>, false},
        {"spectator", bind<&Member::spectator>, false},
        {"relay_ms", bind<&Member::relay_ms>, false},
    };
    static constexpr RecordType type{"Member", fields};
    return type;
}

template <>
const RecordType& record_type<StartPlayer>() {
    static constexpr FieldType fields[] = {
        {"name", bind<&StartPlayer::name>, true},    {"tunnel_id", bind<&StartPlayer::tunnel_id>, true},
        {"side", bind<&StartPlayer::side>, true},    {"color", bind<&StartPlayer::color>, true},
        {"host", bind<&StartPlayer::host>, true},    {"team", bind<&StartPlayer::team>, false},
        {"start", bind<&StartPlayer::start>, false}, {"spectator", bind<&StartPlayer::spectator>, false},
    };
    static constexpr RecordType type{"StartPlayer", fields};
    return type;
}

template <>
const RecordType& record_type<Computer>() {
    static constexpr FieldType fields[] = {
        {"difficulty", bind<&Computer::difficulty>, true}, {"side", bind<&Computer::side>, true},
        {"color", bind<&Computer::color>, true},           {"team", bind<&Computer::team>, true},
        {"start", bind<&Computer::start>, true},
    };
    static constexpr RecordType type{"Computer", fields};
    return type;
}

template <>
const RecordType& record_type<GameOptions>() {
    static constexpr FieldType fields[] = {
        {"credits", bind<&GameOptions::credits>, false},
        {"game_speed", bind<&GameOptions::game_speed>, false},
        {"unit_count", bind<&GameOptions::unit_count>, false},
        {"tech_level", bind<&GameOptions::tech_level>, false},
        {"short_game", bind<&GameOptions::short_game>, false},
        {"superweapons", bind<&GameOptions::superweapons>, false},
        {"crates", bind<&GameOptions::crates>, false},
        {"mcv_redeploy", bind<&GameOptions::mcv_redeploy>, false},
        {"build_off_ally", bind<&GameOptions::build_off_ally>, false},
        {"bridge_destroy", bind<&GameOptions::bridge_destroy>, false},
        {"multi_engineer", bind<&GameOptions::multi_engineer>, false},
    };
    static constexpr RecordType type{"GameOptions", fields, false, unknown_keys_of<&GameOptions::unknown_keys>};
    return type;
}

template <>
const RecordType& record_type<StartPayload>() {
    static constexpr FieldType fields[] = {
        {"game_id", bind<&StartPayload::game_id>, true},
        {"tunnel_ip", bind<&StartPayload::tunnel_ip>, true},
        {"tunnel_port", bind<&StartPayload::tunnel_port>, true},
        {"seed", bind<&StartPayload::seed>, true},
        {"map_name", bind<&StartPayload::map_name>, true},
        {"map_file", bind<&StartPayload::map_file>, true},
        {"players", bind<&StartPayload::players>, true},
        {"options", bind<&StartPayload::options>, false, true},
        {"map_id", bind<&StartPayload::map_id>, false},
        {"relay", bind<&StartPayload::relay>, false},
        {"relay_name", bind<&StartPayload::relay_name>, false},
        {"network", bind<&StartPayload::network>, false, true},
        {"computers", bind<&StartPayload::computers>, false, true},
    };
    static constexpr RecordType type{"StartPayload", fields};
    return type;
}

template <>
const RecordType& record_type<Room>() {
    static constexpr FieldType fields[] = {
        {"id", bind<&Room::id>, true},
        {"name", bind<&Room::name>, true},
        {"game", bind<&Room::game>, true},
        {"mod_name", bind<&Room::mod_name>, true},
        {"mod_version", bind<&Room::mod_version>, true},
        {"map_name", bind<&Room::map_name>, true},
        {"map_file", bind<&Room::map_file>, true},
        {"host", bind<&Room::host>, true},
        {"players", bind<&Room::players>, true},
        {"max_players", bind<&Room::max_players>, true},
        {"status", bind<&Room::status>, true},
        {"region", bind<&Room::region>, true},
        {"require_password", bind<&Room::require_password>, true},
        {"state", bind<&Room::state>, true},
        {"members", bind<&Room::members>, true},
        {"start_payload", bind<&Room::start_payload>, false},
        {"protocol", bind<&Room::protocol>, false},
        {"seq", bind<&Room::seq>, false},
        {"options", bind<&Room::options>, false, true},
        {"map_id", bind<&Room::map_id>, false},
        {"relay", bind<&Room::relay>, false},
        {"relay_name", bind<&Room::relay_name>, false},
        {"last_result", bind<&Room::last_result>, false, true},
        {"auto_start", bind<&Room::auto_start>, false},
        {"computers", bind<&Room::computers>, false, true},
    };
    static constexpr RecordType type{"Room", fields};
    return type;
}

template <>
const RecordType& record_type<RoomsResponse>() {
    static constexpr FieldType fields[] = {{"rooms", bind<&RoomsResponse::rooms>, true}};
    static constexpr RecordType type{"RoomsResponse", fields};
    return type;
}

template <>
const RecordType& record_type<RoomResponse>() {
    static constexpr FieldType fields[] = {{"room", bind<&RoomResponse::room>, true}};
    static constexpr RecordType type{"RoomResponse", fields};
    return type;
}

template <>
const RecordType& record_type<UpdateResponse>() {
    static constexpr FieldType fields[] = {
        {"version", bind<&UpdateResponse::version>, true},
        {"download_url", bind<&UpdateResponse::download_url>, true},
        {"sha256", bind<&UpdateResponse::sha256>, true},
        {"size_bytes", bind<&UpdateResponse::size_bytes>, false},
        {"notes", bind<&UpdateResponse::notes>, false},
        {"updated_at", bind<&UpdateResponse::updated_at>, false},
        {"signature", bind<&UpdateResponse::signature>, false},
    };
    static constexpr RecordType type{"UpdateResponse", fields};
    return type;
}

template <>
const RecordType& record_type<ErrorResponse>() {
    static constexpr FieldType fields[] = {{"error", bind<&ErrorResponse::error>, true}};
    static constexpr RecordType type{"ErrorResponse", fields};
    return type;
}

}  // namespace vantorel::json

namespace vantorel::protocol {

void bound_text(std::string& text, std::size_t max_characters) {
    if (text.size() <= max_characters) return;  // fewer bytes than that: fewer code points too
    std::size_t index = 0;
    std::size_t count = 0;
    std::size_t keep = 0;  // where the last code point that stays before the ellipsis ends
    while (index < text.size()) {
        if (count + 1 == max_characters) keep = index;
        if (count == max_characters) {
            text.resize(keep);
            text += "…";
            text.shrink_to_fit();  // a decoded text may have held megabytes
            return;
        }
        (void)next_code_point(text, index);
        ++count;
    }
}

namespace {

template <typename T>
void bound_list(std::vector<T>& list) {
    if (list.size() <= room_member_limit) return;
    list.resize(room_member_limit);
    list.shrink_to_fit();
}

}  // namespace

void bound_room(Room& room) {
    for (std::string* text : {&room.name, &room.game, &room.mod_name, &room.mod_version, &room.map_name, &room.map_file,
                              &room.host, &room.status, &room.region, &room.state}) {
        bound_text(*text, server_name_limit);
    }
    bound_list(room.members);
    bound_list(room.computers);
    for (Member& member : room.members) bound_text(member.name, server_name_limit);
    if (room.relay_name) bound_text(*room.relay_name, server_name_limit);
    if (room.last_result) {
        bound_list(room.last_result->winners);
        for (std::string& winner : room.last_result->winners) bound_text(winner, server_name_limit);
    }
    if (!room.start_payload) return;
    StartPayload& ticket = *room.start_payload;
    for (std::string* text : {&ticket.tunnel_ip, &ticket.map_name, &ticket.map_file}) {
        bound_text(*text, server_name_limit);
    }
    if (ticket.relay_name) bound_text(*ticket.relay_name, server_name_limit);
    bound_list(ticket.players);
    bound_list(ticket.computers);
    for (StartPlayer& player : ticket.players) bound_text(player.name, server_name_limit);
}

Result<std::vector<Room>> decode_rooms_response(std::string_view body) {
    auto decoded = json::decode<RoomsResponse>(body);
    if (!decoded) return std::move(decoded).failure();
    for (Room& room : decoded->rooms) bound_room(room);
    return std::move(decoded->rooms);
}

Result<Room> decode_room_response(std::string_view body) {
    auto decoded = json::decode<RoomResponse>(body);
    if (!decoded) return std::move(decoded).failure();
    bound_room(decoded->room);
    return std::move(decoded->room);
}

Result<UpdateResponse> decode_update_response(std::string_view body) {
    auto decoded = json::decode<UpdateResponse>(body);
    if (!decoded) return decoded;
    bound_text(decoded->version, server_name_limit);
    bound_text(decoded->updated_at, server_name_limit);
    bound_text(decoded->notes, update_notes_limit);
    return decoded;
}

Result<std::string> decode_error_response(std::string_view body) {
    auto decoded = json::decode<ErrorResponse>(body);
    if (!decoded) return std::move(decoded).failure();
    return std::move(decoded->error);
}

Status decode_any_json(std::string_view body) { return json::check_syntax(body); }

}  // namespace vantorel::protocol
