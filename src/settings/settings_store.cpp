#include "settings/settings_store.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "common/json_decoder.h"
#include "common/json_encoder.h"
#include "common/text.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/process.h"

namespace vantorel::json {

template <>
const RecordType& record_type<settings::ClientSettings>() {
    static constexpr FieldType fields[] = {
        {"game_path", bind<&settings::ClientSettings::game_path>, true},
        {"nickname", bind<&settings::ClientSettings::nickname>, true},
    };
    static constexpr RecordType type{"ClientSettings", fields};
    return type;
}

}  // namespace vantorel::json

namespace vantorel::settings {

Result<ClientSettings> parse_settings(std::string_view text) { return json::decode<ClientSettings>(text); }

ClientSettings load_settings_from(const std::string& path) {
    const Result<std::string> bytes = platform::read_file(path);
    if (!bytes) return {};
    Result<ClientSettings> decoded = parse_settings(*bytes);
    if (!decoded) return {};
    return std::move(*decoded);
}

Result<std::string> serialize_settings(const ClientSettings& settings) {
    // Text that is not UTF-8 is refused: the file would not load again.
    Result<std::string> text = json::encode_strictly(settings, json::Layout::pretty);
    if (!text) return fail("settings JSON failed: " + text.error());
    return text;
}

Status save_settings_to(const std::string& path, const ClientSettings& settings) {
    const Result<std::string> text = serialize_settings(settings);
    if (!text) return text.failure();

    // A per-process name, so two clients in one folder never share a
    // half-written temporary file.
    const std::string temporary = path + ".tmp-" + std::to_string(platform::current_process_id());
    Status written = platform::write_file(temporary, *text);
    if (written) written = platform::replace_file(temporary, path);
    if (!written) {
        (void)platform::remove_file(temporary);
        return fail("failed to write " + path + ": " + written.error());
    }
    return {};
}

std::string random_nickname() {
    __extension__ const unsigned __int128 now = platform::unix_time_nanoseconds();
    __extension__ const unsigned __int128 process = platform::current_process_id();
    __extension__ const unsigned __int128 mixed = now ^ (process << 32) ^ (now >> 17);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(mixed % 1000000));
    return digits;
}

void settle_nickname(ClientSettings& settings, const std::string& path) {
    if (!trim_unicode_whitespace(settings.nickname).empty()) return;
    settings.nickname = random_nickname();
    // A failed save only means the nickname lasts for this run.
    (void)save_settings_to(path, settings);
}

}  // namespace vantorel::settings
