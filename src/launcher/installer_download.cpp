#include "launcher/installer_download.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

#include "common/ascii.h"
#include "common/text.h"

namespace vantorel::launcher {
namespace {

// Exactly one digit after the point. to_chars rounds the exact binary value
// the same way on every target, unlike the C runtimes' printf.
std::string one_decimal(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (error != std::errc()) return "0.0";
    return std::string(buffer, end);
}

// The numbers of a progress line; nothing when the line is not one.
std::vector<std::string_view> progress_pieces(std::string_view line) {
    constexpr std::string_view prefix = "PROGRESS ";
    if (!line.starts_with(prefix)) return {};
    return split_unicode_whitespace(line.substr(prefix.size()));
}

}  // namespace

std::string download_and_verify_script(const DownloadCheck& check) {
    const std::string limit = std::to_string(check.size_limit);
    std::string script =
        "$ErrorActionPreference='Stop'; $ProgressPreference='SilentlyContinue'; Add-Type -AssemblyName "
        "System.Net.Http; $dir=Join-Path $env:TEMP ([System.IO.Path]::GetRandomFileName()); "
        "[void][System.IO.Directory]::CreateDirectory($dir); $out=Join-Path $dir '";
    script.append(platform::quote_powershell_literal(check.file_name));
    script.append(
        "'; $output=$null; $held=$null; try { $client=New-Object System.Net.Http.HttpClient; "
        "$response=$client.GetAsync('");
    script.append(platform::quote_powershell_literal(check.url));
    script.append(
        "',[System.Net.Http.HttpCompletionOption]::ResponseHeadersRead).GetAwaiter().GetResult(); "
        "$response.EnsureSuccessStatusCode(); $total=$response.Content.Headers.ContentLength; ");
    if (check.size_limit > 0) {
        script.append("if($total -gt ").append(limit).append("){throw '");
        script.append(platform::quote_powershell_literal(check.too_large_text)).append("'}; ");
    }
    script.append(
        "$input=$response.Content.ReadAsStreamAsync().GetAwaiter().GetResult(); "
        "$output=[System.IO.File]::Create($out); $buffer=New-Object byte[] 131072; $readTotal=0; $lastReport=0; "
        "$sinceReport=[System.Diagnostics.Stopwatch]::StartNew(); "
        "while(($read=$input.Read($buffer,0,$buffer.Length)) -gt 0) { $output.Write($buffer,0,$read); "
        "$readTotal += $read; ");
    if (check.size_limit > 0) {
        script.append("if($readTotal -gt ").append(limit).append("){throw '");
        script.append(platform::quote_powershell_literal(check.too_large_text)).append("'}; ");
    }
    script.append("if (($readTotal - $lastReport) -ge 1048576 -or $sinceReport.ElapsedMilliseconds -ge ");
    script.append(std::to_string(download_report_period.count()));
    script.append(
        " -or $readTotal -eq $total) { [Console]::Out.WriteLine(\"PROGRESS $readTotal $total\"); "
        "[Console]::Out.Flush(); $lastReport=$readTotal; $sinceReport.Restart() } }; $output.Close(); "
        "$input.Close(); $client.Dispose(); ");
    if (!check.empty_text.empty()) {
        script.append("if($readTotal -le 0){throw '")
            .append(platform::quote_powershell_literal(check.empty_text))
            .append("'}; ");
    }
    script.append("[Console]::Out.WriteLine('").append(platform::quote_powershell_literal(check.checking_line));
    script.append(
        "'); $held=[System.IO.File]::Open($out,'Open','Read','Read'); "
        "$hash=(Get-FileHash -InputStream $held -Algorithm SHA256).Hash.ToLowerInvariant(); if($hash -ne '");
    script.append(platform::quote_powershell_literal(check.sha256));
    script.append("'){throw '").append(platform::quote_powershell_literal(check.mismatch_text));
    // Whatever failed, nothing of the download stays behind.
    script.append(
        "'} } catch { if($output){$output.Dispose()}; if($held){$held.Dispose()}; Remove-Item -LiteralPath $dir "
        "-Recurse -Force -ErrorAction SilentlyContinue; throw }; [Console]::Out.WriteLine('");
    script.append(platform::quote_powershell_literal(check.checked_line)).append("'); ");
    return script;
}

std::string stalled_text(std::string_view what, std::chrono::milliseconds limit) {
    const auto seconds = (limit.count() + 999) / 1000;
    return std::string(what) + " " + std::to_string(seconds) + " 秒没有任何进展，已中止";
}

std::optional<std::uint64_t> progress_line_received(std::string_view line) {
    const std::vector<std::string_view> pieces = progress_pieces(line);
    if (pieces.empty()) return std::nullopt;
    return parse_decimal(pieces[0], LeadingPlus::accepted);
}

std::optional<ProgressUpdate> parse_progress_line(std::string_view line) {
    const std::vector<std::string_view> pieces = progress_pieces(line);
    if (pieces.size() < 2) return std::nullopt;
    const std::optional<std::uint64_t> received = parse_decimal(pieces[0], LeadingPlus::accepted);
    const std::optional<std::uint64_t> total = parse_decimal(pieces[1], LeadingPlus::accepted);
    if (!received || !total || *total == 0) return std::nullopt;

    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t scaled = *received > most / 100 ? most : *received * 100;
    const std::uint64_t percent = std::min<std::uint64_t>(scaled / *total, 100);
    // The text is not capped: a server that sends more than it announced shows it.
    const double shown = static_cast<double>(*received) * 100.0 / static_cast<double>(*total);
    return ProgressUpdate{static_cast<std::uint8_t>(percent), "下载中 " + one_decimal(shown) + "%"};
}

bool apply_task_line(TaskProgress& progress, std::string_view line, std::span<const StageLine> stages) {
    if (std::optional<ProgressUpdate> update = parse_progress_line(line)) {
        progress.set_progress(update->percent, std::move(update->message));
        return true;
    }
    for (const StageLine& stage : stages) {
        if (line == stage.line) {
            progress.set_progress(stage.percent, std::string(stage.message));
            return true;
        }
    }
    return false;
}

platform::SilenceLimit download_silence(std::chrono::milliseconds limit, std::string_view until_line) {
    return {limit, until_line, &progress_line_received};
}

}  // namespace vantorel::launcher
