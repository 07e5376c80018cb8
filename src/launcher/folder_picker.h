#pragma once

// The system's folder dialog, shown through PowerShell, for choosing the
// game folder. Synchronous: the calling thread waits until it closes.

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/powershell_task.h"

namespace vantorel::launcher {

inline constexpr std::string_view folder_picker_flags[] =
    {"-STA", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"};

// Shows the dialog and writes the chosen folder to standard output as UTF-8
// bytes, with no line end; nothing when the dialog is cancelled. The bytes
// are written to the raw output stream because [Console]::Out would encode
// them in the console's code page, which turns a Chinese folder name into
// bytes that are not UTF-8 (or into question marks).
inline constexpr std::string_view folder_picker_script =
    "$ErrorActionPreference='Stop'; Add-Type -AssemblyName System.Windows.Forms; "
    "$d=New-Object System.Windows.Forms.FolderBrowserDialog; "
    "$d.Description='Select the Red Alert 2 / Yuri''s Revenge game folder'; $d.ShowNewFolderButton=$false; "
    "if($d.ShowDialog() -eq [System.Windows.Forms.DialogResult]::OK){"
    "$b=[System.Text.Encoding]::UTF8.GetBytes($d.SelectedPath); $o=[Console]::OpenStandardOutput(); "
    "$o.Write($b,0,$b.Length); $o.Flush()}";

// The chosen folder, trimmed; "未选择游戏目录" when the dialog was cancelled;
// the script's standard error, in the console's code page unless it is
// UTF-8, when it failed. The folder is not checked here. PowerShell is
// started through `run_script`.
Result<std::string> pick_game_folder(const platform::ScriptRunner& run_script);

}  // namespace vantorel::launcher
