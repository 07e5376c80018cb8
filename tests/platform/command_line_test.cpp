#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace vantorel::platform {
namespace {

struct CommandLineCase {
    const char* label;
    std::string program;
    std::vector<std::string> arguments;
    std::string expected;
};

void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.label; }

class BuildWindowsCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(BuildWindowsCommandLine, QuotesOnlyWhatTheParsersWouldSplitOrUnescape) {
    const CommandLineCase& c = GetParam();
    EXPECT_EQ(build_windows_command_line(c.program, c.arguments), c.expected);
}

// Raw strings keep the backslashes readable: R"(a\b)" is a, backslash, b.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildWindowsCommandLine,
    testing::Values(
        CommandLineCase{"program alone", R"(C:\game\ra2.exe)", {}, R"(C:\game\ra2.exe)"},
        CommandLineCase{"program with a space is quoted without escapes",
                        R"(C:\Program Files\ra2\)",
                        {},
                        R"("C:\Program Files\ra2\")"},
        CommandLineCase{"program with a tab", "a\tb.exe", {}, "\"a\tb.exe\""},
        CommandLineCase{"plain arguments stay as they are", "p", {"-SPAWN", "/x:1", "中文"}, "p -SPAWN /x:1 中文"},
        CommandLineCase{"backslashes not before a quote stay single", "p", {R"(C:\a\b\)"}, R"(p C:\a\b\)"},
        CommandLineCase{"empty argument", "p", {""}, R"(p "")"},
        CommandLineCase{"empty arguments between others", "p", {"a", "", "b", ""}, R"(p a "" b "")"},
        CommandLineCase{"space", "p", {"a b"}, R"(p "a b")"}, CommandLineCase{"tab", "p", {"a\tb"}, "p \"a\tb\""},
        CommandLineCase{"newline", "p", {"a\nb"}, "p \"a\nb\""},
        CommandLineCase{"vertical tab", "p", {"a\vb"}, "p \"a\vb\""},
        CommandLineCase{"quote is escaped", "p", {R"(say "hi")"}, R"(p "say \"hi\"")"},
        CommandLineCase{"lone quote", "p", {"\""}, R"(p "\"")"},
        CommandLineCase{"backslashes before a quote are doubled", "p", {R"(a\\"b)"}, R"(p "a\\\\\"b")"},
        CommandLineCase{"trailing backslashes are doubled inside quotes",
                        "p",
                        {R"(C:\Program Files\)"},
                        R"(p "C:\Program Files\\")"},
        CommandLineCase{"backslashes inside quotes not before a quote stay single",
                        "p",
                        {R"(a\\b c)"},
                        R"(p "a\\b c")"},
        CommandLineCase{"only backslashes and a space", "p", {R"(\\ \\)"}, R"(p "\\ \\\\")"}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace vantorel::platform
