#pragma once

// Files and folders by UTF-8 path. Error texts are the system's own
// description followed by its numeric code.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace vantorel::platform {

#ifdef _WIN32
inline constexpr char path_separator = '\\';
#else
inline constexpr char path_separator = '/';
#endif

// Joins two path pieces with the platform's separator.
std::string join_path(const std::string& folder, const std::string& name);

// What a path names, following symbolic links.
struct PathInfo {
    bool exists = false;
    bool is_directory = false;
    bool is_file = false;
};
PathInfo path_info(const std::string& path);

Result<std::string> read_file(const std::string& path);
// The file's first max_bytes bytes, or all of it when it is shorter: a
// reader that refuses large files asks for one byte past its limit.
Result<std::string> read_file_start(const std::string& path, std::size_t max_bytes);
// When the file's data was last written, in nanoseconds since 1970-01-01
// 00:00:00 UTC (the clock of platform/clock.h); 0 if earlier.
Result<std::uint64_t> modified_time(const std::string& path);
// Creates or replaces the file with exactly these bytes.
Status write_file(const std::string& path, const std::string& data);
// Creates the file when missing and adds the bytes at its end.
Status append_file(const std::string& path, const std::string& data);
// Renames from over to, replacing an existing file in one step.
Status replace_file(const std::string& from, const std::string& to);
Status remove_file(const std::string& path);
// Creates the folder and any missing parents; an existing folder is fine.
Status create_directories(const std::string& path);
// The names of the entries in the folder ("." and ".." left out), in no
// particular order.
Result<std::vector<std::string>> list_folder(const std::string& path);

// The full path of the running executable.
Result<std::string> executable_path();
// The folder part of a path (everything before the last separator).
std::string parent_folder(const std::string& path);
// The folder of the running executable, or "." when it cannot be known.
std::string executable_folder();

}  // namespace vantorel::platform
