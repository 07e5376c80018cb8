#include "settings/game_record.h"

#include "common/json_decoder.h"
#include "common/json_encoder.h"
#include "platform/files.h"
#include "settings/settings_store.h"

namespace vantorel::json {

template <>
const RecordType& record_type<settings::GameRecord>() {
    static constexpr FieldType fields[] = {
        {"game_id", bind<&settings::GameRecord::game_id>, true},
        {"server", bind<&settings::GameRecord::server>, true},
        {"room_id", bind<&settings::GameRecord::room_id>, true},
        {"end_reported", bind<&settings::GameRecord::end_reported>, true},
    };
    static constexpr RecordType type{"GameRecord", fields};
    return type;
}

}  // namespace vantorel::json

namespace vantorel::settings {

GameRecord load_game_record(const std::string& path) {
    const Result<std::string> bytes = platform::read_file(path);
    if (!bytes) return {};
    Result<GameRecord> decoded = json::decode<GameRecord>(*bytes);
    return decoded ? std::move(*decoded) : GameRecord{};
}

Status save_game_record(const std::string& path, const GameRecord& record) {
    const Result<std::string> text = json::encode_strictly(record, json::Layout::pretty);
    if (!text) return text.failure();
    return save_file_atomically(path, *text);
}

}  // namespace vantorel::settings
