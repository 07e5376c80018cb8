#pragma once

// Test support: the helper programs built beside the tests, and throw-away
// folders. Header only, so any test program can use it without another
// source file.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/ascii.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantorel::test {

// A std::filesystem path from UTF-8: the plain string constructor would use
// the ANSI code page on Windows and lose Chinese names.
inline std::filesystem::path fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_string(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::string executable_name(const std::string& name) {
#ifdef _WIN32
    return name + ".exe";
#else
    return name;
#endif
}

// The full path of a helper program built beside the running test program;
// empty when the test program's own path is unknown.
inline std::string helper_program(const std::string& name) {
    const Result<std::string> self = platform::executable_path();
    if (!self) return {};
    return platform::join_path(platform::parent_folder(*self), executable_name(name));
}

// Everything a child writes to the pipe, up to end of data.
// One line a child wrote, without its line break (what there is, at its end).
inline std::string read_line(platform::PipeReader& pipe) {
    std::string line;
    char c = 0;
    for (;;) {
        const Result<std::size_t> got = pipe.read(&c, 1);
        if (!got || *got != 1 || c == '\n') return line;
        line += c;
    }
}

inline Result<std::string> read_all(platform::PipeReader& pipe) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const Result<std::size_t> count = pipe.read(buffer, sizeof buffer);
        if (!count) return count.failure();
        if (*count == 0) return data;
        data.append(buffer, *count);
    }
}

// The print_args helper writes each value as a line of lowercase hex digits.
// A line that is not hex comes back marked, so comparisons show it.
inline std::vector<std::string> decode_hex_lines(const std::string& output) {
    static const std::string digits = "0123456789abcdef";
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.size() % 2 != 0 || line.find_first_not_of(digits) != std::string::npos) {
            lines.push_back("<not hex: " + line + ">");
            continue;
        }
        std::string bytes;
        for (std::size_t i = 0; i < line.size(); i += 2) {
            bytes += static_cast<char>(digits.find(line[i]) * 16 + digits.find(line[i + 1]));
        }
        lines.push_back(bytes);
    }
    return lines;
}

// Sets the file's last-write time to whole seconds since 1970; false when
// the system refuses.
inline bool set_modified_time(const std::string& path, std::int64_t unix_seconds) {
    const auto when = std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(unix_seconds)));
    std::error_code error;
    std::filesystem::last_write_time(fs_path(path), when, error);
    return !error;
}

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        const std::string base = platform::get_environment("TEMP").value_or(".");
#else
        const std::string base = platform::get_environment("TMPDIR").value_or("/tmp");
#endif
        static std::atomic<unsigned> counter{0};
        for (;;) {
            const std::string name =
                "vantorel-test-" + std::to_string(platform::current_process_id()) + "-" + std::to_string(counter++);
            std::error_code error;
            // create_directory is false, without an error, when the name is taken.
            if (std::filesystem::create_directory(fs_path(platform::join_path(base, name)), error)) {
                path_ = platform::join_path(base, name);
                return;
            }
            if (error) return;  // path() stays empty and the test fails on first use
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(fs_path(path_), ignored);
    }

    const std::string& path() const { return path_; }
    // A path inside the folder.
    std::string operator/(const std::string& name) const { return platform::join_path(path_, name); }

private:
    std::string path_;
};

}  // namespace vantorel::test
