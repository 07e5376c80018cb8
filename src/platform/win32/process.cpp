#include "platform/process.h"

#include <windows.h>

#include <mutex>
#include <utility>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/system_error.h"
#include "platform/win32/utf16.h"

namespace vantorel::platform {

namespace {

// Between making the child's ends inheritable and closing them, any other
// CreateProcessW with inheritance on would hand them to its child too. A
// leaked pipe write end keeps our reader from ever seeing end of data, so
// every spawn in this process goes through that window one at a time.
std::mutex inheritance_window;

// A kernel handle closed on every way out of spawn_process.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    ~Handle() { reset(); }
    HANDLE get() const { return handle_; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

Result<Handle> open_null_device() {
    HANDLE handle = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_system_error_text());
    return Handle(handle);
}

// A private copy of our own standard stream, so that marking it inheritable
// for one child never changes the handle the rest of the process uses.
Result<Handle> copy_standard_handle(DWORD which) {
    HANDLE original = GetStdHandle(which);
    // A program without a console has no stream to hand on.
    if (original == nullptr || original == INVALID_HANDLE_VALUE) return open_null_device();
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
        return fail(last_system_error_text());
    }
    return Handle(copy);
}

// The child's end of one output stream and, for a pipe, the parent's end.
struct OutputEnds {
    Handle child;
    Handle parent;
};

Result<OutputEnds> prepare_output(OutputMode mode, DWORD which) {
    OutputEnds ends;
    if (mode == OutputMode::pipe) {
        HANDLE read_end = nullptr;
        HANDLE write_end = nullptr;
        if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return fail(last_system_error_text());
        ends.parent = Handle(read_end);
        ends.child = Handle(write_end);
        return ends;
    }
    Result<Handle> child = mode == OutputMode::null_device ? open_null_device() : copy_standard_handle(which);
    if (!child) return child.failure();
    ends.child = std::move(*child);
    return ends;
}

bool is_separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring join(const std::wstring& folder, const std::wstring& name) {
    if (is_separator(folder.back())) return folder + name;
    return folder + L'\\' + name;
}

// Our own search of the PATH folders. CreateProcessW's search looks in the
// system folders first, where Wine keeps stub programs (powershell.exe and
// others) that would shadow the program the caller meant.
Result<std::wstring> resolve_program(const std::string& program) {
    if (program.empty()) return fail(system_error_text(ERROR_INVALID_PARAMETER));
    const std::wstring name = to_utf16(program);
    for (const wchar_t c : name) {
        if (is_separator(c) || c == L':') return name;
    }
    const bool has_extension = name.find(L'.') != std::wstring::npos;
    const std::wstring search = to_utf16(get_environment("PATH").value_or(""));
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(L';', start);
        if (end == std::wstring::npos) end = search.size();
        std::wstring folder = search.substr(start, end - start);
        start = end + 1;
        // Entries holding a ';' are written in quotes.
        if (folder.size() >= 2 && folder.front() == L'"' && folder.back() == L'"') {
            folder = folder.substr(1, folder.size() - 2);
        }
        if (folder.empty()) continue;
        if (!has_extension && is_file(join(folder, name + L".exe"))) return join(folder, name + L".exe");
        if (is_file(join(folder, name))) return join(folder, name);
    }
    return fail(system_error_text(ERROR_FILE_NOT_FOUND));
}

Status check_working_folder(const std::string& folder) {
    if (folder.empty()) return {};
    const DWORD attributes = GetFileAttributesW(to_utf16(folder).c_str());
    std::string reason;
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = last_system_error_text();
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        reason = system_error_text(ERROR_DIRECTORY);
    } else {
        return {};
    }
    return fail(reason);
}

}  // namespace

Result<std::size_t> PipeReader::read(char* buffer, std::size_t size) {
    if (!is_open()) return fail(system_error_text(ERROR_INVALID_HANDLE));
    if (size == 0) return std::size_t{0};
    const DWORD wanted = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, wanted, &count, nullptr)) {
            // The writer's side closed: end of data, not an error.
            if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
            return fail(last_system_error_text());
        }
        // A zero-byte write on the other side reads as zero bytes; only a
        // broken pipe means the end.
        if (count > 0) return static_cast<std::size_t>(count);
    }
}

