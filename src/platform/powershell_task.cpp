#include "platform/powershell_task.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/text.h"
#include "platform/console_text.h"
#include "platform/process.h"

namespace vantorel::platform {
namespace {

// U+2018 to U+201B in UTF-8: E2 80 98 .. E2 80 9B.
constexpr bool is_typographic_single_quote(std::string_view text, std::size_t index) {
    return index + 2 < text.size() && text[index] == '\xE2' && text[index + 1] == '\x80' &&
           static_cast<unsigned char>(text[index + 2]) >= 0x98 && static_cast<unsigned char>(text[index + 2]) <= 0x9B;
}

// Pieces of a byte stream cut at "\n", without "\r\n" or "\n".
class LineBuffer {
public:
    void append(const char* data, std::size_t size) { pending_.append(data, size); }

    // The next complete line, if one is waiting.
    std::optional<std::string> next() {
        const std::size_t end = pending_.find('\n', start_);
        if (end == std::string::npos) {
            pending_.erase(0, start_);
            start_ = 0;
            return std::nullopt;
        }
        std::string line = pending_.substr(start_, end - start_);
        start_ = end + 1;
        if (line.ends_with('\r')) line.pop_back();
        return line;
    }

    // What is left once the stream has ended: a last line without a line end.
    std::optional<std::string> rest() {
        std::string line = pending_.substr(start_);
        pending_.clear();
        start_ = 0;
        if (line.empty()) return std::nullopt;
        return line;
    }

private:
    std::string pending_;
    std::size_t start_ = 0;
};

// Standard output, line by line, to the handler. After a line that is not
// valid UTF-8 the rest is still read, but only to be thrown away: a child
// whose output nobody reads would block on a full pipe and never exit.
void read_output_lines(platform::PipeReader& pipe, const LineHandler& handle_line) {
    LineBuffer lines;
    bool handling = true;
    const auto take = [&](const std::string& line) {
        if (!handling) return;
        if (!is_valid_utf8(line)) {
            handling = false;
            return;
        }
        handle_line(line);
    };
    char buffer[4096];
    for (;;) {
        const Result<std::size_t> count = pipe.read(buffer, sizeof buffer);
        if (!count) {
            // Unreadable from here on; closing it lets a child that writes on
            // fail at once instead of waiting for a reader forever.
            pipe.close();
            return;
        }
        if (*count == 0) break;
        if (!handling) continue;
        lines.append(buffer, *count);
        while (std::optional<std::string> line = lines.next()) take(*line);
    }
    if (std::optional<std::string> line = lines.rest()) take(*line);
}

// Standard error to its end, each line followed by "\n". It only ever becomes
// part of a message: text that is not UTF-8 is read in the console's code
// page (Windows PowerShell writes its errors so) or has its invalid bytes
// replaced, rather than ending it.
std::string collect_error_lines(platform::PipeReader& pipe) {
    LineBuffer lines;
    std::string text;
    const auto add = [&text](const std::string& line) { text += line + "\n"; };
    char buffer[4096];
    for (;;) {
        const Result<std::size_t> count = pipe.read(buffer, sizeof buffer);
        if (!count || *count == 0) break;
        lines.append(buffer, *count);
        while (std::optional<std::string> line = lines.next()) add(*line);
    }
    if (std::optional<std::string> line = lines.rest()) add(*line);
    return decode_console_output(text);
}

// Ends the child when its byte count stops rising past the limit: a
// thread that waits for each new byte count and gives up waiting at the limit.
class SilenceWatch {
public:
    SilenceWatch(platform::ChildProcess& child, std::optional<SilenceLimit> silence) : child_(child) {
        if (!silence) return;
        limit_ = silence->limit;
        until_line_ = silence->until_line;
        if (silence->received) received_count_ = silence->received;
        last_byte_ = std::chrono::steady_clock::now();
        try {
            thread_ = std::thread([this] { watch(); });
        } catch (const std::system_error&) {
            failed_ = true;
        }
    }
    SilenceWatch(const SilenceWatch&) = delete;
    SilenceWatch& operator=(const SilenceWatch&) = delete;
    ~SilenceWatch() { (void)finish(); }

    bool started() const { return !failed_; }

