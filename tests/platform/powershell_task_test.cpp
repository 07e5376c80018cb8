#include "platform/powershell_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "launcher/folder_picker.h"
#include "launcher/runtime_install.h"
#include "platform/environment.h"
#include "support/fake_powershell.h"
#include "support/script_pieces.h"

namespace vantorel::platform {
namespace {

using launcher::FOLDER_PICKER_SCRIPT;
using launcher::pick_game_folder;
using launcher::RUNTIME_INSTALL_STAGES;
using test::Behaviour;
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
    EXPECT_FALSE(apply_task_line(progress, "PROGRESS 5 0", RUNTIME_INSTALL_STAGES));
    EXPECT_FALSE(apply_task_line(progress, "VERIFYING", RUNTIME_INSTALL_STAGES));  // the update's, not this task's
    EXPECT_FALSE(apply_task_line(progress, "HASHING ", RUNTIME_INSTALL_STAGES));
    EXPECT_EQ(progress.read_progress().message, "before");
    EXPECT_TRUE(apply_task_line(progress, "HASHING", RUNTIME_INSTALL_STAGES));
    EXPECT_EQ(progress.read_progress().percent, 95);
    EXPECT_EQ(progress.read_progress().message, "校验安装包");
}

TEST(Quoting, DoublesEverySingleQuotePowershellKnows) {
    const std::pair<std::string, std::string> cases[] = {
        {"D:\\Tom's Games\\YR", "D:\\Tom''s Games\\YR"},
        {"‘’‚‛", "‘‘’’‚‚‛‛"},
        {"''", "''''"},
        {"$(calc) `n \"x\" “y”", "$(calc) `n \"x\" “y”"},  // nothing else is special inside single quotes
        {"游戏\r\n", "游戏\r\n"},
        {"\xE2\x80", "\xE2\x80"},  // a cut-off sequence stays as it is
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(quote_powershell_literal(text), quoted) << text;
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
                        std::to_string(DOWNLOAD_REPORT_PERIOD.count()) + " -or $readTotal -eq $total"),
              std::string::npos)
        << code;
    EXPECT_NE(code.find("$sinceReport.Restart()"), std::string::npos) << code;
    EXPECT_LT(DOWNLOAD_REPORT_PERIOD * 4, DOWNLOAD_STALL_LIMIT);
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

TEST(PowershellProgram, IsTheSystemsOwnCopy) {
    replace_powershell_program(std::nullopt);
    const Result<std::string> program = powershell_program();
    ASSERT_TRUE(program.ok()) << program.error();
#ifdef _WIN32
    const std::optional<std::string> windows = get_environment("SystemRoot");
    ASSERT_TRUE(windows.has_value());
    EXPECT_EQ(to_ascii_lower(*program),
              to_ascii_lower(*windows + "\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"));
#else
    EXPECT_EQ(*program, "powershell.exe");
#endif
    EXPECT_EQ(system_powershell_program().value(), *program);
    replace_powershell_program("/elsewhere/powershell.exe");
    EXPECT_EQ(powershell_program().value(), "/elsewhere/powershell.exe");
    replace_powershell_program(std::nullopt);
    EXPECT_EQ(powershell_program().value(), *program);
}

// The stand-in plays a behaviour; the runner's view of it is recorded.
class Runner : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake_.ready()); }

    Result<ScriptExit> run(const Behaviour& behaviour, const std::string& script = "Write-Output 1") {
        fake_.set_task(behaviour);
        lines_.clear();
        return run_powershell_task(
            script, [this](std::string_view line) { lines_.emplace_back(line); }, messages_);
    }

    test::FakePowershell fake_;
    const TaskMessages messages_{"start: ", "no output", "no errors", "wait: "};
    std::vector<std::string> lines_;
};

TEST_F(Runner, HandsOverLinesWithoutLineEndsAndCollectsErrorLines) {
    const Result<ScriptExit> exit = run(Behaviour()
                                            .out("a\r\nb\n\nPROGRESS 1 2\r\n")
                                            .err("first\r\nsecond")
                                            .out("HASHING\r")
                                            .out("\nx\ry\nlast")
                                            .exit(7));
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(exit->exit_code, 7);
    EXPECT_EQ(exit->error_text, "first\nsecond\n");
    EXPECT_EQ(lines_, (std::vector<std::string>{"a", "b", "", "PROGRESS 1 2", "HASHING", "x\ry", "last"}));
}

TEST_F(Runner, StopsHandlingAtTheFirstInvalidLineButStillDrainsAndWaits) {
    // 2 MB after the bad line: a reader that simply stopped would leave the
    // child blocked on a full pipe, and the wait would never end.
    const Result<ScriptExit> exit =
        run(Behaviour().out("one\n\xFF\xFE\ntwo\n").out_lines(20000).err("\xFF bad\n").exit(4));
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(lines_, std::vector<std::string>{"one"});
    EXPECT_EQ(exit->exit_code, 4);
    // Error text that is not UTF-8 is read as the console wrote it: in its
    // code page on Windows (here 437, where FF is a no-break space), with the
    // bad bytes replaced elsewhere.
#ifdef _WIN32
    EXPECT_EQ(exit->error_text, "\xC2\xA0 bad\n");
#else
    EXPECT_EQ(exit->error_text, "\xEF\xBF\xBD bad\n");
#endif
}

TEST_F(Runner, DrainsLargeErrorOutputWhileReadingOutput) {
    const Result<ScriptExit> exit = run(Behaviour().err_lines(20000).out("done\n").err_lines(20000).exit(0));
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(exit->exit_code, 0);
    EXPECT_EQ(exit->error_text.size(), 40000u * 100);
    EXPECT_EQ(lines_, std::vector<std::string>{"done"});
}

