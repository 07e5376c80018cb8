#include "update/update_install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/background_task.h"
#include "platform/files.h"
#include "support/fake_powershell.h"
#include "support/script_pieces.h"
#include "support/script_server.h"

namespace vantorel::update {
namespace {

using test::Behaviour;
using test::eventually;
using test::split_script;

// Has the only form install_update accepts here: 64 lowercase hexadecimal digits. The failure
// cases below show that capitals and a stray quote are refused.
const std::string digest(64, 'c');

TEST(UpdateInstallerFile, KeepsOnlySafeCharactersOfTheVersion) {
    // ASCII letters, digits, dot, underscore and hyphen stay and the rest is dropped; when nothing
    // stays the name falls back to "latest". In the case with backslashes the dots survive but the
    // separators do not, so "..\..\" adds four dots to the name and no folder step.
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

// A build with the release key (https_only) takes only https:// addresses.
TEST(UpdateDownloadUrl, AcceptsOnlyPlainHttpAndHttps) {
    const std::string refused = "更新下载地址必须使用 HTTP 或 HTTPS";
    struct Case {
        // The announced text, then what a build without and with the release key makes of it: the
        // trimmed address when it is accepted, the error text when it is not.
        std::string announced;
        std::string any_build;
        std::string signed_build;
    };
    const Case cases[] = {
        {"https://example.test/setup.exe", "https://example.test/setup.exe", "https://example.test/setup.exe"},
        {"  http://example.test/a b.exe\t\xE3\x80\x80", "http://example.test/a b.exe", "更新下载地址必须使用 HTTPS"},
        {"http://127.0.0.1/setup.exe", "http://127.0.0.1/setup.exe", "更新下载地址必须使用 HTTPS"},
        {"HTTPS://example.test/setup.exe", refused, refused},
        {"Http://example.test/setup.exe", refused, refused},
        {"ftp://example.test/setup.exe", refused, refused},
        {"file:///C:/setup.exe", refused, refused},
        {"https:/example.test", refused, refused},
        {"", refused, refused},
    };
    for (const Case& c : cases) {
        for (const bool https_only : {false, true}) {
            const Result<std::string> result = update_download_url(c.announced, https_only);
            // One string stands for either result: the address on success, the error otherwise. An
            // address accepted by mistake therefore shows up as a mismatch with the expected
            // refusal.
            EXPECT_EQ(result.ok() ? *result : result.error(), https_only ? c.signed_build : c.any_build)
                << c.announced << (https_only ? " (https only)" : "");
        }
    }
    // No address holds a control character; a NUL would cut the script short.
    for (const std::string& bad : {std::string("https://a/b\r\nc"), std::string("https://a/\0b", 12)}) {
        const Result<std::string> result = update_download_url(bad, true);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), "更新下载地址包含无效字符");
    }
}

// Values a script must carry unchanged; the address holds quotes of both kinds.
const std::string file_name = "Vantorel-Setup-1.2.0.exe";
const std::string url = "https://h/it's ‘x’.exe";

// One MiB. It reaches the script as the bare decimal number 1048576, not as a literal, so the
// tests look for it in the script text itself.
const std::uint64_t size = 1048576;

std::string update_script() { return build_update_script(file_name, url, digest, size); }

TEST(UpdateScript, EachValueLandsWhereItIsUsed) {
    const std::vector<test::ScriptPiece> pieces = split_script(update_script());
    // Comparing with a list of one checks both the value and that this piece of code occurs before
    // a literal exactly once.
    EXPECT_EQ(test::literals_after(pieces, "$out=Join-Path $dir "), std::vector<std::string>{file_name});
    EXPECT_EQ(test::literals_after(pieces, ".GetAsync("), std::vector<std::string>{url});
    EXPECT_EQ(test::literals_after(pieces, "$hash -ne "), std::vector<std::string>{digest});
    // These count every literal that contains the value, also as part of a longer text, so a
    // second copy elsewhere in the script would fail here although the checks above still pass.
    EXPECT_EQ(test::literals_holding(pieces, file_name), 1u);
    EXPECT_EQ(test::literals_holding(pieces, url), 1u);
    EXPECT_EQ(test::literals_holding(pieces, digest), 1u);
}

// Every path is taken literally, and the announced size bounds the download
// twice: as announced, and as it arrives.
TEST(UpdateScript, PathsAreLiteralAndTheAnnouncedSizeIsTheLimit) {
    const std::string script = update_script();
    EXPECT_EQ(test::paths_not_taken_literally(script), std::vector<std::string>{});
    EXPECT_NE(script.find("$total -gt " + std::to_string(size)), std::string::npos) << script;
    EXPECT_NE(script.find("$readTotal -gt " + std::to_string(size)), std::string::npos) << script;
    // Without an announced size there is no limit.
    const std::string unlimited = build_update_script(file_name, url, digest, 0);
    // A size of 0 means that none was announced. Both comparisons must then be gone, because "-gt
    // 0" would reject the first byte.
    EXPECT_EQ(unlimited.find("$total -gt"), std::string::npos) << unlimited;
    EXPECT_EQ(unlimited.find("$readTotal -gt"), std::string::npos) << unlimited;
}

TEST(UpdateScript, WritesTheStageLinesOfTheTable) {
    std::vector<std::string> written = test::written_lines(split_script(update_script()));
    // Besides the stages: the progress, and the code of an installer that failed.
    EXPECT_EQ(std::erase_if(written, [](const std::string& line) { return line.starts_with("INSTALLER_EXIT "); }), 1u);
    // The number of progress lines is left open; only the installer's exit line above must occur
    // exactly once.
    std::erase_if(written, [](const std::string& line) { return line.starts_with("PROGRESS "); });
    std::vector<std::string> stages;
    for (const launcher::StageLine& stage : update_install_stages) stages.emplace_back(stage.line);
    // What remains must equal the table in content and order, so a stage added to only one of the
    // script and update_install_stages fails here.
    EXPECT_EQ(written, stages);
}

TEST(UpdateScript, HostileValuesStayInsideTheirLiterals) {
    // This text must not occur in the script's own literals: expected_pieces replaces it wherever
    // a literal holds it, and a chance match would make the expectation wrong.
    const std::string marker = "VALUE";
    // Each builder varies one value and keeps the others fixed. The digest is included although
    // install_update refuses a malformed one earlier, so the quoting in build_update_script has to
    // hold without that check.
    const std::vector<std::pair<const char*, std::function<std::string(const std::string&)>>> builders = {
        {"file name", [](const std::string& v) { return build_update_script(v, url, digest, size); }},
        {"url", [](const std::string& v) { return build_update_script(file_name, v, digest, size); }},
        {"digest", [](const std::string& v) { return build_update_script(file_name, url, v, size); }},
    };
    for (const auto& [label, build] : builders) {
        for (const std::string& value : test::hostile_values()) {
            // A value that ended its literal early would move text into the code pieces or leave a
            // literal open, and either makes the lists differ.
            EXPECT_EQ(split_script(build(value)), test::expected_pieces(build, marker, value))
                << label << ": " << value;
        }
    }
}

protocol::UpdateResponse update_to(const std::string& version, const std::string& address) {
    protocol::UpdateResponse update;
    update.version = version;
    update.download_url = address;
    update.sha256 = digest;
    update.size_bytes = size;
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
        build_update_script("Vantorel-Setup-2.0.1beta.exe", "https://example.test/it's.exe", digest, size));

