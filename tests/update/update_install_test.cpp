#include "update/update_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/background_task.h"
#include "support/fake_powershell.h"
#include "support/script_pieces.h"

namespace vantorel::update {
namespace {

using test::Behaviour;
using test::eventually;
using test::split_script;

const std::string digest(64, 'c');

TEST(UpdateInstallerFile, KeepsOnlySafeCharactersOfTheVersion) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.2.0", "Vantorel-Setup-1.2.0.exe"},
        {"2.0.1 beta", "Vantorel-Setup-2.0.1beta.exe"},
        {"v1_2-rc.3", "Vantorel-Setup-v1_2-rc.3.exe"},
        {"正式版", "Vantorel-Setup-latest.exe"},
        {"", "Vantorel-Setup-latest.exe"},
        {"1.0'; calc; '$(x)`\\..\\..\\", "Vantorel-Setup-1.0calcx.....exe"},
        {"１．２", "Vantorel-Setup-latest.exe"},  // full-width digits and point are not ASCII
    };
    for (const auto& [version, file] : cases) EXPECT_EQ(update_installer_file_name(version), file) << version;
}

TEST(UpdateDownloadUrl, AcceptsOnlyPlainHttpAndHttps) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"https://example.test/setup.exe", "https://example.test/setup.exe"},
        {"  http://example.test/a b.exe\t\xE3\x80\x80", "http://example.test/a b.exe"},
        {"HTTPS://example.test/setup.exe", std::nullopt},
        {"Http://example.test/setup.exe", std::nullopt},
        {"ftp://example.test/setup.exe", std::nullopt},
        {"file:///C:/setup.exe", std::nullopt},
        {"https:/example.test", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [announced, url] : cases) {
        const Result<std::string> result = update_download_url(announced);
        if (url) {
            EXPECT_EQ(result.ok() ? *result : result.error(), *url) << announced;
        } else {
            EXPECT_EQ(result.ok() ? *result : result.error(), "更新下载地址必须使用 HTTP 或 HTTPS") << announced;
        }
    }
    // No address holds a control character; a NUL would cut the script short.
    for (const std::string& bad : {std::string("https://a/b\r\nc"), std::string("https://a/\0b", 12)}) {
        const Result<std::string> result = update_download_url(bad);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "更新下载地址包含无效字符");
    }
}

// Values a script must carry unchanged; the address holds quotes of both kinds.
const std::string file_name = "Vantorel-Setup-1.2.0.exe";
const std::string url = "https://h/it's ‘x’.exe";

std::string update_script() { return build_update_script(file_name, url, digest); }

TEST(UpdateScript, EachValueLandsWhereItIsUsed) {
    const std::vector<test::ScriptPiece> pieces = split_script(update_script());
    EXPECT_EQ(test::literals_after(pieces, "$out=Join-Path $env:TEMP "), std::vector<std::string>{file_name});
    EXPECT_EQ(test::literals_after(pieces, ".GetAsync("), std::vector<std::string>{url});
    EXPECT_EQ(test::literals_after(pieces, "$hash -ne "), std::vector<std::string>{digest});
    EXPECT_EQ(test::literals_holding(pieces, file_name), 1u);
    EXPECT_EQ(test::literals_holding(pieces, url), 1u);
    EXPECT_EQ(test::literals_holding(pieces, digest), 1u);
}

// The shared download piece, with whatever this script sets up before the
// read loop in the place the piece keeps for it.
TEST(UpdateScript, DownloadsWithTheSharedPiece) {
    const std::string script = update_script();
    EXPECT_TRUE(script.starts_with(platform::DOWNLOAD_SCRIPT_PREAMBLE)) << script;
    const std::string marked = platform::download_script(url, "\x01");
    const std::size_t setup_at = marked.find('\x01');
    ASSERT_NE(setup_at, std::string::npos);
    const std::size_t before = script.find(marked.substr(0, setup_at));
    ASSERT_NE(before, std::string::npos) << script;
    const std::size_t after = script.find(marked.substr(setup_at + 1), before + setup_at);
    ASSERT_NE(after, std::string::npos) << script;
    // Only code lies between them.
    for (const test::ScriptPiece& piece : split_script(script.substr(before + setup_at, after - before - setup_at))) {
        EXPECT_FALSE(piece.literal) << piece.text;
    }
}

TEST(UpdateScript, WritesTheStageLinesOfTheTable) {
    std::vector<std::string> written = test::written_lines(split_script(update_script()));
    // Besides the stages: the progress, and the code of an installer that failed.
    EXPECT_EQ(std::erase_if(written, [](const std::string& line) { return line.starts_with("INSTALLER_EXIT "); }), 1u);
    std::erase_if(written, [](const std::string& line) { return line.starts_with("PROGRESS "); });
    std::vector<std::string> stages;
    for (const platform::StageLine& stage : UPDATE_INSTALL_STAGES) stages.emplace_back(stage.line);
    EXPECT_EQ(written, stages);
}

TEST(UpdateScript, HostileValuesStayInsideTheirLiterals) {
    const std::string marker = "VALUE";
    const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> builders = {
        {"file name", [](const std::string& v) { return build_update_script(v, url, digest); }},
        {"url", [](const std::string& v) { return build_update_script(file_name, v, digest); }},
        {"digest", [](const std::string& v) { return build_update_script(file_name, url, v); }},
    };
    for (const auto& [label, build] : builders) {
        for (const std::string& value : test::hostile_values()) {
            EXPECT_EQ(split_script(build(value)), test::expected_pieces(build, marker, value))
                << label << ": " << value;
        }
    }
}

api::UpdateResponse update_to(const std::string& version, const std::string& address) {
    api::UpdateResponse update;
    update.version = version;
    update.download_url = address;
    update.sha256 = digest;
    update.size_bytes = 1048576;
    return update;
}

