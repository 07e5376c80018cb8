#pragma once

// The game folder: cleaning the typed text, checking the game's and the
// CnCNet YR runtime's files, and finding an installation among the usual
// install locations. Only metadata queries: nothing is read or written.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vantorel::launcher {

inline constexpr std::array<std::string_view, 4> game_files = {"gamemd.exe", "ra2.mix", "ra2md.mix", "binkw32.dll"};
inline constexpr std::array<std::string_view, 5> runtime_files = {"Syringe.exe", "gamemd-spawn.exe", "Ares.dll",
                                                                  "CnCNet-Spawner.dll", "Phobos.dll"};
inline constexpr std::array<std::string_view, 6> install_locations = {
    "EA Games\\Command & Conquer Red Alert II",
    "EA Games\\Command & Conquer The First Decade\\Command & Conquer(tm) Red Alert(tm) II",
    "Origin Games\\Command and Conquer Red Alert II",
    "Steam\\steamapps\\common\\Command and Conquer Red Alert II",
    "CnCNet\\Yuri's Revenge",
    "CnCNetYR",
};
inline constexpr std::string_view last_install_candidate = "C:\\CnCNetYR";

// Trims white space, then every leading and trailing double quote.
Result<std::string> normalize_game_path(std::string_view text);
Status validate_game_folder(const std::string& path);
Status check_runtime_files(const std::string& path);
bool is_valid_game_folder(std::string_view text);
bool is_runtime_ready(std::string_view text);

// Every place an installation is looked for, in order.
std::vector<std::string> install_candidates();
// The first candidate that holds the game, if any.
std::optional<std::string> detect_game_folder();

}  // namespace vantorel::launcher
