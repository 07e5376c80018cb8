#include "update/update_install.h"

#include "common/ascii.h"
#include "common/text.h"

namespace vantorel::update {
namespace {

// What follows the download and check. $held keeps the checked file from
// being changed while the installer runs.
constexpr std::string_view script_install =
    "[Console]::Out.WriteLine('INSTALLING'); "
    "$installer=Start-Process -FilePath $out -ArgumentList '/S','/UPDATE' -Wait -PassThru; "
    "if($installer.ExitCode -ne 0){[Console]::Out.WriteLine(\"INSTALLER_EXIT $($installer.ExitCode)\"); exit 1}";
// The line through which the script reports an installer that failed.
constexpr std::string_view installer_exit_prefix = "INSTALLER_EXIT ";

// The update check only made sure of 64 characters; anything but 64
// lowercase hex digits can never match the file's digest, so it is refused
// before the download rather than after it.
std::optional<std::string> lowercase_sha256(std::string_view announced) {
    const std::string_view digest = trim_unicode_whitespace(announced);
    if (!is_sha256_hex(digest, HexCase::lower)) return std::nullopt;
    return std::string(digest);
}

}  // namespace

std::string update_installer_file_name(std::string_view version) {
    std::string cleaned;
    for (const char c : version) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_';
        if (kept) cleaned += c;
    }
    if (cleaned.empty()) cleaned = "latest";
    return "Vantorel-Setup-" + cleaned + ".exe";
}

Result<std::string> update_download_url(std::string_view download_url, bool https_only) {
    const std::string_view url = trim_unicode_whitespace(download_url);
    if (!url.starts_with("https://") && !url.starts_with("http://")) {
        return fail("更新下载地址必须使用 HTTP 或 HTTPS");
    }
    // Anyone on the way could swap what a plain address sends; the signed
    // digest would catch it, but only after the download.
    if (https_only && !url.starts_with("https://")) return fail("更新下载地址必须使用 HTTPS");
    // No address holds one, and a NUL would cut the script short on the
    // command line.
    if (has_control_character(url, ControlCharacters::ascii)) return fail("更新下载地址包含无效字符");
    return std::string(url);
}

std::string build_update_script(std::string_view file_name, std::string_view url, std::string_view sha256,
                                std::uint64_t size_bytes) {
    std::string script = launcher::download_and_verify_script({
        .url = url,
        .file_name = file_name,
        .sha256 = sha256,
        .checking_line = "VERIFYING",
        .checked_line = "VERIFIED",
        .mismatch_text = "更新安装包 SHA-256 校验失败",
        .empty_text = "更新安装包为空",
        .size_limit = size_bytes,
        .too_large_text = "更新安装包超过应有的大小",
    });
    script.append(script_install);
    return script;
}

Status install_update(const protocol::UpdateResponse& update, TaskProgress& progress,
                      const platform::ScriptRunner& run_script, std::chrono::milliseconds stall_limit) {
    progress.set_progress(0, "准备下载更新");
    const Result<std::string> url = update_download_url(update.download_url, updates_are_signed);
    if (!url) return url.failure();
    const std::optional<std::string> sha256 = lowercase_sha256(update.sha256);
    if (!sha256) return fail("服务器返回的更新 SHA-256 无效");

    const std::string script =
        build_update_script(update_installer_file_name(update.version), *url, *sha256, update.size_bytes);
    const platform::TaskMessages messages{"启动更新下载失败: ", "无法读取更新下载进度", "无法读取更新错误",
                                          "等待更新安装失败: ", launcher::stalled_text("更新下载", stall_limit)};
    std::optional<std::string> installer_exit;
    const auto handle_line = [&progress, &installer_exit](std::string_view line) {
        if (line.starts_with(installer_exit_prefix))
            installer_exit = std::string(line.substr(installer_exit_prefix.size()));
        launcher::apply_task_line(progress, line, update_install_stages);
    };
    // Quiet is allowed once the download is over: the installer prints nothing.
    const Result<platform::ScriptExit> finished =
        platform::run_powershell_task(run_script, script, handle_line, messages,
                                      launcher::download_silence(stall_limit, "VERIFYING"));
    if (!finished) return finished.failure();
    // The installer's own failure (most likely a file the running client
    // holds) is not a finished update.
    if (installer_exit && *installer_exit != "0") return fail("更新安装未完成: 安装程序退出码 " + *installer_exit);
    if (finished->exit_code != 0) {
        const std::string_view reason = trim_unicode_whitespace(finished->error_text);
        if (reason.empty()) return fail("更新安装未完成");
        return fail("更新安装未完成: " + std::string(reason));
    }
    progress.set_progress(100, "更新安装完成");
    return {};
}

}  // namespace vantorel::update
