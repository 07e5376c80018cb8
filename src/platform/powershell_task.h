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

// Found through the PATH folders, so a powershell.exe placed first on PATH
// takes precedence over the system's own.
inline constexpr std::string_view POWERSHELL_PROGRAM = "powershell.exe";

// The arguments that come before the script, which is always the last one.
inline constexpr std::string_view POWERSHELL_TASK_FLAGS[] = {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command"};

// The text as the inside of a single-quoted PowerShell string: every
// character that PowerShell takes for a single quote is written twice. That
// is the ASCII apostrophe and the typographic ones U+2018 to U+201B, which a
// folder name like "Tom’s Games" easily holds; doubling only the ASCII one
// would let such a name end the string and run the rest as script.
std::string quote_powershell_literal(std::string_view text);

// How every download script begins: stop at the first error, draw no
// progress of PowerShell's own, load the HTTP client.
inline constexpr std::string_view DOWNLOAD_SCRIPT_PREAMBLE =
    "$ErrorActionPreference='Stop'; $ProgressPreference='SilentlyContinue'; Add-Type -AssemblyName "
    "System.Net.Http; ";

// The script piece that downloads the address (quoted here) into the file
// named by $out, writing "PROGRESS <received> <total>" after every MiB and at
// the end, and leaves the number of bytes read in $readTotal. The optional
// setup is placed just before the read loop.
std::string download_script(std::string_view url, std::string_view setup = {});

// A "PROGRESS <received> <total>" line turned into the bar's values.
struct ProgressUpdate {
    std::uint8_t percent = 0;
    std::string message;

    bool operator==(const ProgressUpdate&) const = default;
};

// The values for a progress line, or nothing when the line is not one or is
// malformed (missing or non-decimal numbers, a total of 0).
std::optional<ProgressUpdate> parse_progress_line(std::string_view line);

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

// A download that sends nothing for this long has stalled.
inline constexpr std::chrono::milliseconds DOWNLOAD_STALL_LIMIT = std::chrono::seconds(60);

// "<what> <n> 秒没有任何进展，已中止", n the limit in whole seconds (rounded up).
std::string stalled_text(std::string_view what, std::chrono::milliseconds limit);

// How long a script may go without writing a line before it is taken for
// stalled and ended (a download whose server stopped sending). The limit
// holds until the script writes the line `until_line`; after it the script
// may be quiet for as long as it likes (waiting for an installer).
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
