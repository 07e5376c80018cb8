#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include "platform/system_error.h"

namespace vantorel::platform {

namespace {

Failure last_failure() { return fail(last_system_error_text()); }

// Writes all the bytes, resuming after signals and partial writes.
Status write_all(int fd, const std::string& data) {
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t count = ::write(fd, data.data() + written, data.size() - written);
        if (count < 0) {
            if (errno == EINTR) continue;
            return last_failure();
        }
        written += static_cast<std::size_t>(count);
    }
    return {};
}

// Closes the descriptor, keeping the first error: a failed close can be the
// only sign that buffered data never reached the disk.
Status close_checked(int fd, Status status) {
    if (::close(fd) != 0 && status.ok() && errno != EINTR) return last_failure();
    return status;
}

Status write_with_flags(const std::string& path, const std::string& data, int flags, bool sync) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return last_failure();
    Status status = write_all(fd, data);
    // The settings store renames a fresh file over the old one; without the
    // sync a crash could leave the new name pointing at empty blocks.
    if (status.ok() && sync && ::fsync(fd) != 0) status = last_failure();
    return close_checked(fd, std::move(status));
}

std::string without_trailing_separators(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

PathInfo path_info(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    PathInfo info;
    info.exists = true;
    info.is_directory = S_ISDIR(status.st_mode);
    info.is_file = S_ISREG(status.st_mode);
    return info;
}

Result<std::string> read_file(const std::string& path) {
    return read_file_start(path, std::numeric_limits<std::size_t>::max());
}

Result<std::string> read_file_start(const std::string& path, std::size_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_failure();
    std::string data;
    char buffer[64 * 1024];
    while (data.size() < max_bytes) {
        const std::size_t wanted = std::min(sizeof buffer, max_bytes - data.size());
        const ssize_t count = ::read(fd, buffer, wanted);
        if (count < 0) {
            if (errno == EINTR) continue;
            const Failure failure = last_failure();
            ::close(fd);
            return failure;
        }
        if (count == 0) break;
        data.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return data;
}

Result<std::uint64_t> modified_time(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return last_failure();
    if (status.st_mtim.tv_sec < 0) return std::uint64_t{0};
    return static_cast<std::uint64_t>(status.st_mtim.tv_sec) * 1'000'000'000u +
           static_cast<std::uint64_t>(status.st_mtim.tv_nsec);
}

Status write_file(const std::string& path, const std::string& data) {
    return write_with_flags(path, data, O_TRUNC, true);
}

Status append_file(const std::string& path, const std::string& data) {
    return write_with_flags(path, data, O_APPEND, false);
}

Status replace_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_failure();
    return {};
}

Status remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return last_failure();
    return {};
}

Result<std::vector<std::string>> list_folder(const std::string& path) {
    DIR* folder = ::opendir(path.c_str());
    if (folder == nullptr) return last_failure();
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int error = errno;
    ::closedir(folder);
    if (error != 0) return fail(system_error_text(error));
    return names;
}

Status create_directories(const std::string& path) {
    const std::string folder = without_trailing_separators(path);
    if (folder.empty()) return fail(system_error_text(ENOENT));
    if (path_info(folder).is_directory) return {};
    const std::string parent = parent_folder(folder);
    if (!parent.empty() && parent != folder) {
        if (Status made = create_directories(parent); !made) return made;
    }
    if (::mkdir(folder.c_str(), 0777) != 0) {
        // Another process may have made it in the meantime.
        if (errno == EEXIST && path_info(folder).is_directory) return {};
        return last_failure();
    }
    return {};
}

Result<std::string> executable_path() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return last_failure();
        // readlink truncates silently; a full buffer may be a cut-off path.
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return buffer;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace vantorel::platform
