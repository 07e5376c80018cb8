#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/system_error.h"

extern char** environ;

namespace vantorel::platform {

namespace {

// A descriptor closed on every way out of spawn_process.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Moves a descriptor above the standard ones, so that placing one stream in
// the child can never overwrite another we still have to place.
Result<Descriptor> above_standard(int fd) {
    Descriptor original(fd);
    if (fd > STDERR_FILENO) return original;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (moved < 0) return fail(last_system_error_text());
    return Descriptor(moved);
}

Result<Descriptor> open_null_device() {
    const int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail(last_system_error_text());
    return above_standard(fd);
}

struct Pipe {
    Descriptor read_end;
    Descriptor write_end;
};

Result<Pipe> open_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(last_system_error_text());
    Descriptor read_raw(fds[0]);
    Descriptor write_raw(fds[1]);
    Result<Descriptor> read_end = above_standard(read_raw.release());
    if (!read_end) return read_end.failure();
    Result<Descriptor> write_end = above_standard(write_raw.release());
    if (!write_end) return write_end.failure();
    return Pipe{std::move(*read_end), std::move(*write_end)};
}

bool is_executable_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Result<std::string> current_folder() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return fail(last_system_error_text());
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

// Our own search, done before fork so the child only has to exec.
Result<std::string> resolve_program(const std::string& program) {
    if (program.empty()) return fail(system_error_text(EINVAL));
    if (program.find('/') != std::string::npos) {
        if (program.front() == '/') return program;
        // A relative path means the parent's folder, whatever the child's working folder will be.
        Result<std::string> folder = current_folder();
        if (!folder) return folder.failure();
        return join_path(*folder, program);
    }
    const std::string search = get_environment("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
    std::size_t start = 0;
    while (start <= search.size()) {
        std::size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        // An empty entry would mean the working folder; starting whatever
        // happens to lie there is not what a caller naming a program expects.
        if (end > start) {
            const std::string candidate = join_path(search.substr(start, end - start), program);
            if (is_executable_file(candidate)) return candidate;
        }
        start = end + 1;
    }
    return fail(system_error_text(ENOENT));
}

// What the child reports through the error pipe when it cannot exec.
enum class FailedStep : int { setup, working_folder, exec };
struct ChildFailure {
    FailedStep step;
    int error;
};

// Everything the child needs, prepared before fork: after it, only
// async-signal-safe calls are allowed.
struct ChildPlan {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* working_folder;  // null: stay in the parent's
    int null_device;
    int stdout_source;  // -1: inherit
    int stderr_source;
    int error_pipe;
};

[[noreturn]] void report_and_exit(int error_pipe, FailedStep step) {
    const ChildFailure failure{step, errno};
    while (::write(error_pipe, &failure, sizeof failure) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

// dup2 clears close-on-exec on the copy; the sources are all above the
// standard descriptors, so source and target never coincide.
[[noreturn]] void run_child(const ChildPlan& plan) {
    // The parent's ignored SIGPIPE and blocked signals would otherwise be
    // handed on, and programs rarely expect that.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &default_action, nullptr);
    sigset_t no_signals;
    ::sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);

    if (::dup2(plan.null_device, STDIN_FILENO) < 0) report_and_exit(plan.error_pipe, FailedStep::setup);
    if (plan.stdout_source >= 0 && ::dup2(plan.stdout_source, STDOUT_FILENO) < 0) {
        report_and_exit(plan.error_pipe, FailedStep::setup);
    }
    if (plan.stderr_source >= 0 && ::dup2(plan.stderr_source, STDERR_FILENO) < 0) {
        report_and_exit(plan.error_pipe, FailedStep::setup);
    }
    if (plan.working_folder != nullptr && ::chdir(plan.working_folder) != 0) {
        report_and_exit(plan.error_pipe, FailedStep::working_folder);
    }
    ::execve(plan.path, plan.argv, plan.envp);
    report_and_exit(plan.error_pipe, FailedStep::exec);
}

// The system's text alone, whichever step failed: callers put it after
// their own words.
std::string failure_text(const ChildFailure& failure) { return system_error_text(failure.error); }

void reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

// The child's end of one output stream and, for a pipe, the parent's end.
struct OutputEnds {
    Descriptor child;  // empty: inherit
    Descriptor parent;
};

Result<OutputEnds> prepare_output(OutputMode mode) {
    OutputEnds ends;
    if (mode == OutputMode::null_device) {
        Result<Descriptor> null_device = open_null_device();
        if (!null_device) return null_device.failure();
        ends.child = std::move(*null_device);
    } else if (mode == OutputMode::pipe) {
        Result<Pipe> pipe = open_pipe();
        if (!pipe) return pipe.failure();
        ends.child = std::move(pipe->write_end);
        ends.parent = std::move(pipe->read_end);
    }
    return ends;
}

}  // namespace

Result<std::size_t> PipeReader::read(char* buffer, std::size_t size) {
    if (!is_open()) return fail(system_error_text(EBADF));
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(handle_), buffer, size);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

void PipeReader::close() {
    if (is_open()) ::close(static_cast<int>(handle_));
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
        id_ = std::exchange(other.id_, 0);
        handle_ = std::exchange(other.handle_, -1);
        waited_ = std::exchange(other.waited_, false);
        stdout_ = std::move(other.stdout_);
        stderr_ = std::move(other.stderr_);
    }
    return *this;
}

// A child never waited for stays a zombie until this process ends; the
// caller chose not to wait, and killing it here would be worse.
ChildProcess::~ChildProcess() = default;

Result<int> ChildProcess::wait() {
    if (id_ == 0 || waited_) return fail(system_error_text(ECHILD));
    int status = 0;
    while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0) {
        if (errno != EINTR) return fail(last_system_error_text());
    }
    waited_ = true;
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

void ChildProcess::kill() {
    // Once waited for, the identifier may belong to an unrelated process.
    if (id_ != 0 && !waited_) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

Result<ChildProcess> spawn_process(const ProcessSpec& launch) {
    Result<std::string> path = resolve_program(launch.program);
    if (!path) return path.failure();

    std::vector<std::string> words;
    words.reserve(launch.arguments.size() + 1);
    words.push_back(launch.program);
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The system's text alone: callers put it after their own words.
    const auto start_failure = [](const std::string& text) { return fail(text); };
    Result<Descriptor> null_device = open_null_device();
    if (!null_device) return start_failure(null_device.error());
    Result<OutputEnds> out = prepare_output(launch.stdout_mode);
    if (!out) return start_failure(out.error());
    Result<OutputEnds> err = prepare_output(launch.stderr_mode);
    if (!err) return start_failure(err.error());
    Result<Pipe> error_pipe = open_pipe();
    if (!error_pipe) return start_failure(error_pipe.error());

    const ChildPlan plan{path->c_str(),
                         argv.data(),
                         environ,
                         launch.working_directory.empty() ? nullptr : launch.working_directory.c_str(),
                         null_device->get(),
                         out->child.get(),
                         err->child.get(),
                         error_pipe->write_end.get()};
    const pid_t pid = ::fork();
    if (pid < 0) return start_failure(last_system_error_text());
    if (pid == 0) run_child(plan);

    // Our copies of the child's ends must go, or the parent would never read
    // end of data from its own pipes.
    error_pipe->write_end.reset();
    null_device->reset();
    out->child.reset();
    err->child.reset();

    // The pipe closes on a successful exec; otherwise the child tells why.
    ChildFailure failure{};
    ssize_t count;
    do {
        count = ::read(error_pipe->read_end.get(), &failure, sizeof failure);
    } while (count < 0 && errno == EINTR);
    if (count == static_cast<ssize_t>(sizeof failure)) {
        reap(pid);
        return fail(failure_text(failure));
    }

    ChildProcess child;
    child.id_ = static_cast<std::uint32_t>(pid);
    child.stdout_.handle_ = out->parent.release();
    child.stderr_.handle_ = err->parent.release();
    return child;
}

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace vantorel::platform
