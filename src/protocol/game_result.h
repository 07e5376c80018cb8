#pragma once

// How a finished game ended, as the game's runtime records it in its
// statistics file: the game's length and the completion bits of each house
// that reported one. Houses are the runtime's indices 0-7 (the ticket's
// players in order, then its computers), never names. The v2 game-ended
// body carries it as "result".

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/json_decoder.h"

namespace vantorel::protocol {

// The runtime has eight houses at most, numbered from 0.
inline constexpr std::size_t max_game_houses = 8;

// The completion bits of a house, as the runtime sets them.
namespace completion {
inline constexpr std::uint32_t disconnected = 2;
inline constexpr std::uint32_t no_completion = 8;
inline constexpr std::uint32_t quit = 16;
inline constexpr std::uint32_t draw = 64;
inline constexpr std::uint32_t won = 256;
inline constexpr std::uint32_t defeated = 512;
}  // namespace completion

struct HouseResult {
    std::uint8_t house = 0;
    std::uint32_t completion = 0;

    bool operator==(const HouseResult&) const = default;
};

struct GameResult {
    std::uint32_t duration = 0;  // seconds
    // Ordered by house, each house once.
    std::vector<HouseResult> houses;

    bool operator==(const GameResult&) const = default;
};

// Feature "results": the outcome of a room's last game, as the server kept
// it from its members' reports (Room's "last_result"). The winners are the
// players (never computers) whose houses won, in house order; none when no
// player won (a draw, or the computers won). A disputed game is one whose
// reports split evenly: it names no winners.
struct LastResult {
    std::uint64_t game_id = 0;
    std::vector<std::string> winners;
    std::uint32_t duration = 0;  // seconds
    bool disputed = false;

    bool operator==(const LastResult&) const = default;
};

// Feature "results": the games a player id played to a kept outcome, and
// how many it won and lost (GET /api/me's "record"). A disputed game or a
// draw counts as a game only.
struct PlayerRecord {
    std::uint64_t games = 0;
    std::uint64_t wins = 0;
    std::uint64_t losses = 0;

    bool operator==(const PlayerRecord&) const = default;
};

}  // namespace vantorel::protocol

// The field tables, in game_result.cpp.
namespace vantorel::json {
template <>
const RecordType& record_type<protocol::HouseResult>();
template <>
const RecordType& record_type<protocol::GameResult>();
template <>
const RecordType& record_type<protocol::LastResult>();
template <>
const RecordType& record_type<protocol::PlayerRecord>();
}  // namespace vantorel::json