void PipeReader::close() {
    if (is_open()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = invalid_handle;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : id_(std::exchange(other.id_, 0)),
      handle_(std::exchange(other.handle_, -1)),
      waited_(std::exchange(other.waited_, false)),
      stdout_(std::move(other.stdout_)),
      stderr_(std::move(other.stderr_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        id_ = std::exchange(other.id_, 0);
        handle_ = std::exchange(other.handle_, -1);
        waited_ = std::exchange(other.waited_, false);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Result<int> ChildProcess::wait() {
    if (handle_ == -1 || waited_) return fail(system_error_text(ERROR_INVALID_HANDLE));
    HANDLE process = reinterpret_cast<HANDLE>(handle_);
    if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) return fail(last_system_error_text());
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return fail(last_system_error_text());
    waited_ = true;
    return static_cast<int>(code);
}

void ChildProcess::kill() {
    if (handle_ != -1 && !waited_) TerminateProcess(reinterpret_cast<HANDLE>(handle_), 1);
}

Result<ChildProcess> spawn_process(const ProcessSpec& launch) {
    Result<std::wstring> path = resolve_program(launch.program);
    if (!path) return path.failure();
    if (Status folder = check_working_folder(launch.working_directory); !folder) return folder.failure();

    std::wstring command_line = to_utf16(build_windows_command_line(to_utf8(*path), launch.arguments));
    const std::wstring working_folder = to_utf16(launch.working_directory);
    const wchar_t* folder_or_parents = working_folder.empty() ? nullptr : working_folder.c_str();
    // The system's text alone: callers put it after their own words.
    const auto start_failure = [](const std::string& text) { return fail(text); };

    Result<Handle> input = open_null_device();
    if (!input) return start_failure(input.error());
    Result<OutputEnds> out = prepare_output(launch.stdout_mode, STD_OUTPUT_HANDLE);
    if (!out) return start_failure(out.error());
    Result<OutputEnds> err = prepare_output(launch.stderr_mode, STD_ERROR_HANDLE);
    if (!err) return start_failure(err.error());

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input->get();
    startup.hStdOutput = out->child.get();
    startup.hStdError = err->child.get();
    const DWORD flags = CREATE_UNICODE_ENVIRONMENT | (launch.no_window ? CREATE_NO_WINDOW : 0);
    PROCESS_INFORMATION info{};
    DWORD error = 0;
    bool started = false;
    {
        std::lock_guard lock(inheritance_window);
        bool inheritable = true;
        for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
            if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
                inheritable = false;
                error = GetLastError();
                break;
            }
        }
        // Wine reports a child that died before it finished starting (it
        // never ran any of its own code) as ERROR_INTERNAL_ERROR; under load
        // that happens now and then, and the next try succeeds.
        for (int attempt = 0; inheritable && attempt < 3; ++attempt) {
            started = CreateProcessW(path->c_str(), command_line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                                     folder_or_parents, &startup, &info) != FALSE;
            if (started) break;
            error = GetLastError();
            if (error != ERROR_INTERNAL_ERROR) break;
        }
        // Closed inside the window: once it ends they must exist nowhere but
        // in the child.
        input->reset();
        out->child.reset();
        err->child.reset();
    }
    if (!started) return start_failure(system_error_text(static_cast<int>(error)));

    CloseHandle(info.hThread);
    ChildProcess child;
    child.id_ = info.dwProcessId;
    child.handle_ = reinterpret_cast<std::intptr_t>(info.hProcess);
    child.stdout_.handle_ =
        out->parent.get() ? reinterpret_cast<std::intptr_t>(out->parent.release()) : PipeReader::invalid_handle;
    child.stderr_.handle_ =
        err->parent.get() ? reinterpret_cast<std::intptr_t>(err->parent.release()) : PipeReader::invalid_handle;
    return child;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(GetCurrentProcessId()); }

}  // namespace vantorel::platform
