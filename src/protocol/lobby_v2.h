#pragma once

// Version 2 of the lobby protocol: the server's description, the player's
// identity, kick and ban, and the waiting room's events. Every v2 answer
// that a v1 record also describes (Room, Member) carries its new keys as
// optional values, left out of every v1 answer; the records below exist only
// in v2. The client decodes and the bundled server encodes them from the one
// field table of each.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_decoder.h"
#include "common/result.h"
#include "protocol/wire_records.h"

namespace vantorel::protocol {

// The headers of every v2 request, and the protocol number they carry.
inline constexpr std::string_view protocol_header = "X-Lobby-Protocol";
inline constexpr std::string_view authorization_header = "Authorization";
inline constexpr std::string_view request_id_header = "X-Request-Id";
inline constexpr std::uint64_t protocol_version_2 = 2;

// The features a server lists; each v2 control depends on its feature.
namespace feature {
inline constexpr std::string_view identity = "identity";
inline constexpr std::string_view events = "events";
inline constexpr std::string_view slots = "slots";
inline constexpr std::string_view options = "options";
inline constexpr std::string_view maps = "maps";
inline constexpr std::string_view chat = "chat";
inline constexpr std::string_view relays = "relays";
inline constexpr std::string_view password = "password";
inline constexpr std::string_view results = "results";
inline constexpr std::string_view auto_start = "auto_start";
inline constexpr std::string_view computers = "computers";
}  // namespace feature

struct ServerLimits {
    std::uint64_t chat_chars = 200;
    std::uint64_t max_players = 8;

    bool operator==(const ServerLimits&) const = default;
};

// GET /api/server. A server without it, or whose protocol is below 2,
// speaks version 1.
struct ServerInfo {
    std::uint64_t protocol = 0;
    std::string name;
    std::string motd;
    std::vector<std::string> features;
    std::optional<ServerLimits> limits;

    bool has(std::string_view wanted) const;
    bool operator==(const ServerInfo&) const = default;
};

// One thing that happened in a waiting room.
namespace event_kind {
inline constexpr std::string_view chat = "chat";
inline constexpr std::string_view relays = "relays";
inline constexpr std::string_view joined = "joined";
inline constexpr std::string_view left = "left";
inline constexpr std::string_view kicked = "kicked";
inline constexpr std::string_view changed = "changed";
inline constexpr std::string_view starting = "starting";
inline constexpr std::string_view closed = "closed";
// Feature "results": a game's outcome was kept; the text says who won.
inline constexpr std::string_view result = "result";
}  // namespace event_kind

struct Event {
    std::uint64_t seq = 0;
    std::string kind;
    std::string player;
    std::string text;
    std::uint64_t at = 0;  // unix seconds

    bool operator==(const Event&) const = default;
};

// GET /api/rooms/<id>/events: the events after the asked one and the room as
// it is now; gap when the asked one is no longer kept (or was never given).
struct EventsResponse {
    std::uint64_t seq = 0;
    std::vector<Event> events;
    Room room;
    std::optional<bool> gap;

    bool operator==(const EventsResponse&) const = default;
};

// GET /api/me: the rooms the asking player's id is a member of.
struct MeResponse {
    std::vector<Room> rooms;
    // The asking id's member name in each room, in the order of rooms: the
    // name a restored client goes on with.
    std::vector<std::string> players;
    // Feature "results": the asking id's games, wins and losses.
    std::optional<PlayerRecord> record;

    bool operator==(const MeResponse&) const = default;
};

// POST /api/rooms/<id>/kick.
struct KickBody {
    std::string player;
    std::string target;
    bool ban = false;

    bool operator==(const KickBody&) const = default;
};

// POST /api/rooms/<id>/chat: one line of the waiting room's chat, said by a
// member; the answer names the event that carries it.
struct ChatBody {
    std::string player;
    std::string text;

    bool operator==(const ChatBody&) const = default;
};

struct ChatAnswer {
    std::uint64_t seq = 0;

    bool operator==(const ChatAnswer&) const = default;
};

// POST /api/rooms/<id>/auto-start (feature "auto_start"): the host turns the
// room's auto start on or off; the answer is the room.
struct AutoStartBody {
    std::string player;
    bool on = false;

    bool operator==(const AutoStartBody&) const = default;
};

// GET /api/maps: the server's catalogue. A start is a start position's
// pixel on the preview, written as [x, y].
struct MapStart {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    bool operator==(const MapStart&) const = default;
};

struct MapEntry {
    std::string id;  // SHA-256 of the file, 64 lowercase hex digits
    std::string name;
    std::string file_name;
    std::uint64_t players = 0;
    std::uint64_t size_bytes = 0;
    std::uint64_t preview_width = 0;
    std::uint64_t preview_height = 0;
    std::vector<MapStart> starts;

    bool operator==(const MapEntry&) const = default;
};

struct MapsResponse {
    std::vector<MapEntry> maps;

    bool operator==(const MapsResponse&) const = default;
};

// What the client keeps of a catalogue: maps past this many are left out,
// and so are starts past the eight positions a game has.
inline constexpr std::size_t catalogue_map_limit = 256;
inline constexpr std::size_t map_start_limit = 8;

// Whether a map id is one: 64 lowercase hex digits (it names the map in paths).
bool is_map_id(std::string_view id);

// The longest chat line, in code points (the server's "chat_chars").
inline constexpr std::size_t chat_text_limit = 200;

// What a room keeps of its events, and how long the events request waits
// at most (in seconds).
inline constexpr std::size_t kept_events = 100;
inline constexpr std::uint64_t longest_events_wait = 20;
// Texts of an event the client keeps, like the room's other texts; the
// server's chat limit bounds a chat line (kept by its own limit here).
inline constexpr std::size_t event_text_limit = chat_text_limit;

// Each gives the decoded value, its texts and lists bounded like the v1
// records' (wire_records.h), or the reader's message with its position.
Result<ServerInfo> decode_server_info(std::string_view body);
Result<EventsResponse> decode_events_response(std::string_view body);
Result<MeResponse> decode_me_response(std::string_view body);

Result<ChatAnswer> decode_chat_answer(std::string_view body);
// The catalogue: an entry whose id is not a map id is left out.
Result<MapsResponse> decode_maps_response(std::string_view body);

std::string encode_kick_body(const KickBody& body);
std::string encode_chat_body(const ChatBody& body);
std::string encode_auto_start_body(const AutoStartBody& body);

}  // namespace vantorel::protocol

// The field tables, in lobby_v2.cpp.
namespace vantorel::json {
template <>
const RecordType& record_type<protocol::ServerLimits>();
template <>
const RecordType& record_type<protocol::ServerInfo>();
template <>
const RecordType& record_type<protocol::Event>();
template <>
const RecordType& record_type<protocol::EventsResponse>();
template <>
const RecordType& record_type<protocol::MeResponse>();
template <>
const RecordType& record_type<protocol::KickBody>();
template <>
const RecordType& record_type<protocol::ChatBody>();
template <>
const RecordType& record_type<protocol::ChatAnswer>();
template <>
const RecordType& record_type<protocol::AutoStartBody>();
template <>
const RecordType& record_type<protocol::MapStart>();
template <>
const RecordType& record_type<protocol::MapEntry>();
template <>
const RecordType& record_type<protocol::MapsResponse>();
}  // namespace vantorel::json
