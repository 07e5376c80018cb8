#pragma once

// Installing a newer client: a PowerShell script downloads the installer the
// lobby server announced into a fresh folder, holds it to its announced size,
// checks its SHA-256, and runs it silently with /S /UPDATE. The caller runs
// it on a background task.

#include <chrono>
#include <string>
#include <string_view>

#include "common/build_config.h"
#include "common/result.h"
#include "common/task_progress.h"
#include "launcher/installer_download.h"
#include "platform/powershell_task.h"
#include "protocol/wire_records.h"

namespace vantorel::update {

inline constexpr launcher::StageLine update_install_stages[] = {
    {"VERIFYING", 92, "校验安装包"},
    {"VERIFIED", 96, "校验完成"},
    {"INSTALLING", 98, "正在安装更新"},
};

// "Vantorel-Setup-" + the version's letters, digits, "-", "." and "_" (or
// "latest" when none are left) + ".exe": safe as a file name and in a script.
std::string update_installer_file_name(std::string_view version);

// A client built with the release's public key takes only signed
// announcements, and downloads only over HTTPS.
inline constexpr bool updates_are_signed = build_config::update_public_key[0] != '\0';

// The announced address, trimmed, when it is a plain https:// one, or an
// http:// one unless `https_only`.
Result<std::string> update_download_url(std::string_view download_url, bool https_only);

// The update script for an installer file name, a download address, the
// expected digest and the announced size (0: none announced, no limit).
// Every value is quoted; a file past the size is refused and deleted.
std::string build_update_script(std::string_view file_name, std::string_view url, std::string_view sha256,
                                std::uint64_t size_bytes);

// Download, verify, run; success or the text to show. Blocks throughout.
// The script runs through `run_script`. A download that receives no byte
// for `stall_limit` is ended; an installer that exits with a code other than
// 0 fails the update.
Status install_update(const protocol::UpdateResponse& update, TaskProgress& progress,
                      const platform::ScriptRunner& run_script,
                      std::chrono::milliseconds stall_limit = launcher::download_stall_limit);

}  // namespace vantorel::update
