#pragma once

// Scripts run by Windows PowerShell as a hidden child process: the command
// that starts one, the quoting of values inside it, and the watch over its
// output. What the scripts say (the installers' download and its progress
// lines) belongs to the installers (launcher/installer_download.h).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/process.h"

namespace vantorel::platform {

// The program that runs the scripts. On Windows it is the system's own
// copy, <system folder>\WindowsPowerShell\v1.0\powershell.exe, never one
// found through PATH or the working folder, where anyone who can write there
// could plant another; elsewhere (where only test stand-ins exist) it is the
// name, looked up on PATH. Fails only when the system folder is unknown.
// One source per OS.
Result<std::string> system_powershell_program();

// Starts the program hidden with the flags and then the script as its last
// argument, standard output and standard error piped; the system's text
// when it cannot be started.
Result<ChildProcess> run_powershell(const std::string& program, std::span<const std::string_view> flags,
                                    const std::string& script);
// The same with the system's own copy (system_powershell_program).
Result<ChildProcess> run_system_powershell(std::span<const std::string_view> flags, const std::string& script);

// What starts every PowerShell the app runs, script tasks and the folder
// dialog alike: run_system_powershell, or a stand-in in its place. The
// caller is given it as a value (the app's table of seams holds it).
using ScriptRunner =
    std::function<Result<ChildProcess>(std::span<const std::string_view> flags, const std::string& script)>;

// The arguments that come before the script, which is always the last one.
inline constexpr std::string_view powershell_task_flags[] = {"-NoProfile", "-NonInteractive", "-ExecutionPolicy",
                                                             "Bypass", "-Command"};

// The text as the inside of a single-quoted PowerShell string: every
// character that PowerShell takes for a single quote is written twice. That
// is the ASCII apostrophe and the typographic ones U+2018 to U+201B, which a
// folder name like "Tom’s Games" easily holds; doubling only the ASCII one
// would let such a name end the string and run the rest as script.
std::string quote_powershell_literal(std::string_view text);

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

// How long a script may go without reporting progress before it is taken
// for stalled and ended. What counts is the byte count that `received`
// reads from a line: only a count above the last one restarts the clock, and
// a script that writes other lines, or the same count again, is still silent.
// The limit holds until the script writes the line `until_line`; after it
// the script may be quiet for as long as it likes (waiting for an installer).
struct SilenceLimit {
    std::chrono::milliseconds limit;
    std::string_view until_line;
    // The count a line reports; nothing for a line that reports none.
    std::optional<std::uint64_t> (*received)(std::string_view line);
};

// How a script ended: its exit code and everything it wrote to standard
// error, line by line, each line followed by "\n".
struct ScriptExit {
    int exit_code = 0;
    std::string error_text;
};

using LineHandler = std::function<void(std::string_view line)>;

// Runs the script hidden through `run_script` and calls the handler for
// each standard output line (line end removed) until the output ends or a
// line is not valid UTF-8; standard error is drained on a second thread
// meanwhile. Blocks until the process has exited. Fails only when the script
// cannot be started or watched; a script that fails gives its exit code like
// any other.
Result<ScriptExit> run_powershell_task(const ScriptRunner& run_script, const std::string& script,
                                       const LineHandler& handle_line, const TaskMessages& messages,
                                       std::optional<SilenceLimit> silence = std::nullopt);

}  // namespace vantorel::platform
