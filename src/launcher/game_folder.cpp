#include "launcher/game_folder.h"

#include "common/text.h"
#include "platform/environment.h"
#include "platform/files.h"

namespace vantorel::launcher {
namespace {

bool is_folder(const std::string& path) { return platform::path_info(path).is_directory; }

// A file here is anything that exists and is not a folder.
bool is_file(const std::string& path) {
    const platform::PathInfo info = platform::path_info(path);
    return info.exists && !info.is_directory;
}

// The install locations are written the Windows way; elsewhere their pieces
// become nested folders with the platform's separator.
std::string join_install_path(const std::string& base, std::string_view suffix) {
    std::string native(suffix);
    for (char& c : native) {
        if (c == '\\') c = platform::path_separator;
    }
    return platform::join_path(base, native);
}

// A variable counts only when it is set and its value is valid text.
std::optional<std::string> environment_text(const std::string& name) {
    std::optional<std::string> value = platform::get_environment(name);
    if (value && !is_valid_utf8(*value)) return std::nullopt;
    return value;
}

}  // namespace

Result<std::string> normalize_game_path(std::string_view text) {
    text = trim_unicode_whitespace(text);
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    if (text.empty()) return fail("请先在设置中填写 CnCNet YR 游戏目录");
    return std::string(text);
}

Status validate_game_folder(const std::string& path) {
    if (!is_folder(path)) return fail("游戏目录不存在: " + path);
    for (const std::string_view name : game_files) {
        if (!is_file(platform::join_path(path, std::string(name)))) {
            return fail("当前目录不是有效的尤里的复仇目录，缺少 " + std::string(name));
        }
    }
    return {};
}

Status check_runtime_files(const std::string& path) {
    if (!is_folder(path)) return fail("游戏目录不存在: " + path);
    for (const std::string_view name : runtime_files) {
        if (!is_file(platform::join_path(path, std::string(name)))) {
            return fail("游戏目录缺少 " + std::string(name) + "，请先安装/导入 CnCNet YR 运行库");
        }
    }
    return {};
}

bool is_valid_game_folder(std::string_view text) {
    const Result<std::string> path = normalize_game_path(text);
    return path.ok() && validate_game_folder(*path).ok();
}

bool is_runtime_ready(std::string_view text) {
    const Result<std::string> path = normalize_game_path(text);
    return path.ok() && check_runtime_files(*path).ok();
}

std::vector<std::string> install_candidates() {
    std::vector<std::string> bases;
    for (const char* variable : {"ProgramFiles(x86)", "ProgramFiles"}) {
        if (auto value = environment_text(variable)) bases.push_back(*value);
    }
    // C: names the drive's current folder; its root is C:\.
    if (auto drive = environment_text("SystemDrive")) bases.push_back(*drive + platform::path_separator);

    std::vector<std::string> candidates;
    for (const std::string& base : bases) {
        for (const std::string_view location : install_locations)
            candidates.push_back(join_install_path(base, location));
    }
    candidates.emplace_back(last_install_candidate);
    return candidates;
}

std::optional<std::string> detect_game_folder() {
    for (const std::string& candidate : install_candidates()) {
        if (validate_game_folder(candidate).ok()) return candidate;
    }
    return std::nullopt;
}

}  // namespace vantorel::launcher