TEST_F(Runner, PassesTheScriptAsTheLastArgumentUnchanged) {
    const std::string script =
        "$a=\"x \\\"y\\\" \\\\\"; 'it''s' `t $(Get-Date) C:\\path\\ \t end\\\\\r\nWrite-Output '游戏' \"\"\\";
    fake_.expect_task_script(script);
    const Result<ScriptExit> exit = run(Behaviour(), script);
    ASSERT_TRUE(exit.ok()) << exit.error();
    EXPECT_EQ(exit->exit_code, 0) << exit->error_text;
    const auto calls = fake_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                  "-Command", script}));
}

TEST_F(Runner, MissingPowershellIsAStartFailure) {
    fake_.hide();
    const Result<ScriptExit> exit = run(Behaviour());
    ASSERT_FALSE(exit.ok());
    // Our words, then the system's text alone.
    EXPECT_TRUE(std::regex_match(exit.error(), std::regex(R"(start: [^"]+ \(os error [0-9]+\))"))) << exit.error();
}

#ifdef _WIN32
// A powershell.exe planted first on PATH is not the one that runs.
TEST_F(Runner, IgnoresAPowershellOnPath) {
    const std::optional<std::string> path = get_environment("PATH");
    set_environment("PATH", fake_.gate("") + ";" + path.value_or(""));
    replace_powershell_program(std::nullopt);
    fake_.set_task(Behaviour());
    (void)run_powershell_task(
        "Write-Output 1", [](std::string_view) {}, messages_);
    set_environment("PATH", path);
    EXPECT_TRUE(fake_.calls().empty());
}
#endif

// Silence is counted in bytes: lines keep a download alive only while the
// count they report rises.
TEST_F(Runner, OnlyRisingByteCountsKeepADownloadAlive) {
    const TaskMessages messages{"start: ", "no output", "no errors", "wait: ", "stalled"};
    // Long enough for a program to start under Wine.
    const SilenceLimit limit{std::chrono::milliseconds(1000), "DONE"};
    Behaviour rising;
    Behaviour repeating;
    // 2.4 s of lines every 100 ms, more than twice the limit.
    for (int i = 1; i <= 24; ++i) {
        rising.out("PROGRESS " + std::to_string(i) + " \n").sleep(std::chrono::milliseconds(100));
        repeating.out("PROGRESS 5 10\nHASHING\nPROGRESS 4 10\n").sleep(std::chrono::milliseconds(100));
    }
    rising.out("DONE\n").sleep(std::chrono::milliseconds(1500)).exit(0);
    repeating.exit(0);

    fake_.set_task(rising);
    const Result<ScriptExit> alive = run_powershell_task(
        "script", [](std::string_view) {}, messages, limit);
    ASSERT_TRUE(alive.ok()) << alive.error();
    EXPECT_EQ(alive->exit_code, 0);

    fake_.set_task(repeating);
    const Result<ScriptExit> ended = run_powershell_task(
        "script", [](std::string_view) {}, messages, limit);
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error(), "stalled");
}

class Picker : public Runner {};

TEST_F(Picker, OutcomesOfTheDialog) {
    struct Case {
        const char* label;
        Behaviour behaviour;
        bool chosen;
        std::string text;
    };
    const Case cases[] = {
        {"chosen", Behaviour().out("  D:\\游戏\\尤里的复仇 \r\n"), true, "D:\\游戏\\尤里的复仇"},
        {"invalid bytes", Behaviour().out("D:\\\xC0YR"), true, "D:\\\xEF\xBF\xBDYR"},
        {"cancelled", Behaviour(), false, "未选择游戏目录"},
        {"blank", Behaviour().out(" \r\n"), false, "未选择游戏目录"},
        {"script failed", Behaviour().out("D:\\YR").err(" 无法加载程序集\r\n").exit(1), false, "无法加载程序集"},
        {"failed silently", Behaviour().exit(2), false, "打开目录选择器失败: 退出码 2"},
    };
    fake_.expect_picker_script(std::string(FOLDER_PICKER_SCRIPT));
    for (const Case& c : cases) {
        fake_.set_picker(c.behaviour);
        const Result<std::string> folder = pick_game_folder();
        EXPECT_EQ(folder.ok(), c.chosen) << c.label;
        EXPECT_EQ(folder.ok() ? *folder : folder.error(), c.text) << c.label;
    }
    const auto calls = fake_.calls();
    ASSERT_EQ(calls.size(), std::size(cases));
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-STA", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                  "-Command", std::string(FOLDER_PICKER_SCRIPT)}));
}

TEST_F(Picker, MissingPowershell) {
    fake_.hide();
    const Result<std::string> folder = pick_game_folder();
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error().starts_with("打开目录选择器失败: ")) << folder.error();
}

// The folder reaches us as UTF-8 bytes on the raw output stream: anything
// written through [Console]::Out would be in the console's code page, and a
// Chinese folder name would arrive as other bytes or question marks.
TEST(PickerScript, WritesTheFolderAsUtf8BytesOnTheRawStream) {
    const std::string_view script = FOLDER_PICKER_SCRIPT;
    EXPECT_NE(script.find("[System.Text.Encoding]::UTF8.GetBytes($d.SelectedPath)"), std::string_view::npos);
    EXPECT_NE(script.find("[Console]::OpenStandardOutput()"), std::string_view::npos);
    EXPECT_EQ(script.find("[Console]::Out"), std::string_view::npos);
    EXPECT_EQ(script.find("WriteLine"), std::string_view::npos) << "no line end after the folder";
}

}  // namespace
}  // namespace vantorel::platform
