#include "launcher/folder_picker.h"

#include <system_error>
#include <thread>

#include "common/text.h"
#include "platform/console_text.h"
#include "platform/powershell_task.h"

namespace vantorel::launcher {
namespace {

constexpr std::string_view start_failed = "打开目录选择器失败: ";

// Everything up to the end of the pipe (or the first read error).
std::string read_to_end(platform::PipeReader& pipe) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const Result<std::size_t> count = pipe.read(buffer, sizeof buffer);
        if (!count || *count == 0) return data;
        data.append(buffer, *count);
    }
}

std::string trimmed(const std::string& text) { return std::string(trim_unicode_whitespace(text)); }

}  // namespace

Result<std::string> pick_game_folder(const platform::ScriptRunner& run_script) {
    Result<platform::ChildProcess> started = run_script(folder_picker_flags, std::string(folder_picker_script));
    if (!started) return fail(std::string(start_failed) + started.error());
    platform::ChildProcess& child = *started;

    // Both pipes are read at once, so neither can fill up and stall the child.
    std::string errors;
    std::thread error_reader;
    try {
        error_reader = std::thread([&pipe = child.stderr_pipe(), &errors] { errors = read_to_end(pipe); });
    } catch (const std::system_error& error) {
        child.kill();
        (void)child.wait();
        return fail(std::string(start_failed) + error.what());
    }
    const std::string output = read_to_end(child.stdout_pipe());
    const Result<int> exit_code = child.wait();
    if (!exit_code) child.kill();
    error_reader.join();
    if (!exit_code) return fail(std::string(start_failed) + exit_code.error());

    if (*exit_code != 0) {
        // Windows PowerShell writes its errors in the console's code page.
        std::string reason = trimmed(platform::decode_console_output(errors));
        // A dialog that fails without a word still says what happened.
        if (reason.empty()) reason = std::string(start_failed) + "退出码 " + std::to_string(*exit_code);
        return fail(std::move(reason));
    }
    // The script writes UTF-8 bytes whatever the code page.
    std::string folder = trimmed(replace_invalid_utf8(output));
    if (folder.empty()) return fail("未选择游戏目录");
    return folder;
}

}  // namespace vantorel::launcher
