#include "launcher/installer_download.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "launcher/runtime_install.h"
#include "support/script_pieces.h"

namespace vantorel::launcher {
namespace {

using test::split_script;

TEST(ProgressLine, FollowsTheProtocol) {
    struct Case {
        std::string line;
        std::optional<ProgressUpdate> expected;
    };
    const Case cases[] = {
        {"PROGRESS 10 100", ProgressUpdate{10, "下载中 10.0%"}},
        {"PROGRESS 5242880 20971520", ProgressUpdate{25, "下载中 25.0%"}},
        {"PROGRESS 1 3", ProgressUpdate{33, "下载中 33.3%"}},
        {"PROGRESS 2 3", ProgressUpdate{66, "下载中 66.7%"}},
        // The percent is capped, the text is not.
        {"PROGRESS 150 100", ProgressUpdate{100, "下载中 150.0%"}},
        {"PROGRESS +5 10", ProgressUpdate{50, "下载中 50.0%"}},
        {"PROGRESS 5 10 extra", ProgressUpdate{50, "下载中 50.0%"}},
        {"PROGRESS 5\t10", ProgressUpdate{50, "下载中 50.0%"}},
        {"PROGRESS   5 \xE3\x80\x80 10  ", ProgressUpdate{50, "下载中 50.0%"}},  // U+3000 counts as space
        {"PROGRESS 0 7", ProgressUpdate{0, "下载中 0.0%"}},
        // received x 100 overflows: saturated, then divided.
        {"PROGRESS 18446744073709551615 18446744073709551615", ProgressUpdate{1, "下载中 100.0%"}},
        {"PROGRESS 18446744073709551615 1", ProgressUpdate{100, "下载中 1844674407370955161600.0%"}},
        {"PROGRESS 0 0", std::nullopt},
        {"PROGRESS 5 0", std::nullopt},
        {"PROGRESS -5 10", std::nullopt},
        {"PROGRESS 5 -10", std::nullopt},
        {"PROGRESS + 10", std::nullopt},
        {"PROGRESS 5 +", std::nullopt},
        {"PROGRESS 5", std::nullopt},
        {"PROGRESS 5 ", std::nullopt},  // the script's line when the server sends no length
        {"PROGRESS 5 abc", std::nullopt},
        {"PROGRESS 5 1e3", std::nullopt},
        {"PROGRESS 0x5 10", std::nullopt},
        {"PROGRESS 18446744073709551616 10", std::nullopt},
        {"PROGRESS5 10", std::nullopt},
        {"PROGRESS\t5 10", std::nullopt},
        {"progress 5 10", std::nullopt},
        {"PROGRESS ", std::nullopt},
        {" PROGRESS 5 10", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_progress_line(c.line), c.expected) << c.line;
}

TEST(TaskLine, ProgressAndStageLinesSetTheRecordOthersLeaveIt) {
    TaskProgress progress(7, "before");
    EXPECT_FALSE(apply_task_line(progress, "PROGRESS 5 0", runtime_install_stages));
    EXPECT_FALSE(apply_task_line(progress, "VERIFYING", runtime_install_stages));  // the update's, not this task's
    EXPECT_FALSE(apply_task_line(progress, "HASHING ", runtime_install_stages));
    EXPECT_EQ(progress.read_progress().message, "before");
    EXPECT_TRUE(apply_task_line(progress, "HASHING", runtime_install_stages));
    EXPECT_EQ(progress.read_progress().percent, 95);
    EXPECT_EQ(progress.read_progress().message, "校验安装包");
}

TEST(ProgressLine, GivesTheReceivedCountWhateverTheTotal) {
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"PROGRESS 10 100", 10},
        {"PROGRESS 5 ", 5},  // no length announced
        {"PROGRESS 5", 5},
        {"PROGRESS +7 0", 7},
        {"PROGRESS -5 10", std::nullopt},
        {"PROGRESS x 10", std::nullopt},
        {"PROGRESS ", std::nullopt},
        {"HASHING", std::nullopt},
    };
    for (const auto& [line, received] : cases) EXPECT_EQ(progress_line_received(line), received) << line;
}

// A check with a value of each kind; the address and texts hold quotes of both kinds.
DownloadCheck example_check(std::uint64_t size_limit = 0) {
    return {.url = "https://h/Tom's ‘x’.exe",
            .file_name = "Setup-1.0.exe",
            .sha256 = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
            .checking_line = "CHECKING",
            .checked_line = "CHECKED",
            .mismatch_text = "digest ‘differs’",
            .empty_text = "nothing's here",
            .size_limit = size_limit,
            .too_large_text = "too ’large’"};
}

TEST(DownloadScript, EachValueLandsWhereItIsUsed) {
    const DownloadCheck check = example_check(4096);
    const std::vector<test::ScriptPiece> pieces = split_script(download_and_verify_script(check));
    EXPECT_EQ(test::literals_after(pieces, ".GetAsync("), std::vector<std::string>{std::string(check.url)});
    EXPECT_EQ(test::literals_after(pieces, "$out=Join-Path $dir "), std::vector<std::string>{"Setup-1.0.exe"});
    EXPECT_EQ(test::literals_after(pieces, "$hash -ne "), std::vector<std::string>{std::string(check.sha256)});
    for (const std::string_view value :
         {check.url, check.file_name, check.sha256, check.mismatch_text, check.empty_text}) {
        EXPECT_EQ(test::literals_holding(pieces, value), 1u) << value;
    }
    // Refused when announced, and when received.
    EXPECT_EQ(test::literals_holding(pieces, check.too_large_text), 2u);
    std::vector<std::string> written = test::written_lines(pieces);
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], "CHECKING");
    EXPECT_EQ(written[2], "CHECKED");
}

