// Run with the Chinese locale (LC_ALL=zh_CN.UTF-8), which under Wine gives
// the console code page of Chinese Windows, 936.

#include "platform/console_text.h"

#include <gtest/gtest.h>

#include "common/text.h"
#include "launcher/folder_picker.h"
#include "platform/powershell_task.h"
#include "support/fake_powershell.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vantorel::platform {
namespace {

// "运行库安装包校验失败", one of our scripts' own texts, in GBK.
constexpr std::string_view gbk_text =
    "\xD4\xCB\xD0\xD0\xBF\xE2\xB0\xB2\xD7\xB0\xB0\xFC\xD0\xA3\xD1\xE9\xCA\xA7\xB0\xDC";
constexpr std::string_view utf8_text = "运行库安装包校验失败";

bool console_is_chinese() {
#ifdef _WIN32
    return GetOEMCP() == 936;
#else
    return false;
#endif
}

TEST(ConsoleOutput, Utf8StaysAsItIs) {
    EXPECT_EQ(decode_console_output(utf8_text), utf8_text);
    EXPECT_EQ(decode_console_output("plain\n"), "plain\n");
    EXPECT_EQ(decode_console_output(""), "");
}

TEST(ConsoleOutput, OtherBytesAreReadInTheConsoleCodePage) {
    const std::string decoded = decode_console_output(gbk_text);
    EXPECT_TRUE(is_valid_utf8(decoded)) << decoded;
    if (console_is_chinese()) {
        EXPECT_EQ(decoded, utf8_text);
    } else {
        EXPECT_NE(decoded, utf8_text);
#ifndef _WIN32
        EXPECT_EQ(decoded, replace_invalid_utf8(gbk_text));
#endif
    }
}

// The whole way: a script's error text in GBK reaches the player in Chinese.
TEST(ConsoleOutput, ScriptErrorsInTheConsoleCodePageReachTheMessage) {
    test::FakePowershell fake;
    ASSERT_TRUE(fake.ready());
    fake.set_task(test::Behaviour().err(std::string(gbk_text) + "\r\n").exit(1));
    const TaskMessages messages{"start: ", "output", "errors", "wait: "};
    const Result<ScriptExit> finished = run_powershell_task(
        fake.runner(), "script", [](std::string_view) {}, messages);
    ASSERT_TRUE(finished.ok()) << finished.error();
    EXPECT_EQ(finished->exit_code, 1);
    EXPECT_TRUE(is_valid_utf8(finished->error_text));
    if (console_is_chinese()) {
        EXPECT_EQ(finished->error_text, std::string(utf8_text) + "\n");
    }
}

// The folder dialog's errors come the same way.
TEST(ConsoleOutput, FolderPickerErrorsInTheConsoleCodePageReachTheMessage) {
    test::FakePowershell fake;
    ASSERT_TRUE(fake.ready());
    fake.set_picker(test::Behaviour().err(std::string(gbk_text) + "\r\n").exit(1));
    const Result<std::string> folder = launcher::pick_game_folder(fake.runner());
    ASSERT_FALSE(folder.ok());
    EXPECT_TRUE(is_valid_utf8(folder.error()));
    EXPECT_EQ(folder.error(), decode_console_output(gbk_text));
    if (console_is_chinese()) {
        EXPECT_EQ(folder.error(), utf8_text);
    }
}

}  // namespace
}  // namespace vantorel::platform