    BackgroundTask<Status> install;
    ASSERT_TRUE(
        install
            .start([update = update_to("2.0.1 beta", " \thttps://example.test/it's.exe "),
                    run = fake_.runner()](TaskProgress& progress) { return install_update(update, progress, run); })
            .ok());
    for (const Stage& stage : stages) {
        ASSERT_TRUE(eventually([&] {
            // Percent and message are read from one snapshot; two separate reads could pair the
            // percent of one stage with the message of the next.
            const ProgressSnapshot now = install.progress();
            return now.percent == stage.percent && now.message == stage.message;
        })) << stage.message;
        // With the gate still closed the program has not ended, so an outcome here would mean that
        // install_update returned too early.
        EXPECT_FALSE(install.take_outcome().has_value()) << stage.message;
        fake_.release(stage.gate);
    }
    std::optional<Status> outcome;
    // The outcome is stored by the same call that finds it, because the loop stops at that call
    // and nothing takes it again.
    ASSERT_TRUE(eventually([&] { return (outcome = install.take_outcome()).has_value(); }));
    EXPECT_TRUE(outcome->ok()) << outcome->error();
    EXPECT_EQ(install.progress().percent, 100);
    EXPECT_EQ(install.progress().message, "更新安装完成");
    EXPECT_EQ(fake_.calls().size(), 1u);
}