    void heard(std::string_view line) {
        if (!thread_.joinable()) return;
        const std::optional<std::uint64_t> reported = received_count_(line);
        const bool rising = reported && *reported > received_;
        const bool quiet_from_now = line == until_line_;
        if (!quiet_from_now && !rising) return;
        {
            std::lock_guard lock(mutex_);
            if (rising) {
                received_ = *reported;
                last_byte_ = std::chrono::steady_clock::now();
            }
            if (quiet_from_now) quiet_allowed_ = true;
        }
        changed_.notify_one();
    }

    // Stops watching; gives whether the child was ended for its silence.
    bool finish() {
        if (thread_.joinable()) {
            {
                std::lock_guard lock(mutex_);
                over_ = true;
            }
            changed_.notify_one();
            thread_.join();
        }
        return fired_;
    }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        while (!over_ && !quiet_allowed_) {
            const auto deadline = last_byte_ + limit_;
            if (std::chrono::steady_clock::now() >= deadline) {
                fired_ = true;
                // Its pipes close with it, which ends the reading.
                child_.kill();
                return;
            }
            changed_.wait_until(lock, deadline);
        }
    }

    platform::ChildProcess& child_;
    std::chrono::milliseconds limit_{0};
    std::string until_line_;
    std::optional<std::uint64_t> (*received_count_)(std::string_view) = [](std::string_view) {
        return std::optional<std::uint64_t>();
    };
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point last_byte_;
    // Read and written by the reading thread only.
    std::uint64_t received_ = 0;
    bool quiet_allowed_ = false;
    bool over_ = false;
    bool fired_ = false;
    bool failed_ = false;
    std::thread thread_;
};

// A child we cannot watch is not left running unobserved.
void abandon(platform::ChildProcess& child) {
    child.kill();
    (void)child.wait();
}

}  // namespace

std::string quote_powershell_literal(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size() + 8);
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '\'') {
            quoted += "''";
        } else if (is_typographic_single_quote(text, index)) {
            const std::string_view mark = text.substr(index, 3);
            quoted.append(mark).append(mark);
            index += 2;
        } else {
            quoted += text[index];
        }
    }
    return quoted;
}

Result<ChildProcess> run_powershell(const std::string& program, std::span<const std::string_view> flags,
                                    const std::string& script) {
    ProcessSpec launch;
    launch.program = program;
    launch.arguments.assign(flags.begin(), flags.end());
    launch.arguments.push_back(script);
    launch.stdout_mode = OutputMode::pipe;
    launch.stderr_mode = OutputMode::pipe;
    launch.no_window = true;
    return spawn_process(launch);
}

Result<ChildProcess> run_system_powershell(std::span<const std::string_view> flags, const std::string& script) {
    const Result<std::string> program = system_powershell_program();
    if (!program) return program.failure();
    return run_powershell(*program, flags, script);
}

Result<ScriptExit> run_powershell_task(const ScriptRunner& run_script, const std::string& script,
                                       const LineHandler& handle_line, const TaskMessages& messages,
                                       std::optional<SilenceLimit> silence) {
    Result<ChildProcess> started = run_script(powershell_task_flags, script);
    if (!started) return fail(messages.start_failed + started.error());
    ChildProcess& child = *started;
    if (!child.stdout_pipe().is_open()) {
        abandon(child);
        return fail(messages.output_unreadable);
    }
    if (!child.stderr_pipe().is_open()) {
        abandon(child);
        return fail(messages.errors_unreadable);
    }

    std::string error_text;
    std::thread error_reader;
    try {
        error_reader =
            std::thread([&pipe = child.stderr_pipe(), &error_text] { error_text = collect_error_lines(pipe); });
    } catch (const std::system_error&) {
        // Without a reader the child could fill the pipe and stall for good.
        abandon(child);
        return fail(messages.errors_unreadable);
    }

    SilenceWatch watch(child, silence);
    if (!watch.started()) {
        abandon(child);
        error_reader.join();
        return fail(messages.output_unreadable);
    }
    read_output_lines(child.stdout_pipe(), [&](std::string_view line) {
        watch.heard(line);
        handle_line(line);
    });
    // The watch is over before the child is waited for, so it never ends a
    // process that is already gone.
    const bool stalled = watch.finish();
    const Result<int> exit_code = child.wait();
    if (!exit_code) {
        // The reader only ends once the child's end of the pipe is gone.
        child.kill();
        error_reader.join();
        return fail(messages.wait_failed + exit_code.error());
    }
    error_reader.join();
    if (stalled) return fail(messages.stalled);
    return ScriptExit{*exit_code, std::move(error_text)};
}

}  // namespace vantorel::platform
