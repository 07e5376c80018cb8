#include "platform/powershell_task.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "common/ascii.h"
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

// Exactly one digit after the point. to_chars rounds the exact binary value
// the same way on every target, unlike the C runtimes' printf.
std::string one_decimal(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (error != std::errc()) return "0.0";
    return std::string(buffer, end);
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

// Ends the child when its download receives nothing past the limit: a
// thread that waits for each new byte count and gives up waiting at the limit.
class SilenceWatch {
public:
    SilenceWatch(platform::ChildProcess& child, std::optional<SilenceLimit> silence) : child_(child) {
        if (!silence) return;
        limit_ = silence->limit;
        until_line_ = silence->until_line;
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
        const std::optional<std::uint64_t> received = progress_line_received(line);
        const bool quiet_from_now = line == until_line_;
        if (!quiet_from_now && (!received || *received <= received_)) return;
        {
            std::lock_guard lock(mutex_);
            if (received) {
                received_ = *received;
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

// The numbers of a progress line; nothing when the line is not one.
std::vector<std::string_view> progress_pieces(std::string_view line) {
    constexpr std::string_view prefix = "PROGRESS ";
    if (!line.starts_with(prefix)) return {};
    return split_unicode_whitespace(line.substr(prefix.size()));
}

// The stand-in that replaces the system's powershell.exe, when one does.
std::mutex replacement_mutex;
std::optional<std::string> replacement;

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

std::string download_and_verify_script(const DownloadCheck& check) {
    const std::string limit = std::to_string(check.size_limit);
    std::string script =
        "$ErrorActionPreference='Stop'; $ProgressPreference='SilentlyContinue'; Add-Type -AssemblyName "
        "System.Net.Http; $dir=Join-Path $env:TEMP ([System.IO.Path]::GetRandomFileName()); "
        "[void][System.IO.Directory]::CreateDirectory($dir); $out=Join-Path $dir '";
    script.append(quote_powershell_literal(check.file_name));
    script.append(
        "'; $output=$null; $held=$null; try { $client=New-Object System.Net.Http.HttpClient; "
        "$response=$client.GetAsync('");
    script.append(quote_powershell_literal(check.url));
    script.append(
        "',[System.Net.Http.HttpCompletionOption]::ResponseHeadersRead).GetAwaiter().GetResult(); "
        "$response.EnsureSuccessStatusCode(); $total=$response.Content.Headers.ContentLength; ");
    if (check.size_limit > 0) {
        script.append("if($total -gt ").append(limit).append("){throw '");
        script.append(quote_powershell_literal(check.too_large_text)).append("'}; ");
    }
    script.append(
        "$input=$response.Content.ReadAsStreamAsync().GetAwaiter().GetResult(); "
        "$output=[System.IO.File]::Create($out); $buffer=New-Object byte[] 131072; $readTotal=0; $lastReport=0; "
        "$sinceReport=[System.Diagnostics.Stopwatch]::StartNew(); "
        "while(($read=$input.Read($buffer,0,$buffer.Length)) -gt 0) { $output.Write($buffer,0,$read); "
        "$readTotal += $read; ");
    if (check.size_limit > 0) {
        script.append("if($readTotal -gt ").append(limit).append("){throw '");
        script.append(quote_powershell_literal(check.too_large_text)).append("'}; ");
    }
    script.append("if (($readTotal - $lastReport) -ge 1048576 -or $sinceReport.ElapsedMilliseconds -ge ");
    script.append(std::to_string(DOWNLOAD_REPORT_PERIOD.count()));
    script.append(
        " -or $readTotal -eq $total) { [Console]::Out.WriteLine(\"PROGRESS $readTotal $total\"); "
        "[Console]::Out.Flush(); $lastReport=$readTotal; $sinceReport.Restart() } }; $output.Close(); "
        "$input.Close(); $client.Dispose(); ");
    if (!check.empty_text.empty()) {
        script.append("if($readTotal -le 0){throw '").append(quote_powershell_literal(check.empty_text)).append("'}; ");
    }
    script.append("[Console]::Out.WriteLine('").append(quote_powershell_literal(check.checking_line));
    script.append(
        "'); $held=[System.IO.File]::Open($out,'Open','Read','Read'); "
        "$hash=(Get-FileHash -InputStream $held -Algorithm SHA256).Hash.ToLowerInvariant(); if($hash -ne '");
    script.append(quote_powershell_literal(check.sha256));
    script.append("'){throw '").append(quote_powershell_literal(check.mismatch_text));
    // Whatever failed, nothing of the download stays behind.
    script.append(
        "'} } catch { if($output){$output.Dispose()}; if($held){$held.Dispose()}; Remove-Item -LiteralPath $dir "
        "-Recurse -Force -ErrorAction SilentlyContinue; throw }; [Console]::Out.WriteLine('");
    script.append(quote_powershell_literal(check.checked_line)).append("'); ");
    return script;
}

Result<std::string> powershell_program() {
    {
        std::lock_guard lock(replacement_mutex);
        if (replacement) return *replacement;
    }
    return system_powershell_program();
}

void replace_powershell_program(std::optional<std::string> program) {
    std::lock_guard lock(replacement_mutex);
    replacement = std::move(program);
}

std::string stalled_text(std::string_view what, std::chrono::milliseconds limit) {
    const auto seconds = (limit.count() + 999) / 1000;
    return std::string(what) + " " + std::to_string(seconds) + " 秒没有任何进展，已中止";
}

std::optional<std::uint64_t> progress_line_received(std::string_view line) {
    const std::vector<std::string_view> pieces = progress_pieces(line);
    if (pieces.empty()) return std::nullopt;
    return parse_decimal(pieces[0], LeadingPlus::accepted);
}

std::optional<ProgressUpdate> parse_progress_line(std::string_view line) {
    const std::vector<std::string_view> pieces = progress_pieces(line);
    if (pieces.size() < 2) return std::nullopt;
    const std::optional<std::uint64_t> received = parse_decimal(pieces[0], LeadingPlus::accepted);
    const std::optional<std::uint64_t> total = parse_decimal(pieces[1], LeadingPlus::accepted);
    if (!received || !total || *total == 0) return std::nullopt;

    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = *received > most / 100 ? most : *received * 100;
    const std::uint64_t percent = std::min<std::uint64_t>(scaled / *total, 100);
    // The text is not capped: a server that sends more than it announced shows it.
    const double shown = static_cast<double>(*received) * 100.0 / static_cast<double>(*total);
    return ProgressUpdate{static_cast<std::uint8_t>(percent), "下载中 " + one_decimal(shown) + "%"};
}

bool apply_task_line(TaskProgress& progress, std::string_view line, std::span<const StageLine> stages) {
    if (std::optional<ProgressUpdate> update = parse_progress_line(line)) {
        progress.set_progress(update->percent, std::move(update->message));
        return true;
    }
    for (const StageLine& stage : stages) {
        if (line == stage.line) {
            progress.set_progress(stage.percent, std::string(stage.message));
            return true;
        }
    }
    return false;
}

Result<ScriptExit> run_powershell_task(const std::string& script, const LineHandler& handle_line,
                                       const TaskMessages& messages, std::optional<SilenceLimit> silence) {
    const Result<std::string> program = powershell_program();
    if (!program) return fail(messages.start_failed + program.error());
    platform::ProcessSpec launch;
    launch.program = *program;
    launch.arguments.assign(std::begin(POWERSHELL_TASK_FLAGS), std::end(POWERSHELL_TASK_FLAGS));
    launch.arguments.push_back(script);
    launch.stdout_mode = platform::OutputMode::pipe;
    launch.stderr_mode = platform::OutputMode::pipe;
    launch.no_window = true;
    Result<platform::ChildProcess> started = platform::spawn_process(launch);
    if (!started) return fail(messages.start_failed + started.error());
    platform::ChildProcess& child = *started;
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
