#include "launcher/game_launch.h"

#include "common/client_version.h"
#include "common/text.h"
#include "launcher/game_folder.h"
#include "launcher/game_font.h"
#include "launcher/spawn_files.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace vantorel::launcher {
namespace {

std::string ticket_text(const protocol::StartPayload& ticket) {
    return "version=" + std::string(client_version) + " game_id=" + std::to_string(ticket.game_id);
}

}  // namespace

void append_launch_log(const std::string& path, std::string_view message) {
    std::string line = "[" + std::to_string(platform::unix_time_seconds()) + "] ";
    // Server texts go into the message: one attempt stays one line.
    line.append(replace_control_characters(message, ControlCharacters::ascii_and_c1, " ")).append("\n");
    (void)platform::append_file(path, line);
}

std::string launch_ok_log_line(const protocol::StartPayload& ticket) {
    return "launch ok: " + ticket_text(ticket) + " map=" + ticket.map_file + " tunnel=" + ticket.tunnel_ip + ":" +
           std::to_string(ticket.tunnel_port);
}

std::string launch_failed_log_line(const protocol::StartPayload& ticket, std::string_view error) {
    return "launch failed: " + ticket_text(ticket) + " error=" + std::string(error);
}

Result<platform::ChildProcess> run_game(const std::string& game_path, const protocol::StartPayload& ticket,
                                        const std::string& local_name, const std::string& maps_folder) {
    Result<std::string> folder = normalize_game_path(game_path);
    if (!folder) return std::move(folder).failure();
    if (Status valid = validate_game_folder(*folder); !valid) return valid.failure();
    if (Status runtime = check_runtime_files(*folder); !runtime) return runtime.failure();
    if (Status written = write_spawn_files(*folder, ticket, local_name, maps_folder); !written)
        return written.failure();
    // Chinese names need the Chinese font; without it (or when it cannot be
    // copied) the game runs all the same, and the waiting room said so.
    (void)settle_game_font(*folder, ticket);

    platform::ProcessSpec launch;
    launch.program = platform::join_path(*folder, "Syringe.exe");
    launch.arguments.assign(syringe_args.begin(), syringe_args.end());
    launch.working_directory = *folder;
    launch.stdout_mode = platform::OutputMode::null_device;
    launch.stderr_mode = platform::OutputMode::null_device;
    launch.no_window = true;
    Result<platform::ChildProcess> process = platform::spawn_process(launch);
    if (!process) return fail("启动 Syringe.exe 失败: " + process.error());
    return process;
}

}  // namespace vantorel::launcher
