#pragma once

// The bodies the client sends and the bundled server reads, each described
// once by its field table: compact JSON, keys in the table's order, strings
// escaped only where JSON requires it (non-ASCII text is written as itself).

#include <cstdint>
#include <string>

#include "common/json_decoder.h"
#include "common/result.h"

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

    bool operator==(const CreateRoomRequest&) const = default;
};

// The body of a join, leave, start or game-ended request.
struct PlayerBody {
    std::string player;

    bool operator==(const PlayerBody&) const = default;
};

// The body of a ready request. Its keys have always been written in
// alphabetical order, which is also the order of its array form.
struct ReadyBody {
    std::uint8_t color = 0;
    std::string player;
    bool ready = false;
    std::uint8_t side = 0;
    std::uint8_t team = 0;

    bool operator==(const ReadyBody&) const = default;
};

// Invalid UTF-8 in a text becomes U+FFFD rather than failing.
Result<std::string> encode_create_room_body(const CreateRoomRequest& request);
std::string encode_player_body(const std::string& player);
std::string encode_ready_body(const std::string& player, bool ready, std::uint8_t team, std::uint8_t side,
                              std::uint8_t color);

}  // namespace vantorel::protocol

// The field tables, in request_bodies.cpp.
namespace vantorel::json {
template <>
const RecordType& record_type<protocol::CreateRoomRequest>();
template <>
const RecordType& record_type<protocol::PlayerBody>();
template <>
const RecordType& record_type<protocol::ReadyBody>();
}  // namespace vantorel::json
