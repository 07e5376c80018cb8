#pragma once

// The values a member's slot and the room's game settings may take, as the
// game's runtime reads them, shared by the server (which refuses others) and
// the client (which shows them and writes them into spawn.ini).
//
// The runtime is the CnCNet YR spawner; its spawn.ini reader is
// src/Spawner/Spawner.Config.cpp of CnCNet/yrpp-spawner
// (SpawnerConfig::LoadFromINIFile): every game option is a key of
// [Settings], read as a plain integer or flag and handed to the game
// unchecked, its default the one SpawnerConfig's constructor sets
// (Spawner.Config.h). The ranges are those the game itself offers a host:
// the game's rules (rulesmd.ini, [MultiplayerDialogSettings]) give credits
// from MinMoney 5000 to MaxMoney 10000 in steps of MoneyIncrement 100 and
// starting units from MinUnitCount 0 to MaxUnitCount 10; the speed control
// runs 0 (fastest) to 6 (slowest); tech levels run 1 to 10.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "common/result.h"
#include "protocol/wire_records.h"

namespace vantorel::protocol {

// Member::side: the country number of Yuri's Revenge (0..9), or random.
inline constexpr std::uint8_t side_last = 9;
inline constexpr std::uint8_t side_random = 255;
// Member::color: the runtime's multiplayer colour number (0..7), or random.
inline constexpr std::uint8_t color_last = 7;
inline constexpr std::uint8_t color_random = 255;
// Member::team: none, or teams A..D as 1..4.
inline constexpr std::uint8_t team_none = 0;
inline constexpr std::uint8_t team_last = 4;
// Member::start: random, or a start position 1..8 (waypoint start − 1).
inline constexpr std::uint8_t start_random = 0;
inline constexpr std::uint8_t start_last = 8;

// Computer::difficulty: the runtime's numbers (the spawner's
// [HouseHandicaps], handed to the game's AI difficulty as they are).
inline constexpr std::uint8_t difficulty_hard = 0;
inline constexpr std::uint8_t difficulty_normal = 1;
inline constexpr std::uint8_t difficulty_easy = 2;
inline constexpr std::uint8_t difficulty_last = difficulty_easy;

enum class GameOptionKind : std::uint8_t { number, flag };

// One game option: its key in GameOptions, its [Settings] key in spawn.ini,
// the name a player reads, and its values. A flag's values are 0 and 1.
struct GameOptionInfo {
    std::string_view key;
    std::string_view ini_key;
    std::string_view label;
    GameOptionKind kind;
    std::uint32_t minimum;
    std::uint32_t maximum;
    std::uint32_t step;
    std::uint32_t default_value;
    // The option's value in a record (a flag as 0 or 1), absent when unset.
    std::optional<std::uint32_t> (*get)(const GameOptions& options);
    // Sets the value (clamped to the range; absent clears it).
    void (*set)(GameOptions& options, std::optional<std::uint32_t> value);
};

// Every option of GameOptions, in a fixed order (the order the screens list
// them and spawn.ini gets their lines).
std::span<const GameOptionInfo> game_option_table();

// The entry of one GameOptions key; null for a key this version does not know.
const GameOptionInfo* find_game_option(std::string_view key);

// Whether every value present is within its option's range; the refusal
// names the first option that is not, and its range.
Status check_game_options(const GameOptions& options);

}  // namespace vantorel::protocol