TEST_F(UpdateInstall, EveryFailureHasItsText) {
    struct Case {
        const char* label;
        std::function<void(protocol::UpdateResponse&)> arrange;
        std::string text;
        // False where the failure must come before any program runs, which the call count in the
        // loop confirms.
        bool starts_powershell = true;
        bool prefix_only = false;
        // Short only where the stall is the point: starting a program under
        // Wine can take longer than that.
        std::chrono::milliseconds stall_limit = launcher::download_stall_limit;
    };
    const std::vector<Case> cases = {
        {"upper-case scheme", [](protocol::UpdateResponse& u) { u.download_url = "HTTPS://example.test/a.exe"; },
         "更新下载地址必须使用 HTTP 或 HTTPS", false},
        {"other scheme", [](protocol::UpdateResponse& u) { u.download_url = "ftp://example.test/a.exe"; },
         "更新下载地址必须使用 HTTP 或 HTTPS", false},
        {"control character in the address", [](protocol::UpdateResponse& u) { u.download_url = "https://a/b\r\nc"; },
         "更新下载地址包含无效字符", false},
        {"digest not hex", [](protocol::UpdateResponse& u) { u.sha256 = std::string(63, 'c') + "'"; },
         "服务器返回的更新 SHA-256 无效", false},
        {"digest in capitals", [](protocol::UpdateResponse& u) { u.sha256 = std::string(64, 'C'); },
         "服务器返回的更新 SHA-256 无效", false},
        {"script failed",
         [this](protocol::UpdateResponse&) {
             // The error output becomes the tail of the message with CRLF turned into LF and the
             // final line end removed. The next case has nothing but a line end there, and then
             // the colon is left out too.
             fake_.set_task(Behaviour().out("VERIFYING\n").err("更新安装包 SHA-256 校验失败\r\n+ 行 1\r\n").exit(1));
         },
         "更新安装未完成: 更新安装包 SHA-256 校验失败\n+ 行 1"},
        {"script failed silently", [this](protocol::UpdateResponse&) { fake_.set_task(Behaviour().err("\r\n").exit(1)); },
         "更新安装未完成"},
        // Most likely a file the running client holds: not a finished update.
        {"installer failed",
         [this](protocol::UpdateResponse&) {
             fake_.set_task(Behaviour().out("VERIFYING\nVERIFIED\nINSTALLING\nINSTALLER_EXIT 5\r\n").exit(1));
         },
         "更新安装未完成: 安装程序退出码 5"},
        {"download stalled",
         [this](protocol::UpdateResponse&) {
             // No one releases this gate, so only the stall limit can end the run. The limit of
             // 1000 ms appears in the text as 1 second.
             fake_.set_task(Behaviour().out("PROGRESS 1 10\n").wait_for(fake_.gate("never")).exit(0));
         },
         "更新下载 1 秒没有任何进展，已中止", true, false, std::chrono::milliseconds(1000)},
        {"no powershell.exe", [this](protocol::UpdateResponse&) { fake_.hide(); }, "启动更新下载失败: ", false, true},
    };
    std::size_t expected_calls = 0;
    for (const Case& c : cases) {
        protocol::UpdateResponse update = update_to("1.2.0", "https://example.test/setup.exe");
        // Set before arrange, so that the behaviour of the case before does not carry over. For
        // the refused updates it also means that a program started by mistake would exit with 0
        // and the missing failure would be noticed.
        fake_.set_task(Behaviour().exit(0));
        c.arrange(update);
        TaskProgress progress(0, "");
        const Status outcome = install_update(update, progress, fake_.runner(), c.stall_limit);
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

// A download server on loopback that sends the head of an answer of `length`
// bytes, then `chunk` bytes every `pause` until `sent` bytes are out; short
// of the length it then waits without a word until the test ends.
class TrickleServer {
public:
    TrickleServer(std::size_t length, std::size_t sent, std::size_t chunk, std::chrono::milliseconds pause)
        : server_([this, length, sent, chunk, pause](platform::TcpStream& connection, const std::string&) {
              test::ScriptServer::write_all(connection, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) +
                                                            "\r\nConnection: close\r\n\r\n");
              for (std::size_t out = 0; out < sent && !over_; out += chunk) {
                  // The last piece is cut to what is left, so exactly `sent` bytes go out even
                  // when that is no multiple of the chunk: 1000 bytes in chunks of 512 would go as
                  // 512 and 488.
                  test::ScriptServer::write_all(connection, std::string(std::min(chunk, sent - out), 'x'));
                  std::this_thread::sleep_for(pause);
              }
              while (sent < length && !over_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }) {}
    // Members are destroyed after this body, so the flag is set before server_ goes. Without it
    // the script of a stopped download would stay in its waiting loop for ever.
    ~TrickleServer() { over_ = true; }

    std::string url() const { return "http://" + server_.address() + "/Vantorel-Setup-2.0.0.exe"; }

private:
    // Declared before server_ because the script reads it: it then exists before the server starts
    // and is destroyed only after the server.
    std::atomic<bool> over_{false};
    test::ScriptServer server_;
};

// The stall limit runs while no byte arrives, not between progress lines:
// the scripts report at least once a period while bytes come in. Scaled
// down from 4 KB/s against a 60 s limit and a 5 s period: 4 KB/s for 3 s
// against a 1 s limit and a 100 ms period, so the download spans three
// limits and ten reports fall in each.
TEST_F(UpdateInstall, ASlowLinkFinishesAStoppedOneIsEnded) {
    constexpr std::chrono::milliseconds limit(1000);
    constexpr std::chrono::milliseconds period(100);
    constexpr std::size_t chunk = 512;
    constexpr std::chrono::milliseconds pause(125);  // 4 KB/s
    // 24 chunks of 512 bytes, 12288 in all, with 24 pauses of 125 ms. A limit measured over the
    // whole download would end the slow case after its first second.
    constexpr std::size_t slow_length = 24 * chunk;  // 3 s
    test::TempDir downloads;

    struct Case {
        const char* label;
        // Fewer bytes than slow_length make the server fall silent with the connection still open,
        // which is the stall under test.
        std::size_t sent;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"slow", slow_length, std::nullopt},                          // 4 KB/s for three limits
        {"stopped", 8 * chunk, "更新下载 1 秒没有任何进展，已中止"},  // after 4 KB
    };
    for (const Case& c : cases) {
        // Both cases promise slow_length bytes in the head, so the stopped one is left waiting for
        // 8192 of 12288 and cannot take the pause for the end of the file.
        const TrickleServer server(slow_length, c.sent, chunk, pause);
        const std::string file = downloads / c.label;
        fake_.set_task(
            Behaviour().download(server.url(), file, period).out("VERIFYING\nVERIFIED\nINSTALLING\n").exit(0));
        TaskProgress progress(0, "");
        const Status outcome = install_update(update_to("2.0.0", server.url()), progress, fake_.runner(), limit);
        if (c.failure) {
            ASSERT_FALSE(outcome.ok()) << c.label;
            EXPECT_EQ(outcome.error(), *c.failure) << c.label;
        } else {
            EXPECT_TRUE(outcome.ok()) << c.label << ": " << outcome.error();
        }
        // What arrived was written down, in the stalled case too.
        const Result<std::string> received = platform::read_file(file);
        ASSERT_TRUE(received.ok()) << c.label;
        EXPECT_EQ(received->size(), c.sent) << c.label;
    }
}

}  // namespace
}  // namespace vantorel::update
