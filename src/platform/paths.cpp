#include "platform/files.h"

namespace vantorel::platform {

namespace {

bool is_separator(char c) {
#ifdef _WIN32
    // Windows takes both, and paths from settings or users often mix them.
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

std::size_t last_separator(const std::string& path) {
    for (std::size_t i = path.size(); i > 0; --i) {
        if (is_separator(path[i - 1])) return i - 1;
    }
    return std::string::npos;
}

}  // namespace

std::string join_path(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (is_separator(folder.back())) return folder + name;
    return folder + path_separator + name;
}

std::string parent_folder(const std::string& path) {
    const std::size_t separator = last_separator(path);
    if (separator == std::string::npos) return {};
    // The root's own separator stays: the parent of "/games" is "/", of
    // "C:\games" is "C:\", not the empty path or the drive's working folder.
    if (separator == 0) return path.substr(0, 1);
#ifdef _WIN32
    if (separator == 2 && path[1] == ':') return path.substr(0, 3);
#endif
    return path.substr(0, separator);
}

std::string executable_folder() {
    const Result<std::string> executable = executable_path();
    if (!executable) return ".";
    const std::string folder = parent_folder(*executable);
    return folder.empty() ? "." : folder;
}

}  // namespace vantorel::platform
