#pragma once

// The records the lobby server sends. The client decodes them and the bundled
// server encodes them, both from the one field table of each record; once
// decoded they are plain values owned by whoever holds them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_decoder.h"
#include "common/result.h"
#include "protocol/game_result.h"
#include "protocol/lobby_relays.h"

namespace vantorel::protocol {

struct Member {
    std::string name;
    std::uint8_t team = 0;
    std::uint8_t side = 0;
    std::uint8_t color = 0;
    bool ready = false;
    bool host = false;
    // Protocol 2: the member belongs to a player key. Absent in version 1.
    std::optional<bool> verified;
    // Protocol 2, feature "slots": the start position (0 = random, 1..8) and
    // whether the member watches instead of playing. Absent in version 1.
    std::optional<std::uint8_t> start;
    std::optional<bool> spectator;
    // Protocol 2, feature "relays": the member's round trip to the room's
    // relay as it stands (the pinned one, or the one the server would
    // choose now), in ms; absent while the member reported none.
    std::optional<std::uint32_t> relay_ms;

    bool operator==(const Member&) const = default;
};

struct StartPlayer {
    std::string name;
    std::uint16_t tunnel_id = 0;
    std::uint8_t side = 0;
    std::uint8_t color = 0;
    bool host = false;
    // Protocol 2, feature "slots": resolved by the server at start, never
    // random. team 0 = none, 1..4 = A..D; start 1..8 (none for a spectator).
    std::optional<std::uint8_t> team;
    std::optional<std::uint8_t> start;
    std::optional<bool> spectator;

    bool operator==(const StartPlayer&) const = default;
};

// Protocol 2, feature "computers": a computer player the host added. Its
// slot values are a member's (game_options.h); difficulty is the runtime's
// number: 0 hard, 1 normal, 2 easy. In a ticket, resolved: never random.
struct Computer {
    std::uint8_t difficulty = 1;
    std::uint8_t side = 255;
    std::uint8_t color = 255;
    std::uint8_t team = 0;
    std::uint8_t start = 0;

    bool operator==(const Computer&) const = default;
};

// Protocol 2, feature "options": the game's settings the host chose. An
// absent value means the runtime's own default.
struct GameOptions {
    std::optional<std::uint32_t> credits;
    std::optional<std::uint8_t> game_speed;
    std::optional<std::uint8_t> unit_count;
    std::optional<std::uint8_t> tech_level;
    std::optional<bool> short_game;
    std::optional<bool> superweapons;
    std::optional<bool> crates;
    std::optional<bool> mcv_redeploy;
    std::optional<bool> build_off_ally;
    std::optional<bool> bridge_destroy;
    std::optional<bool> multi_engineer;
    // The keys of options a later version added, as read (never written): a
    // client that meets one cannot write the settings the others write.
    std::vector<std::string> unknown_keys;

    bool operator==(const GameOptions&) const = default;
};

// The start ticket of a room: what every member needs to start the match.
struct StartPayload {
    std::uint64_t game_id = 0;
    std::string tunnel_ip;
    std::uint16_t tunnel_port = 0;
    std::uint32_t seed = 0;
    std::string map_name;
    std::string map_file;
    std::vector<StartPlayer> players;
    // Protocol 2: the game's settings, and the catalogue map played (its
    // SHA-256 in hex). Absent in version 1.
    std::optional<GameOptions> options;
    std::optional<std::string> map_id;
    // Protocol 2, feature "relays": the relay the ids come from, by id and
    // by name, and the network settings every member writes alike.
    std::optional<std::string> relay;
    std::optional<std::string> relay_name;
    std::optional<NetworkSettings> network;
    // Protocol 2, feature "computers": the room's computer players, their
    // random values resolved; their houses follow the players' houses.
    std::vector<Computer> computers;

