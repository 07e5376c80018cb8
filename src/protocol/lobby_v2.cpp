#include "protocol/lobby_v2.h"

#include <algorithm>

#include "common/json_encoder.h"

namespace vantorel::json {

using protocol::AutoStartBody;
using protocol::ChatAnswer;
using protocol::ChatBody;
using protocol::Event;
using protocol::EventsResponse;
using protocol::KickBody;
using protocol::MapEntry;
using protocol::MapsResponse;
using protocol::MapStart;
using protocol::MeResponse;
using protocol::ServerInfo;
using protocol::ServerLimits;

template <>
const RecordType& record_type<ServerLimits>() {
    static constexpr FieldType fields[] = {
        {"chat_chars", bind<&ServerLimits::chat_chars>, false},
        {"max_players", bind<&ServerLimits::max_players>, false},
    };
    static constexpr RecordType type{"ServerLimits", fields};
    return type;
}

template <>
const RecordType& record_type<ServerInfo>() {
    static constexpr FieldType fields[] = {
        {"protocol", bind<&ServerInfo::protocol>, true}, {"name", bind<&ServerInfo::name>, false},
        {"motd", bind<&ServerInfo::motd>, false},         {"features", bind<&ServerInfo::features>, false},
        {"limits", bind<&ServerInfo::limits>, false},
    };
    static constexpr RecordType type{"ServerInfo", fields};
    return type;
}

template <>
const RecordType& record_type<Event>() {
    static constexpr FieldType fields[] = {
        {"seq", bind<&Event::seq>, true},       {"kind", bind<&Event::kind>, true}, {"player", bind<&Event::player>, true},
        {"text", bind<&Event::text>, true},     {"at", bind<&Event::at>, true},
    };
    static constexpr RecordType type{"Event", fields};
    return type;
}

template <>
const RecordType& record_type<EventsResponse>() {
    static constexpr FieldType fields[] = {
        {"seq", bind<&EventsResponse::seq>, true},
        {"events", bind<&EventsResponse::events>, true},
        {"room", bind<&EventsResponse::room>, true},
        {"gap", bind<&EventsResponse::gap>, false},
    };
    static constexpr RecordType type{"EventsResponse", fields};
    return type;
}

template <>
const RecordType& record_type<MeResponse>() {
    static constexpr FieldType fields[] = {{"rooms", bind<&MeResponse::rooms>, true},
                                           {"players", bind<&MeResponse::players>, false},
                                           {"record", bind<&MeResponse::record>, false, true}};
    static constexpr RecordType type{"MeResponse", fields};
    return type;
}

template <>
const RecordType& record_type<MapStart>() {
    static constexpr FieldType fields[] = {{"x", bind<&MapStart::x>, true}, {"y", bind<&MapStart::y>, true}};
    static constexpr RecordType type{"MapStart", fields, true};
    return type;
}

template <>
const RecordType& record_type<MapEntry>() {
    static constexpr FieldType fields[] = {
        {"id", bind<&MapEntry::id>, true},
        {"name", bind<&MapEntry::name>, true},
        {"file_name", bind<&MapEntry::file_name>, true},
        {"players", bind<&MapEntry::players>, true},
        {"size_bytes", bind<&MapEntry::size_bytes>, true},
        {"preview_width", bind<&MapEntry::preview_width>, true},
        {"preview_height", bind<&MapEntry::preview_height>, true},
        {"starts", bind<&MapEntry::starts>, true},
    };
    static constexpr RecordType type{"MapEntry", fields};
    return type;
}

template <>
const RecordType& record_type<MapsResponse>() {
    static constexpr FieldType fields[] = {{"maps", bind<&MapsResponse::maps>, true}};
    static constexpr RecordType type{"MapsResponse", fields};
    return type;
}

template <>
const RecordType& record_type<KickBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&KickBody::player>, true},
        {"target", bind<&KickBody::target>, true},
        {"ban", bind<&KickBody::ban>, true},
    };
    static constexpr RecordType type{"KickBody", fields};
    return type;
}

template <>
const RecordType& record_type<ChatBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&ChatBody::player>, true},
        {"text", bind<&ChatBody::text>, true},
    };
    static constexpr RecordType type{"ChatBody", fields};
    return type;
}

template <>
const RecordType& record_type<ChatAnswer>() {
    static constexpr FieldType fields[] = {{"seq", bind<&ChatAnswer::seq>, true}};
    static constexpr RecordType type{"ChatAnswer", fields};
    return type;
}

template <>
const RecordType& record_type<AutoStartBody>() {
    static constexpr FieldType fields[] = {
        {"player", bind<&AutoStartBody::player>, true},
        {"on", bind<&AutoStartBody::on>, true},
    };
    static constexpr RecordType type{"AutoStartBody", fields};
    return type;
}

}  // namespace vantorel::json

namespace vantorel::protocol {
namespace {

// A server lists a handful of features; more are left out, and each is a
// short word.
constexpr std::size_t feature_limit = 32;

}  // namespace

bool ServerInfo::has(std::string_view wanted) const {
    return std::find(features.begin(), features.end(), wanted) != features.end();
}

Result<ServerInfo> decode_server_info(std::string_view body) {
    auto decoded = json::decode<ServerInfo>(body);
    if (!decoded) return decoded;
    bound_text(decoded->name, server_name_limit);
    bound_text(decoded->motd, server_name_limit);
    if (decoded->features.size() > feature_limit) decoded->features.resize(feature_limit);
    for (std::string& name : decoded->features) bound_text(name, server_name_limit);
    return decoded;
}

Result<EventsResponse> decode_events_response(std::string_view body) {
    auto decoded = json::decode<EventsResponse>(body);
    if (!decoded) return decoded;
    bound_room(decoded->room);
    if (decoded->events.size() > kept_events) {
        decoded->events.erase(decoded->events.begin(),
                              decoded->events.end() - static_cast<std::ptrdiff_t>(kept_events));
    }
    for (Event& event : decoded->events) {
        bound_text(event.kind, server_name_limit);
        bound_text(event.player, server_name_limit);
        bound_text(event.text, event_text_limit);
    }
    return decoded;
}

Result<MeResponse> decode_me_response(std::string_view body) {
    auto decoded = json::decode<MeResponse>(body);
    if (!decoded) return decoded;
    if (decoded->rooms.size() > room_member_limit) decoded->rooms.resize(room_member_limit);
    for (Room& room : decoded->rooms) bound_room(room);
    return decoded;
}

Result<ChatAnswer> decode_chat_answer(std::string_view body) { return json::decode<ChatAnswer>(body); }

bool is_map_id(std::string_view id) {
    return id.size() == 64 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Result<MapsResponse> decode_maps_response(std::string_view body) {
    auto decoded = json::decode<MapsResponse>(body);
    if (!decoded) return decoded;
    std::vector<MapEntry>& maps = decoded->maps;
    std::erase_if(maps, [](const MapEntry& entry) { return !is_map_id(entry.id); });
    if (maps.size() > catalogue_map_limit) maps.resize(catalogue_map_limit);
    for (MapEntry& entry : maps) {
        bound_text(entry.name, server_name_limit);
        bound_text(entry.file_name, server_name_limit);
        if (entry.starts.size() > map_start_limit) entry.starts.resize(map_start_limit);
    }
    return decoded;
}

std::string encode_kick_body(const KickBody& body) { return json::encode(body); }

std::string encode_chat_body(const ChatBody& body) { return json::encode(body); }

std::string encode_auto_start_body(const AutoStartBody& body) { return json::encode(body); }

}  // namespace vantorel::protocol