// The line the script writes, with numbers for its variables, is one the
// client reads as progress.
TEST(DownloadScript, WritesProgressLinesTheClientReads) {
    const std::vector<std::string> written =
        test::written_lines(split_script(download_and_verify_script(example_check())));
    ASSERT_FALSE(written.empty());
    std::string line = written[0];
    for (const auto& [variable, number] : {std::pair<std::string, std::string>{"$readTotal", "3"}, {"$total", "4"}}) {
        const std::size_t at = line.find(variable);
        ASSERT_NE(at, std::string::npos) << line;
        line.replace(at, variable.size(), number);
    }
    EXPECT_EQ(parse_progress_line(line), (ProgressUpdate{75, "下载中 75.0%"})) << line;
}

// A slow link reports at least once a period while bytes arrive, not only
// after each MiB, so it is never taken for a stalled one.
TEST(DownloadScript, ReportsAtLeastOnceAPeriod) {
    const std::string code = test::script_code(split_script(download_and_verify_script(example_check())));
    EXPECT_NE(code.find("-ge 1048576 -or $sinceReport.ElapsedMilliseconds -ge " +
                        std::to_string(download_report_period.count()) + " -or $readTotal -eq $total"),
              std::string::npos)
        << code;
    EXPECT_NE(code.find("$sinceReport.Restart()"), std::string::npos) << code;
    EXPECT_LT(download_report_period * 4, download_stall_limit);
}

// The file goes into a folder nobody could have prepared, is hashed through
// a handle that lets others only read it, and is gone after any failure.
TEST(DownloadScript, FreshFolderHeldFileRemovedWhenItFails) {
    const std::string code = test::script_code(split_script(download_and_verify_script(example_check(4096))));
    const auto at = [&code](const std::string& piece) {
        const std::size_t found = code.find(piece);
        EXPECT_NE(found, std::string::npos) << piece << "\n" << code;
        return found;
    };
    EXPECT_LT(at("$dir=Join-Path $env:TEMP ([System.IO.Path]::GetRandomFileName()); "
                 "[void][System.IO.Directory]::CreateDirectory($dir); $out=Join-Path $dir "),
              at("$output=[System.IO.File]::Create($out)"));
    const std::size_t held = at("$held=[System.IO.File]::Open($out,,,)");
    const std::size_t hashed = at("$hash=(Get-FileHash -InputStream $held -Algorithm SHA256)");
    EXPECT_LT(held, hashed);
    // Everything from the request to the digest's check fails into one clean-up.
    const std::size_t tried = at("try { $client=");
    const std::size_t caught =
        at("} catch { if($output){$output.Dispose()}; if($held){$held.Dispose()}; "
           "Remove-Item -LiteralPath $dir -Recurse -Force -ErrorAction SilentlyContinue; "
           "throw }; ");
    EXPECT_LT(tried, at(".GetAsync("));
    EXPECT_LT(at("if($hash -ne ){throw }"), caught);
    EXPECT_EQ(code.find("$held.Close()"), std::string::npos) << "held until the script ends";
    // Past the size: before the download when announced, during it when received.
    EXPECT_LT(at("if($total -gt 4096){throw }"), at("$input.Read("));
    EXPECT_LT(at("$input.Read("), at("if($readTotal -gt 4096){throw }"));
    // Without a limit, no check; without an empty text, no empty check.
    DownloadCheck unlimited = example_check();
    unlimited.empty_text = {};
    const std::string plain = download_and_verify_script(unlimited);
    EXPECT_EQ(plain.find("$total -gt"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("$readTotal -gt"), std::string::npos) << plain;
    EXPECT_EQ(plain.find("$readTotal -le 0"), std::string::npos) << plain;
}

TEST(DownloadScript, EveryPathIsTakenLiterally) {
    EXPECT_EQ(test::paths_not_taken_literally(download_and_verify_script(example_check(1))),
              std::vector<std::string>{});
}

// Hostile values change only the contents of the literals that hold them:
// the code around them stays the same and each reads back unchanged.
TEST(DownloadScript, HostileValuesStayInsideTheirLiterals) {
    using Field = std::string_view DownloadCheck::*;
    const std::pair<const char*, Field> fields[] = {
        {"url", &DownloadCheck::url},
        {"file name", &DownloadCheck::file_name},
        {"digest", &DownloadCheck::sha256},
        {"checking line", &DownloadCheck::checking_line},
        {"checked line", &DownloadCheck::checked_line},
        {"mismatch", &DownloadCheck::mismatch_text},
        {"empty", &DownloadCheck::empty_text},
        {"too large", &DownloadCheck::too_large_text},
    };
    for (const auto& [label, field] : fields) {
        const auto build = [field = field](const std::string& value) {
            DownloadCheck check = example_check(100);
            check.*field = value;
            return download_and_verify_script(check);
        };
        for (const std::string& value : test::hostile_values()) {
            EXPECT_EQ(split_script(build(value)), test::expected_pieces(build, "VALUE", value))
                << label << ": " << value;
        }
    }
}

}  // namespace
}  // namespace vantorel::launcher
