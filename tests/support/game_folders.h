#pragma once

// Game folders made from the file lists the client checks, for the tests of
// the launcher and of everything above it.

#include <initializer_list>
#include <string>
#include <string_view>

#include "launcher/game_folder.h"
#include "platform/files.h"

namespace vantorel::test {

// Writes an empty file of each name into the folder (created if needed).
template <typename Names>
bool put_files(const std::string& folder, const Names& names) {
    if (!platform::create_directories(folder)) return false;
    for (const std::string_view name : names) {
        if (!platform::write_file(platform::join_path(folder, std::string(name)), "")) return false;
    }
    return true;
}

inline bool put_files(const std::string& folder, std::initializer_list<std::string_view> names) {
    return put_files<std::initializer_list<std::string_view>>(folder, names);
}

// A folder that holds the game; with the runtime's files too when asked.
inline bool make_game_folder(const std::string& folder, bool with_runtime = false) {
    if (!put_files(folder, launcher::game_files)) return false;
    return !with_runtime || put_files(folder, launcher::runtime_files);
}

}  // namespace vantorel::test
