#include "platform/powershell_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "common/ascii.h"
#include "launcher/folder_picker.h"
#include "launcher/installer_download.h"
#include "platform/environment.h"
#include "support/fake_powershell.h"

namespace vantorel::platform {
namespace {

using launcher::folder_picker_script;
using launcher::pick_game_folder;
using test::Behaviour;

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

TEST(PowershellProgram, IsTheSystemsOwnCopy) {
    const Result<std::string> program = system_powershell_program();
    ASSERT_TRUE(program.ok()) << program.error();
#ifdef _WIN32
    const std::optional<std::string> windows = get_environment("SystemRoot");
    ASSERT_TRUE(windows.has_value());
    EXPECT_EQ(to_ascii_lower(*program),
              to_ascii_lower(*windows + "\\system32\\WindowsPowerShell\\v1.0\\powershell.exe"));
#else
    EXPECT_EQ(*program, "powershell.exe");
#endif
}

// The stand-in plays a behaviour; the runner's view of it is recorded.
class Runner : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake_.ready()); }

    Result<ScriptExit> run(const Behaviour& behaviour, const std::string& script = "Write-Output 1") {
        fake_.set_task(behaviour);
        lines_.clear();
        return run_powershell_task(
            fake_.runner(), script, [this](std::string_view line) { lines_.emplace_back(line); }, messages_);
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
    fake_.set_task(Behaviour());
    (void)run_powershell_task(
        run_system_powershell, "Write-Output 1", [](std::string_view) {}, messages_);
    set_environment("PATH", path);
    EXPECT_TRUE(fake_.calls().empty());
}
#endif

// Silence is counted in bytes: lines keep a download alive only while the
// count they report rises.
TEST_F(Runner, OnlyRisingByteCountsKeepADownloadAlive) {
    const TaskMessages messages{"start: ", "no output", "no errors", "wait: ", "stalled"};
    // Long enough for a program to start under Wine.
    const SilenceLimit limit = launcher::download_silence(std::chrono::milliseconds(1000), "DONE");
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
        fake_.runner(), "script", [](std::string_view) {}, messages, limit);
    ASSERT_TRUE(alive.ok()) << alive.error();
    EXPECT_EQ(alive->exit_code, 0);

    fake_.set_task(repeating);
    const Result<ScriptExit> ended = run_powershell_task(
        fake_.runner(), "script", [](std::string_view) {}, messages, limit);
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
    fake_.expect_picker_script(std::string(folder_picker_script));
    for (const Case& c : cases) {
        fake_.set_picker(c.behaviour);
        const Result<std::string> folder = pick_game_folder(fake_.runner());
        EXPECT_EQ(folder.ok(), c.chosen) << c.label;
        EXPECT_EQ(folder.ok() ? *folder : folder.error(), c.text) << c.label;
    }
    const auto calls = fake_.calls();
    ASSERT_EQ(calls.size(), std::size(cases));
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-STA", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                  "-Command", std::string(folder_picker_script)}));
}

TEST_F(Picker, MissingPowershell) {
    fake_.hide();
    const Result<std::string> folder = pick_game_folder(fake_.runner());
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error().starts_with("打开目录选择器失败: ")) << folder.error();
}

// The folder reaches us as UTF-8 bytes on the raw output stream: anything
// written through [Console]::Out would be in the console's code page, and a
// Chinese folder name would arrive as other bytes or question marks.
TEST(PickerScript, WritesTheFolderAsUtf8BytesOnTheRawStream) {
    const std::string_view script = folder_picker_script;
    EXPECT_NE(script.find("[System.Text.Encoding]::UTF8.GetBytes($d.SelectedPath)"), std::string_view::npos);
    EXPECT_NE(script.find("[Console]::OpenStandardOutput()"), std::string_view::npos);
    EXPECT_EQ(script.find("[Console]::Out"), std::string_view::npos);
    EXPECT_EQ(script.find("WriteLine"), std::string_view::npos) << "no line end after the folder";
}

}  // namespace
}  // namespace vantorel::platform