    bool operator==(const StartPayload&) const = default;
};

struct Room {
    std::string id;
    std::string name;
    std::string game;
    std::string mod_name;
    std::string mod_version;
    std::string map_name;
    std::string map_file;
    std::string host;
    std::uint64_t players = 0;
    std::uint64_t max_players = 0;
    std::string status;
    std::string region;
    bool require_password = false;
    std::string state;
    std::vector<Member> members;
    std::optional<StartPayload> start_payload;
    // Protocol 2: 2 for a room that v2 clients created; absent for others.
    std::optional<std::uint64_t> protocol;
    // Protocol 2: the room's newest event (lobby_v2.h). Absent in version 1.
    std::optional<std::uint64_t> seq;
    // Protocol 2: the game's settings the host chose, and the catalogue map
    // (its SHA-256 in hex). Absent in version 1.
    std::optional<GameOptions> options;
    std::optional<std::string> map_id;
    // Protocol 2, feature "relays": "auto" or the relay the host pinned, and
    // the name of the relay that stands for it now.
    std::optional<std::string> relay;
    std::optional<std::string> relay_name;
    // Protocol 2, feature "results": the outcome of the room's last game
    // (game_result.h); absent until a game ended with one.
    std::optional<LastResult> last_result;
    // Protocol 2, feature "auto_start": the server starts the room once it
    // is full and every member is ready, and turns this off as it does
    // (or when that start fails).
    std::optional<bool> auto_start;
    // Protocol 2, feature "computers": the computer players the host added,
    // in the order their houses take.
    std::vector<Computer> computers;

    bool operator==(const Room&) const = default;
};

struct RoomsResponse {
    std::vector<Room> rooms;
};

struct RoomResponse {
    Room room;
};

struct UpdateResponse {
    std::string version;
    std::string download_url;
    std::string sha256;
    std::uint64_t size_bytes = 0;
    std::string notes;
    std::string updated_at;
    // Hexadecimal ECDSA signature over version, download_url, sha256 and
    // size_bytes (api/update_signature.h); empty from servers that sign nothing.
    std::string signature;

    bool operator==(const UpdateResponse&) const = default;
};

// The body of a refusal: the text the server wants the player to read.
struct ErrorResponse {
    std::string error;

    bool operator==(const ErrorResponse&) const = default;
};

// What the client keeps of the server's texts and lists. A text past its
// limit (in code points) is cut at a code point and ends with "…", counted in
// the limit, as the server's messages are cut (http_answer.h): the rest of the
// answer stays usable, and whatever a screen draws is bounded. Only the
// length changes; a text within its limit is kept byte for byte. Names and
// the other texts of a room, the ticket's texts, and the update's version
// and time are held to what the bundled server accepts from a player.
inline constexpr std::size_t server_name_limit = 64;
inline constexpr std::size_t update_notes_limit = 2000;
// Members of a room and players of a ticket past this many are left out, and
// so are computer players (of a room and of a ticket).
inline constexpr std::size_t room_member_limit = 8;
// Never cut, because the client hands them back or checks them byte for byte,
// and never drawn: a room's id (it names the room in requests) and the
// update's download address, digest and signature. The answer size cap
// bounds them.

// How the client bounds what it keeps of a server's texts and lists, for
// every decoder of the protocol's answers. bound_text cuts a text past
// max_characters code points at a code point, ending it with "…" (counted in
// the limit); a text within the limit stays as it is. bound_room bounds every
// text and list of a room and of its ticket.
void bound_text(std::string& text, std::size_t max_characters);
void bound_room(Room& room);

// Each gives the decoded value, its texts and lists bounded as above, or the
// reader's message with its position.
Result<std::vector<Room>> decode_rooms_response(std::string_view body);
Result<Room> decode_room_response(std::string_view body);
Result<UpdateResponse> decode_update_response(std::string_view body);
Result<std::string> decode_error_response(std::string_view body);
// Any JSON value, read and thrown away (the close answer's content does not
// matter): no tree is built, so a hostile body costs nothing beyond itself.
Status decode_any_json(std::string_view body);

}  // namespace vantorel::protocol

// The field tables, in wire_records.cpp.
namespace vantorel::json {
template <>
const RecordType& record_type<protocol::Member>();
template <>
const RecordType& record_type<protocol::StartPlayer>();
template <>
const RecordType& record_type<protocol::Computer>();
template <>
const RecordType& record_type<protocol::GameOptions>();
template <>
const RecordType& record_type<protocol::StartPayload>();
template <>
const RecordType& record_type<protocol::Room>();
template <>
const RecordType& record_type<protocol::RoomsResponse>();
template <>
const RecordType& record_type<protocol::RoomResponse>();
template <>
const RecordType& record_type<protocol::UpdateResponse>();
template <>
const RecordType& record_type<protocol::ErrorResponse>();
}  // namespace vantorel::json
