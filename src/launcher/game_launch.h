#pragma once

// Starting the game for a start ticket: the checks, the spawn files and
// Syringe.exe, and the launch log, one line per attempt.

#include <array>
#include <string>
#include <string_view>

#include "protocol/wire_records.h"
#include "common/result.h"
#include "platform/process.h"

namespace vantorel::launcher {

inline constexpr std::array<std::string_view, 6> syringe_args = {
    "-SPAWN",        "-i=Ares.dll",      "-i=CnCNet-Spawner.dll",
    "-i=Phobos.dll", "gamemd-spawn.exe", "--args=-SPAWN -LOG -CD -Include -Inheritance -RA2ModeSaveID=0x8d113b94",
};

inline constexpr std::string_view runtime_missing_text =
    "CnCNet YR 运行库尚未安装完成。请等待自动安装结束，或打开设置执行一键安装。";

// Beside the executable, like the settings file.
inline constexpr const char* launch_log_file_name = "vantorel-launch.log";

// Appends "[seconds since 1970] message\n", control characters in the message
// replaced by spaces; failures are ignored.
void append_launch_log(const std::string& path, std::string_view message);

// The launch log's lines for a started game and a failed start.
std::string launch_ok_log_line(const protocol::StartPayload& ticket);
std::string launch_failed_log_line(const protocol::StartPayload& ticket, std::string_view error);

// Checks the folder and the runtime, writes the spawn files for the player
// (a trimmed nickname), a kept map read from maps_folder, puts the Chinese
// font in place when a name needs it (launcher/game_font.h), and starts
// Syringe.exe in the folder; the running game, or the text to show.
Result<platform::ChildProcess> run_game(const std::string& game_path, const protocol::StartPayload& ticket,
                                        const std::string& local_name, const std::string& maps_folder = {});

}  // namespace vantorel::launcher
