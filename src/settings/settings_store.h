#pragma once

// What the client remembers between runs, in a small JSON file
// (next to the executable: the application decides the path once at start).

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vantorel::settings {

struct ClientSettings {
    std::string game_path;
    std::string nickname;
    // The player's identity (api/player_key.h): 64 lowercase hex digits.
    // Added after the others: left out of the file (and of the record's
    // array form) when there is none, so older files load as they are.
    std::optional<std::string> player_key;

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
// or interrupted save leaves the previous file as it was. Settings without a
// player key keep the key the file holds: no save ever drops it.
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

// At start: a fresh player key, saved at once (the other values as they
// are), when none is stored or the stored text is not a key. is_key and
// make_key are the identity's own (api::is_player_key, api::make_player_key):
// the settings only keep the key. When no key can be made the value stays
// as it was and the client speaks version 1 only for this run.
void settle_player_key(ClientSettings& settings, const std::string& path, bool (*is_key)(std::string_view),
                       Result<std::string> (*make_key)());

}  // namespace vantorel::settings
