#pragma once

// Installing the CnCNet YR runtime into the game folder: a PowerShell script
// downloads the installer, checks its SHA-256 against the digest built into
// the client, runs it silently and waits for the runtime files. The caller
// runs it on a background task and follows it through the progress record.

#include <chrono>
#include <string>
#include <string_view>

#include "common/build_config.h"
#include "common/result.h"
#include "common/task_progress.h"
#include "launcher/installer_download.h"

namespace vantorel::launcher {

inline constexpr std::string_view runtime_installer_sha256 = build_config::runtime_installer_sha256;
// "https://<download host>/downloads/CnCNet5_YR_Installer.exe".
std::string runtime_installer_url();

inline constexpr StageLine runtime_install_stages[] = {
    {"HASHING", 95, "校验安装包"},
    {"HASH_OK", 97, "校验完成"},
    {"INSTALLING", 98, "正在安装运行库"},
    {"INSTALLED", 99, "正在检测运行库"},
};

// The install script for a download address, the expected digest and the
// game folder. Each value is placed inside single-quoted strings with its
// quotes doubled; the folder reaches the installer as /DIR="folder".
std::string build_runtime_install_script(std::string_view url, std::string_view sha256, std::string_view folder);

// Installs into the folder, reporting on the way; success once the runtime's
// files are there, or the text to show. Blocks for the whole install. The
// script runs through `run_script`. A download that sends nothing for
// `stall_limit` is ended.
Status install_runtime(const std::string& game_path, TaskProgress& progress, const platform::ScriptRunner& run_script,
                       std::chrono::milliseconds stall_limit = download_stall_limit);

}  // namespace vantorel::launcher
