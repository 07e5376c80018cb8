#pragma once

// The two things the client remembers between runs, in a small JSON file
// (next to the executable: the application decides the path once at start).

#include <string>
#include <string_view>

#include "common/result.h"

namespace vantorel::settings {

struct ClientSettings {
    std::string game_path;
    std::string nickname;
    std::string player_key;

    bool operator==(const ClientSettings&) const = default;
};

inline constexpr const char* settings_file_name = "vantorel.settings.json";

// The record in a settings file's text, or why the text is not one. A
// leading UTF-8 byte order mark (as editors such as Notepad write) is allowed.
Result<ClientSettings> parse_settings(std::string_view text);

// Never fails: a missing or unusable file gives empty settings.
ClientSettings load_settings_from(const std::string& path);

// The start-up read: as load_settings_from, and a file that is there but
// unusable is first kept as "<path>.bad" (replacing an older one), so the
// defaults written next never destroy what the player had. Temporary files
// of saves that were cut short ("<path>.tmp-*") are removed.
ClientSettings load_settings_at_start(const std::string& path);

// Writes the whole file through a temporary file and a rename, so a failed
// or interrupted save leaves the previous file as it was.
Status save_settings_to(const std::string& path, const ClientSettings& settings);

// Writes a file of the settings folder through a temporary file and a
// rename, as the settings themselves.
Status save_file_atomically(const std::string& path, const std::string& text);

// The exact file content: two-space pretty JSON, keys in field order, no
// final newline.
Result<std::string> serialize_settings(const ClientSettings& settings);

// Six decimal digits from the clock and the process id.
std::string random_nickname();

// At start: a fresh nickname, saved at once, when none is stored.
void settle_nickname(ClientSettings& settings, const std::string& path);

}  // namespace vantorel::settings
