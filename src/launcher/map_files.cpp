#include "launcher/map_files.h"

#include "common/ascii.h"
#include "launcher/snow_valley_map.h"
#include "platform/digest.h"
#include "platform/files.h"
#include "platform/random.h"

namespace vantorel::launcher {
namespace {

bool holds_map(std::string_view bytes, std::string_view id) {
    return bytes.size() <= map_file_size_limit && map_id_of(bytes) == id;
}

}  // namespace

bool is_map_id(std::string_view id) { return is_sha256_hex(id, HexCase::lower); }

const std::string& builtin_map_id() {
    static const std::string id = map_id_of(snow_valley_map());
    return id;
}

std::string map_id_of(std::string_view bytes) {
    const Result<std::string> digest = platform::sha256(bytes);
    return digest ? to_hex(*digest) : std::string();
}

std::string map_file_path(const std::string& maps_folder, std::string_view id) {
    return platform::join_path(maps_folder, std::string(id) + ".map");
}

Result<std::string> read_kept_map(const std::string& maps_folder, std::string_view id) {
    if (!is_map_id(id)) return fail(std::string(map_mismatch_text));
    if (maps_folder.empty()) return fail(std::string(map_missing_text));
    const std::string path = map_file_path(maps_folder, id);
    if (!platform::path_info(path).is_file) return fail(std::string(map_missing_text));
    Result<std::string> bytes = platform::read_file(path);
    if (!bytes) return fail("读取地图文件失败，无法启动游戏: " + bytes.error());
    if (!holds_map(*bytes, id)) return fail(std::string(map_mismatch_text));
    return bytes;
}

Status keep_map(const std::string& maps_folder, std::string_view id, std::string_view bytes) {
    if (!is_map_id(id)) return fail("地图编号无效");
    if (maps_folder.empty()) return fail("保存地图文件失败: 没有地图文件夹");
    if (!holds_map(bytes, id)) return fail("下载的地图文件校验失败");
    if (Status made = platform::create_directories(maps_folder); !made)
        return fail("保存地图文件失败: " + made.error());
    // A name no other download uses, so that two fetches of one map never
    // write into one file.
    const Result<std::string> tag = platform::random_bytes(8);
    if (!tag) return fail("保存地图文件失败: " + tag.error());
    const std::string temporary = platform::join_path(maps_folder, std::string(id) + "." + to_hex(*tag) + ".part");
    if (Status written = platform::write_file(temporary, std::string(bytes)); !written) {
        (void)platform::remove_file(temporary);
        return fail("保存地图文件失败: " + written.error());
    }
    if (Status renamed = platform::replace_file(temporary, map_file_path(maps_folder, id)); !renamed) {
        (void)platform::remove_file(temporary);
        return fail("保存地图文件失败: " + renamed.error());
    }
    return {};
}

}  // namespace vantorel::launcher
