#pragma once

// What the installers' PowerShell scripts say: the download-and-verify
// recipe both installers start with, and the line protocol through which it
// reports progress. The scripts run through platform/powershell_task.h.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/task_progress.h"
#include "platform/powershell_task.h"

namespace vantorel::launcher {

// How often, at the least, a download reports progress while bytes arrive:
// besides after every MiB, a progress line follows the first read after this
// long, so a slow link is never taken for a stalled one.
inline constexpr std::chrono::milliseconds download_report_period = std::chrono::seconds(5);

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
// every download_report_period while bytes arrive; then compute the file's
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

// A download that receives no byte for this long has stalled.
inline constexpr std::chrono::milliseconds download_stall_limit = std::chrono::seconds(60);

// The watch that ends a download whose progress lines stop counting up for
// `limit`, until the script writes `until_line`.
platform::SilenceLimit download_silence(std::chrono::milliseconds limit, std::string_view until_line);

// "<what> <n> 秒没有任何进展，已中止", n the limit in whole seconds (rounded up).
std::string stalled_text(std::string_view what, std::chrono::milliseconds limit);

}  // namespace vantorel::launcher
