#pragma once

// Test support for starting the game: a game folder whose Syringe.exe is the
// fake_syringe helper, which records each start in the folder and runs until
// told to end. See tests/helpers/fake_syringe.cpp.

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "support/game_folders.h"
#include "support/helpers.h"

namespace vantorel::test {

// The game's and the runtime's files, Syringe.exe the stand-in.
inline bool make_startable_game_folder(const std::string& folder) {
    // Whatever a test left under the name goes first.
    const auto syringe = fs_path(platform::join_path(folder, "Syringe.exe"));
    std::error_code error;
    std::filesystem::remove_all(syringe, error);
    if (error || !make_game_folder(folder, true)) return false;
    std::filesystem::copy_file(fs_path(helper_program("fake_syringe")), syringe,
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return false;
    std::filesystem::permissions(syringe, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, error);
    return !error;
}

// One line per start, in order: the working folder and each argument, hex-encoded.
inline std::vector<std::string> syringe_calls(const std::string& folder) {
    std::vector<std::string> lines;
    const Result<std::string> calls = platform::read_file(platform::join_path(folder, "syringe-calls.txt"));
    if (!calls) return lines;
    std::size_t start = 0;
    while (start < calls->size()) {
        std::size_t end = calls->find('\n', start);
        if (end == std::string::npos) end = calls->size();
        lines.push_back(calls->substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Waits until the stand-ins have recorded `count` starts (at most 20 seconds);
// gives the starts seen.
inline std::vector<std::string> wait_for_syringe_calls(const std::string& folder, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (syringe_calls(folder).size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return syringe_calls(folder);
}

// The statistics file a stand-in started in the folder writes as
// stats.dmp when it ends (support/stats_file.h writes such bytes).
inline bool leave_game_statistics(const std::string& folder, const std::string& bytes) {
    return platform::write_file(platform::join_path(folder, "syringe-stats.dmp"), bytes).ok();
}

// Lets every stand-in started in the folder end.
inline bool end_syringes(const std::string& folder) {
    return platform::write_file(platform::join_path(folder, "syringe-exit"), "").ok();
}

// What a stand-in records for a start in the folder with the arguments.
template <typename Arguments>
std::string syringe_call(const std::string& folder, const Arguments& arguments) {
    std::string line = to_hex(folder);
    for (const std::string_view argument : arguments) line += " " + to_hex(argument);
    return line;
}

}  // namespace vantorel::test
