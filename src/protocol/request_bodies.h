#pragma once

// The bodies the client sends and the bundled server reads, each described
// once by its field table: compact JSON, keys in the table's order, strings
// escaped only where JSON requires it (non-ASCII text is written as itself).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json_decoder.h"
#include "common/result.h"
#include "protocol/game_result.h"
#include "protocol/wire_records.h"

namespace vantorel::protocol {

struct CreateRoomRequest {
    std::string name;
    std::string game;
    std::string mod_name;
    std::string mod_version;
    std::string map_name;
    std::string host;
    std::uint64_t max_players = 0;
    std::string region;
    bool require_password = false;
    // Protocol 2, feature "maps": the catalogue map to open the room with.
    std::optional<std::string> map;
    // Protocol 2, feature "password": the room's password, which
    // require_password then follows.
    std::optional<std::string> password;

    bool operator==(const CreateRoomRequest&) const = default;
};

// A room's password: 1 to this many code points, no control or invisible
// format characters.
inline constexpr std::size_t room_password_limit = 32;

// The body of a leave, start or (version 1) game-ended request.
struct PlayerBody {
    std::string player;

    bool operator==(const PlayerBody&) const = default;
};

// The body of a game-ended request. Protocol 2: a member whose game could
// not be started says why, so that the room does not wait for that game's
// end; the key is left out when unset, so that the version 1 body is the
// player body as it always was.
struct GameEndedBody {
    std::string player;
    std::optional<std::string> failure;
    // Feature "results": what the runtime's statistics say of the game.
    std::optional<GameResult> result;

    bool operator==(const GameEndedBody&) const = default;
};

// The body of a join: the player, and (protocol 2, feature "password") the
// password of a room that has one.
struct JoinBody {
    std::string player;
    std::optional<std::string> password;

    bool operator==(const JoinBody&) const = default;
};

// POST /api/rooms/<id>/password: the host sets the room's password, or
// clears it with an empty text.
struct PasswordBody {
    std::string player;
    std::string password;

    bool operator==(const PasswordBody&) const = default;
};

// The body of a ready request. Its keys have always been written in
// alphabetical order, which is also the order of its array form.
struct ReadyBody {
    std::uint8_t color = 0;
    std::string player;
    bool ready = false;
    std::uint8_t side = 0;
    std::uint8_t team = 0;
    // Protocol 2, feature "slots": the start position and spectating; absent
    // keys leave the member's values as they are.
    std::optional<std::uint8_t> start;
    std::optional<bool> spectator;

    bool operator==(const ReadyBody&) const = default;
};

// POST /api/rooms/<id>/options: the host sets the game's settings.
struct OptionsBody {
    std::string player;
    GameOptions options;

    bool operator==(const OptionsBody&) const = default;
};

// POST /api/rooms/<id>/computers: the host replaces the room's computer
// players with these.
struct ComputersBody {
    std::string player;
    std::vector<Computer> computers;

    bool operator==(const ComputersBody&) const = default;
};

// POST /api/rooms/<id>/map: the host picks a catalogue map by its id.
struct MapBody {
    std::string player;
    std::string map;

    bool operator==(const MapBody&) const = default;
};

// Invalid UTF-8 in a text becomes U+FFFD rather than failing.
Result<std::string> encode_create_room_body(const CreateRoomRequest& request);
std::string encode_player_body(const std::string& player);
std::string encode_game_ended_body(const GameEndedBody& body);
std::string encode_ready_body(const std::string& player, bool ready, std::uint8_t team, std::uint8_t side,
                              std::uint8_t color);
// The ready body with its version 2 keys, each written only when present.
std::string encode_ready_body(const ReadyBody& body);
std::string encode_options_body(const OptionsBody& body);
std::string encode_map_body(const MapBody& body);
std::string encode_computers_body(const ComputersBody& body);
// The join body; without a password, the version 1 body byte for byte.
std::string encode_join_body(const JoinBody& body);
std::string encode_password_body(const PasswordBody& body);

}  // namespace vantorel::protocol

// The field tables, in request_bodies.cpp.
namespace vantorel::json {
template <>
const RecordType& record_type<protocol::CreateRoomRequest>();
template <>
const RecordType& record_type<protocol::PlayerBody>();
template <>
const RecordType& record_type<protocol::GameEndedBody>();
template <>
const RecordType& record_type<protocol::ReadyBody>();
template <>
const RecordType& record_type<protocol::OptionsBody>();
template <>
const RecordType& record_type<protocol::MapBody>();
template <>
const RecordType& record_type<protocol::ComputersBody>();
template <>
const RecordType& record_type<protocol::JoinBody>();
template <>
const RecordType& record_type<protocol::PasswordBody>();
}  // namespace vantorel::json