// The stand-in powershell.exe first on PATH.
class UpdateInstall : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fake_.ready()); }

    test::FakePowershell fake_;
};

TEST_F(UpdateInstall, ProgressFollowsTheStagesToTheEnd) {
    struct Stage {
        std::uint8_t percent;
        std::string message;
        std::string gate;
    };
    const Stage stages[] = {
        {0, "准备下载更新", "go0"}, {50, "下载中 50.0%", "go1"}, {92, "校验安装包", "go2"},
        {96, "校验完成", "go3"},    {98, "正在安装更新", "go4"},
    };
    fake_.set_task(Behaviour()
                       .wait_for(fake_.gate("go0"))
                       .out("PROGRESS 1048576 2097152\n")
                       .wait_for(fake_.gate("go1"))
                       .out("PROGRESS 2097152 \r\nHASHING\nVERIFYING\r\n")
                       .wait_for(fake_.gate("go2"))
                       .out("VERIFIED\n")
                       .wait_for(fake_.gate("go3"))
                       .out("INSTALLING\n")
                       .wait_for(fake_.gate("go4"))
                       .exit(0));
    // The file name comes from the version, the address is trimmed.
    fake_.expect_task_script(
        build_update_script("Vantorel-Setup-2.0.1beta.exe", "https://example.test/it's.exe", digest));

    BackgroundTask<Status> install;
    ASSERT_TRUE(install
                    .start([update = update_to("2.0.1 beta", " \thttps://example.test/it's.exe ")](
                               TaskProgress& progress) { return install_update(update, progress); })
                    .ok());
    for (const Stage& stage : stages) {
        ASSERT_TRUE(eventually([&] {
            const ProgressSnapshot now = install.progress();
            return now.percent == stage.percent && now.message == stage.message;
        })) << stage.message;
        EXPECT_FALSE(install.take_outcome().has_value()) << stage.message;
        fake_.release(stage.gate);
    }
    std::optional<Status> outcome;
    ASSERT_TRUE(eventually([&] { return (outcome = install.take_outcome()).has_value(); }));
    EXPECT_TRUE(outcome->ok()) << outcome->error();
    EXPECT_EQ(install.progress().percent, 100);
    EXPECT_EQ(install.progress().message, "更新安装完成");
    EXPECT_EQ(fake_.calls().size(), 1u);
}

TEST_F(UpdateInstall, EveryFailureHasItsText) {
    struct Case {
        const char* label;
        std::function<void(api::UpdateResponse&)> arrange;
        std::string text;
        bool starts_powershell = true;
        bool prefix_only = false;
    };
    const std::vector<Case> cases = {
        {"upper-case scheme", [](api::UpdateResponse& u) { u.download_url = "HTTPS://example.test/a.exe"; },
         "更新下载地址必须使用 HTTP 或 HTTPS", false},
        {"other scheme", [](api::UpdateResponse& u) { u.download_url = "ftp://example.test/a.exe"; },
         "更新下载地址必须使用 HTTP 或 HTTPS", false},
        {"control character in the address", [](api::UpdateResponse& u) { u.download_url = "https://a/b\r\nc"; },
         "更新下载地址包含无效字符", false},
        {"digest not hex", [](api::UpdateResponse& u) { u.sha256 = std::string(63, 'c') + "'"; },
         "服务器返回的更新 SHA-256 无效", false},
        {"digest in capitals", [](api::UpdateResponse& u) { u.sha256 = std::string(64, 'C'); },
         "服务器返回的更新 SHA-256 无效", false},
        {"script failed",
         [this](api::UpdateResponse&) {
             fake_.set_task(Behaviour().out("VERIFYING\n").err("更新安装包 SHA-256 校验失败\r\n+ 行 1\r\n").exit(1));
         },
         "更新安装未完成: 更新安装包 SHA-256 校验失败\n+ 行 1"},
        {"script failed silently", [this](api::UpdateResponse&) { fake_.set_task(Behaviour().err("\r\n").exit(1)); },
         "更新安装未完成"},
        // Most likely a file the running client holds: not a finished update.
        {"installer failed",
         [this](api::UpdateResponse&) {
             fake_.set_task(Behaviour().out("VERIFYING\nVERIFIED\nINSTALLING\nINSTALLER_EXIT 5\r\n").exit(1));
         },
         "更新安装未完成: 安装程序退出码 5"},
        {"download stalled",
         [this](api::UpdateResponse&) {
             fake_.set_task(Behaviour().out("PROGRESS 1 10\n").wait_for(fake_.gate("never")).exit(0));
         },
         "更新下载 1 秒没有任何进展，已中止"},
        {"no powershell.exe", [this](api::UpdateResponse&) { fake_.hide(); }, "启动更新下载失败: ", false, true},
    };
    std::size_t expected_calls = 0;
    for (const Case& c : cases) {
        api::UpdateResponse update = update_to("1.2.0", "https://example.test/setup.exe");
        fake_.set_task(Behaviour().exit(0));
        c.arrange(update);
        TaskProgress progress(0, "");
        const Status outcome = install_update(update, progress, std::chrono::milliseconds(300));
        ASSERT_FALSE(outcome.ok()) << c.label;
        if (c.prefix_only) {
            EXPECT_TRUE(outcome.error().starts_with(c.text)) << c.label << ": " << outcome.error();
        } else {
            EXPECT_EQ(outcome.error(), c.text) << c.label;
        }
        if (c.starts_powershell) ++expected_calls;
        EXPECT_EQ(fake_.calls().size(), expected_calls) << c.label;
    }
}

}  // namespace
}  // namespace vantorel::update
