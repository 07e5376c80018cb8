#pragma once

// The game this client launched last, kept beside the settings so that a
// restart neither launches the same game again nor forgets to report its end.

#include <cstdint>
#include <string>

#include "common/result.h"

namespace vantorel::settings {

struct GameRecord {
    std::uint64_t game_id = 0;  // 0: none launched
    std::string server;
    std::string room_id;
    // The server has taken the report of the game's end.
    bool end_reported = false;

    bool operator==(const GameRecord&) const = default;
};

inline constexpr const char* game_record_file_name = "vantorel.game.json";

// Never fails: a missing or unusable file gives an empty record.
GameRecord load_game_record(const std::string& path);
// Written through a temporary file and a rename, as the settings are.
Status save_game_record(const std::string& path, const GameRecord& record);

}  // namespace vantorel::settings
