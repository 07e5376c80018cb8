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
        {"player_key", bind<&settings::ClientSettings::player_key>, false},
    };
    static constexpr RecordType type{"ClientSettings", fields};
    return type;
}

}  // namespace vantorel::json

namespace vantorel::settings {

namespace {

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

std::string temporary_prefix(const std::string& path) { return path + ".tmp-"; }

void remove_stray_temporaries(const std::string& path) {
    const std::string folder = platform::parent_folder(path);
    const std::string prefix = temporary_prefix(path).substr(folder.empty() ? 0 : folder.size() + 1);
    const Result<std::vector<std::string>> names = platform::list_folder(folder.empty() ? "." : folder);
    if (!names) return;
    for (const std::string& name : *names) {
        if (name.starts_with(prefix)) (void)platform::remove_file(platform::join_path(folder, name));
    }
}

}  // namespace

Result<ClientSettings> parse_settings(std::string_view text) {
    if (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    return json::decode<ClientSettings>(text);
}

ClientSettings load_settings_from(const std::string& path) {
    const Result<std::string> bytes = platform::read_file(path);
    if (!bytes) return {};
    Result<ClientSettings> decoded = parse_settings(*bytes);
    if (!decoded) return {};
    return std::move(*decoded);
}

ClientSettings load_settings_at_start(const std::string& path) {
    remove_stray_temporaries(path);
    // Only a file is kept aside: anything else in its place is left as it is.
    if (!platform::path_info(path).is_file) return {};
    const Result<std::string> bytes = platform::read_file(path);
    Result<ClientSettings> decoded = bytes ? parse_settings(*bytes) : bytes.failure();
    if (decoded) return std::move(*decoded);
    (void)platform::replace_file(path, path + ".bad");
    return {};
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
    return save_file_atomically(path, *text);
}

Status save_file_atomically(const std::string& path, const std::string& text) {
    // A per-process name, so two clients in one folder never share a
    // half-written temporary file.
    const std::string temporary = temporary_prefix(path) + std::to_string(platform::current_process_id());
    Status written = platform::write_file(temporary, text);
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
