#include "launcher/runtime_install.h"

#include "common/ascii.h"
#include "common/text.h"
#include "launcher/game_folder.h"

namespace vantorel::launcher {
namespace {

constexpr bool is_plain_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool allowed =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// Both values go into the script; a build with a malformed one must not exist.
static_assert(is_sha256_hex(runtime_installer_sha256, HexCase::lower),
              "VANTOREL_RUNTIME_INSTALLER_SHA256 must be 64 lowercase hexadecimal digits");
static_assert(is_plain_host_name(build_config::runtime_download_host),
              "VANTOREL_RUNTIME_DOWNLOAD_HOST must be a host name without port or path");

// The fixed parts of the script after the download and check; the values go
// between them. $held keeps the checked file from being changed while the
// installer starts.
constexpr std::string_view script_install =
    "[Console]::Out.WriteLine('INSTALLING'); "
    "$process=Start-Process -FilePath $out -ArgumentList '/VERYSILENT','/SUPPRESSMSGBOXES','/NORESTART','/DIR=\"";
constexpr std::string_view script_after_dir = "\"' -PassThru; $required=@(";
constexpr std::string_view script_after_files =
    "); $deadline=(Get-Date).AddMinutes(5); $exitAt=$null; $ready=$false; while((Get-Date) -lt $deadline) { "
    "$ready=$true; foreach($name in $required) { if(-not (Test-Path -LiteralPath (Join-Path '";
constexpr std::string_view script_end =
    "' $name))) { $ready=$false; break } } if($ready) { break } if($process.HasExited) { if($process.ExitCode -ne "
    "0) { throw \"运行库安装器退出码: $($process.ExitCode)\" } if($null -eq $exitAt) { $exitAt=Get-Date } "
    "elseif(((Get-Date)-$exitAt).TotalSeconds -ge 60) { throw '运行库安装器已退出，但未检测到完整运行库文件' } } "
    "Start-Sleep -Seconds 1 }; if(-not $ready) { if(-not $process.HasExited) { try { $process.Kill() } catch {} } "
    "throw '运行库安装超时，未检测到完整运行库文件' }; [Console]::Out.WriteLine('INSTALLED')";

// The runtime's files as a PowerShell list of quoted names.
std::string required_files_list() {
    std::string list;
    for (const std::string_view name : runtime_files) {
        if (!list.empty()) list += ',';
        list.append("'").append(platform::quote_powershell_literal(name)).append("'");
    }
    return list;
}

// The folder is handed on inside /DIR="..." and on a command line: a double
// quote would end that argument early and let the rest become installer
// switches, and a control character cannot travel on a command line intact
// (a NUL would cut the script short). Windows allows neither in a folder name.
bool can_pass_to_installer(std::string_view folder) {
    return folder.find('"') == std::string_view::npos && !has_control_character(folder, ControlCharacters::ascii);
}

}  // namespace

std::string runtime_installer_url() {
    return "https://" + std::string(build_config::runtime_download_host) + "/downloads/CnCNet5_YR_Installer.exe";
}

std::string build_runtime_install_script(std::string_view url, std::string_view sha256, std::string_view folder) {
    const std::string quoted_folder = platform::quote_powershell_literal(folder);
    std::string script = download_and_verify_script({
        .url = url,
        .file_name = "CnCNet5_YR_Installer.exe",
        .sha256 = sha256,
        .checking_line = "HASHING",
        .checked_line = "HASH_OK",
        .mismatch_text = "运行库安装包校验失败",
    });
    script.append(script_install).append(quoted_folder);
    script.append(script_after_dir).append(required_files_list());
    script.append(script_after_files).append(quoted_folder);
    script.append(script_end);
    return script;
}

Status install_runtime(const std::string& game_path, TaskProgress& progress, const platform::ScriptRunner& run_script,
                       std::chrono::milliseconds stall_limit) {
    progress.set_progress(0, "准备下载 CnCNet YR 运行库");
    const Result<std::string> folder = normalize_game_path(game_path);
    if (!folder) return folder.failure();
    if (Status valid = validate_game_folder(*folder); !valid) return valid;
    if (!can_pass_to_installer(*folder)) return fail("游戏目录路径包含安装程序无法接受的字符");

    const std::string script = build_runtime_install_script(runtime_installer_url(), runtime_installer_sha256, *folder);
    const platform::TaskMessages messages{"调用运行库安装程序失败: ", "无法读取运行库下载进度",
                                          "无法读取运行库安装错误",
                                          "等待运行库安装程序失败: ", stalled_text("运行库下载", stall_limit)};
    const auto handle_line = [&progress](std::string_view line) {
        apply_task_line(progress, line, runtime_install_stages);
    };
    // Quiet is allowed once the download is over: the installer prints nothing.
    const Result<platform::ScriptExit> finished =
        platform::run_powershell_task(run_script, script, handle_line, messages,
                                      download_silence(stall_limit, "HASHING"));
    if (!finished) return finished.failure();

    if (finished->exit_code != 0) {
        const std::string_view reason = trim_unicode_whitespace(finished->error_text);
        if (reason.empty()) return fail("CnCNet YR 运行库安装未完成");
        return fail("CnCNet YR 运行库安装未完成: " + std::string(reason));
    }
    if (Status runtime = check_runtime_files(*folder); !runtime) return runtime;
    progress.set_progress(100, "运行库安装完成");
    return {};
}

}  // namespace vantorel::launcher
