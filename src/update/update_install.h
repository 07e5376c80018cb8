#pragma once

// Installing a newer client: a PowerShell script downloads the installer the
// lobby server announced, checks its SHA-256, and runs it silently with
// /S /UPDATE. The caller runs it on a background task.

#include <chrono>
#include <string>
#include <string_view>

#include "api/wire_records.h"
#include "common/result.h"
#include "common/task_progress.h"
#include "platform/powershell_task.h"

namespace vantorel::update {

inline constexpr platform::StageLine UPDATE_INSTALL_STAGES[] = {
    {"VERIFYING", 92, "校验安装包"},
    {"VERIFIED", 96, "校验完成"},
    {"INSTALLING", 98, "正在安装更新"},
};

// "Vantorel-Setup-" + the version's letters, digits, "-", "." and "_" (or
// "latest" when none are left) + ".exe": safe as a file name and in a script.
std::string update_installer_file_name(std::string_view version);

// The announced address, trimmed, when it is a plain http:// or https:// one.
Result<std::string> update_download_url(std::string_view download_url);

// The update script for an installer file name, a download address and the
// expected digest; the address and digest go inside single-quoted strings
// with their quotes doubled.
std::string build_update_script(std::string_view file_name, std::string_view url, std::string_view sha256);

// Download, verify, run; success or the text to show. Blocks throughout.
// A download that sends nothing for `stall_limit` is ended; an installer
// that exits with a code other than 0 fails the update.
Status install_update(const api::UpdateResponse& update, TaskProgress& progress,
                      std::chrono::milliseconds stall_limit = platform::DOWNLOAD_STALL_LIMIT);

}  // namespace vantorel::update
