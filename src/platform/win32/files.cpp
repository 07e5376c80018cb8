#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "platform/system_error.h"
#include "platform/win32/utf16.h"

namespace vantorel::platform {

namespace {

Failure last_failure() { return fail(last_system_error_text()); }

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() {
        if (is_open()) CloseHandle(handle_);
    }
    bool is_open() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// WriteFile takes a 32-bit count, so large data goes in pieces.
Status write_all(HANDLE file, const std::string& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const std::size_t left = data.size() - written;
        const DWORD piece = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD count = 0;
        if (!WriteFile(file, data.data() + written, piece, &count, nullptr)) return last_failure();
        written += count;
    }
    return {};
}

std::wstring without_trailing_separators(std::wstring path) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') && path[path.size() - 2] != L':') {
        path.pop_back();
    }
    return path;
}

bool is_directory(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

PathInfo path_info(const std::string& path) {
    const std::wstring wide = to_utf16(path);
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    // Opening the path follows symbolic links and junctions, where the
    // attributes alone would describe the link itself. Backup semantics let
    // the call open folders as well.
    const FileHandle file(CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (file.is_open() && GetFileInformationByHandle(file.get(), &information)) {
        attributes = information.dwFileAttributes;
    } else if (const DWORD error = GetLastError();
               !file.is_open() && (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED)) {
        // Some files refuse even an attribute-only open, yet they exist. A
        // missing link target is not among these: that path does not exist.
        attributes = GetFileAttributesW(wide.c_str());
    }
    if (attributes == INVALID_FILE_ATTRIBUTES) return {};
    PathInfo info;
    info.exists = true;
    info.is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.is_file = !info.is_directory;
    return info;
}

Result<std::string> read_file(const std::string& path) {
    return read_file_start(path, std::numeric_limits<std::size_t>::max());
}

Result<std::string> read_file_start(const std::string& path, std::size_t max_bytes) {
    const FileHandle file(CreateFileW(to_utf16(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open()) return last_failure();
    std::string data;
    char buffer[64 * 1024];
    while (data.size() < max_bytes) {
        const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(sizeof buffer, max_bytes - data.size()));
        DWORD count = 0;
        if (!ReadFile(file.get(), buffer, wanted, &count, nullptr)) return last_failure();
        if (count == 0) break;
        data.append(buffer, count);
    }
    return data;
}

Result<std::uint64_t> modified_time(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(to_utf16(path).c_str(), GetFileExInfoStandard, &attributes)) return last_failure();
    // FILETIME counts 100-nanosecond steps from 1601-01-01 UTC.
    constexpr std::uint64_t steps_before_1970 = 116'444'736'000'000'000u;
    const std::uint64_t steps = (static_cast<std::uint64_t>(attributes.ftLastWriteTime.dwHighDateTime) << 32) |
                                attributes.ftLastWriteTime.dwLowDateTime;
    if (steps < steps_before_1970) return std::uint64_t{0};
    return (steps - steps_before_1970) * 100u;
}

Status write_file(const std::string& path, const std::string& data) {
    const FileHandle file(CreateFileW(to_utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open()) return last_failure();
    if (Status written = write_all(file.get(), data); !written) return written;
    // The settings store renames a fresh file over the old one; the data must
    // be on disk before the name points at it.
    if (!FlushFileBuffers(file.get())) return last_failure();
    return {};
}

Status append_file(const std::string& path, const std::string& data) {
    // Append-only access makes every write land at the current end, even
    // when another process appends too.
    const FileHandle file(CreateFileW(to_utf16(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.is_open()) return last_failure();
    return write_all(file.get(), data);
}

Status replace_file(const std::string& from, const std::string& to) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!MoveFileExW(to_utf16(from).c_str(), to_utf16(to).c_str(), flags)) return last_failure();
    return {};
}

Status remove_file(const std::string& path) {
    if (!DeleteFileW(to_utf16(path).c_str())) return last_failure();
    return {};
}

Result<std::vector<std::string>> list_folder(const std::string& path) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(to_utf16(join_path(path, "*")).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return last_failure();
    std::vector<std::string> names;
    do {
        const std::string name = to_utf8(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    const DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return fail(system_error_text(static_cast<int>(error)));
    return names;
}

Status create_directories(const std::string& path) {
    const std::wstring folder = without_trailing_separators(to_utf16(path));
    if (folder.empty()) return fail(system_error_text(ERROR_PATH_NOT_FOUND));
    if (is_directory(folder)) return {};
    const std::string parent = parent_folder(to_utf8(folder));
    if (!parent.empty() && to_utf16(parent) != folder) {
        if (Status made = create_directories(parent); !made) return made;
    }
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
        // Another process may have made it in the meantime.
        if (GetLastError() == ERROR_ALREADY_EXISTS && is_directory(folder)) return {};
        return last_failure();
    }
    return {};
}

Result<std::string> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return last_failure();
        // A full buffer means the path was cut off.
        if (length < buffer.size()) return to_utf8(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vantorel::platform
