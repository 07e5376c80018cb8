#pragma once

// Scripts run by Windows PowerShell as a hidden child process: the command
// that starts one, the watch over its output, and the line protocol through
// which a download-and-install script reports progress.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/task_progress.h"

namespace vantorel::platform {

// The program that runs the scripts. On Windows it is the system's own
// copy, <system folder>\WindowsPowerShell\v1.0\powershell.exe, never one
// found through PATH or the working folder, where anyone who can write there
// could plant another; elsewhere (where only test stand-ins exist) it is the
// name, looked up on PATH. A replacement, once set, is used instead: tests
// put their stand-in there. Fails only when the system folder is unknown.
Result<std::string> powershell_program();
void replace_powershell_program(std::optional<std::string> program);
// The program without a replacement (one source per OS).
Result<std::string> system_powershell_program();

// The arguments that come before the script, which is always the last one.
inline constexpr std::string_view POWERSHELL_TASK_FLAGS[] = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                                             "Bypass", "-Command"};

// The text as the inside of a single-quoted PowerShell string: every
// character that PowerShell takes for a single quote is written twice. That
// is the ASCII apostrophe and the typographic ones U+2018 to U+201B, which a
// folder name like "Tom’s Games" easily holds; doubling only the ASCII one
// would let such a name end the string and run the rest as script.
std::string quote_powershell_literal(std::string_view text);

// How often, at the least, a download reports progress while bytes arrive:
// besides after every MiB, a progress line follows the first read after this
// long, so a slow link is never taken for a stalled one.
inline constexpr std::chrono::milliseconds DOWNLOAD_REPORT_PERIOD = std::chrono::seconds(5);

// What a download-and-verify script fetches and checks, and its words.
struct DownloadCheck {
    std::string_view url;
    // The file's name inside a fresh folder of random name under %TEMP%.
    std::string_view file_name;
    // The expected SHA-256, 64 lowercase hexadecimal digits.
    std::string_view sha256;
    // Written before the digest is computed, and after it matched.
    std::string_view checking_line;
    std::string_view checked_line;
    // Thrown when the digest differs.
    std::string_view mismatch_text;
    // Thrown when nothing arrived; empty: an empty file is checked like any.
    std::string_view empty_text = {};
    // More bytes than this, announced or received, are refused with the
    // text. 0: no limit.
    std::uint64_t size_limit = 0;
    std::string_view too_large_text = {};
};

// The start of every installer script: stop at the first error; download the
// address, headers first, into $out inside a new folder $dir; write
// "PROGRESS <received> <total>" after every MiB, at the end, and at least
// every DOWNLOAD_REPORT_PERIOD while bytes arrive; then compute the file's
// SHA-256 through $held, a handle that lets others only read the file, so
// that what runs next is what was checked. $held stays open until the script
// ends. Any failure on the way deletes $dir with what it holds, then stops
// the script with its error. Every value is quoted.
std::string download_and_verify_script(const DownloadCheck& check);

// A "PROGRESS <received> <total>" line turned into the bar's values.
struct ProgressUpdate {
    std::uint8_t percent = 0;
    std::string message;

    bool operator==(const ProgressUpdate&) const = default;
};

// The values for a progress line, or nothing when the line is not one or is
// malformed (missing or non-decimal numbers, a total of 0).
std::optional<ProgressUpdate> parse_progress_line(std::string_view line);

// The received count of a progress line, whatever its total says (a server
// that sends no length leaves it empty); nothing when the line is not one.
std::optional<std::uint64_t> progress_line_received(std::string_view line);

// A stage line of one task and the values it sets.
struct StageLine {
    std::string_view line;
    std::uint8_t percent;
    std::string_view message;
};

// Applies a progress line or one of the task's stage lines to the record;
// every other line leaves it as it was. Gives whether the line was used.
bool apply_task_line(TaskProgress& progress, std::string_view line, std::span<const StageLine> stages);

// What a script task says when it cannot be run or watched; the two that
// end in ": " are followed by the system's text.
struct TaskMessages {
    std::string start_failed;
    std::string output_unreadable;
    std::string errors_unreadable;
    std::string wait_failed;
    // The script fell silent past its limit and was ended.
    std::string stalled = {};
};

// A download that receives no byte for this long has stalled.
inline constexpr std::chrono::milliseconds DOWNLOAD_STALL_LIMIT = std::chrono::seconds(60);

// "<what> <n> 秒没有任何进展，已中止", n the limit in whole seconds (rounded up).
std::string stalled_text(std::string_view what, std::chrono::milliseconds limit);

// How long a download may go without receiving a byte before it is taken
// for stalled and ended. What counts is bytes, not lines: only a progress
// line whose received count is above the last one restarts the clock, and a
// script that writes other lines, or the same count again, is still silent.
// The limit holds until the script writes the line `until_line`; after it
// the script may be quiet for as long as it likes (waiting for an installer).
struct SilenceLimit {
    std::chrono::milliseconds limit;
    std::string_view until_line;
};

// How a script ended: its exit code and everything it wrote to standard
// error, line by line, each line followed by "\n".
struct ScriptExit {
    int exit_code = 0;
    std::string error_text;
};

using LineHandler = std::function<void(std::string_view line)>;

// Runs the script hidden and calls the handler for each standard output
// line (line end removed) until the output ends or a line is not valid
// UTF-8; standard error is drained on a second thread meanwhile. Blocks until
// the process has exited. Fails only when the script cannot be started or
// watched; a script that fails gives its exit code like any other.
Result<ScriptExit> run_powershell_task(const std::string& script, const LineHandler& handle_line,
                                       const TaskMessages& messages,
                                       std::optional<SilenceLimit> silence = std::nullopt);

}  // namespace vantorel::platform
