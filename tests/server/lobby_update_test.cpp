// The update check: the manifest the server reads and what the client is offered.

#include <gtest/gtest.h>

#include <string>

#include "common/client_version.h"
#include "platform/files.h"
#include "server/lobby_test_support.h"
#include "support/helpers.h"

namespace vantorel::server {
namespace {

TEST(LobbyServer, WithoutAManifestTheUpdateCheckFindsNothingNew) {
    const RunningServer server;
    const ApiResult checked = server.send<request::CheckUpdate>(std::string());
    ASSERT_TRUE(std::holds_alternative<result::UpdateChecked>(checked)) << describe(checked);
    EXPECT_FALSE(std::get<result::UpdateChecked>(checked).update);
    EXPECT_EQ(server.fetch("GET", "/api/update").value(),
              R"({"version":")" + std::string(client_version) +
                  R"(","download_url":"","sha256":"","size_bytes":0,"notes":"","updated_at":"","signature":""})");
}

TEST(LobbyServer, AManifestAnnouncesItsUpdateWithItsSignature) {
    const test::TempDir folder;
    const std::string digest(64, 'A');
    const std::string signature = "0123456789ABCDEF" + std::string(112, 'e');
    const std::string manifest = folder / "update.json";
    ASSERT_TRUE(platform::write_file(manifest, R"({"version":"0.9.0","download_url":"http://downloads.invalid/v.exe",)"
                                               R"("sha256":")" + digest + R"(","notes":"修复","signature":")" +
                                                   signature + R"("})"));
    const Result<protocol::UpdateResponse> update = load_update_manifest(manifest);
    ASSERT_TRUE(update) << update.error();
    const RunningServer server(*update);
    const ApiResult checked = server.send<request::CheckUpdate>(std::string());
    ASSERT_TRUE(std::holds_alternative<result::UpdateChecked>(checked)) << describe(checked);
    const auto& offered = std::get<result::UpdateChecked>(checked).update;
    ASSERT_TRUE(offered);
    EXPECT_EQ(*offered, (protocol::UpdateResponse{"0.9.0", "http://downloads.invalid/v.exe", std::string(64, 'a'), 0,
                                             "修复", "", signature}));
}

TEST(UpdateManifest, RefusesAManifestThatAnnouncesNothingUsable) {
    const test::TempDir folder;
    const std::string missing = folder / "missing.json";
    const Result<protocol::UpdateResponse> unreadable = load_update_manifest(missing);
    ASSERT_FALSE(unreadable);
    EXPECT_TRUE(unreadable.error().starts_with("update manifest " + missing + ": ")) << unreadable.error();

    const std::string digest(64, 'f');
    const std::string url = R"("download_url":"http://x.invalid/a")";
    struct Case {
        std::string content;
        std::string reason;
    };
    const Case cases[] = {
        {"{", "syntax error"},
        {R"({"version":"1.0",)" + url + "}", "missing field `sha256`"},
        {R"({"version":"1.0","download_url":"  ","sha256":")" + digest + R"("})", "download_url is blank"},
        {R"({"version":" ",)" + url + R"(,"sha256":")" + digest + R"("})", "version is blank"},
        {R"({"version":"1.0",)" + url + R"(,"sha256":")" + digest.substr(1) + R"("})",
         "sha256 must be 64 hexadecimal digits"},
        {R"({"version":"1.0",)" + url + R"(,"sha256":")" + std::string(64, 'g') + R"("})",
         "sha256 must be 64 hexadecimal digits"},
        {R"({"version":"1.0",)" + url + R"(,"sha256":")" + digest + R"(","signature":"abc"})",
         "signature must be 128 hexadecimal digits"},
        {R"({"version":"1.0",)" + url + R"(,"sha256":")" + digest + R"(","signature":")" + std::string(128, 'x') +
             R"("})",
         "signature must be 128 hexadecimal digits"},
    };
    for (const Case& c : cases) {
        const std::string path = folder / "update.json";
        ASSERT_TRUE(platform::write_file(path, c.content));
        const Result<protocol::UpdateResponse> loaded = load_update_manifest(path);
        ASSERT_FALSE(loaded) << c.content;
        EXPECT_TRUE(loaded.error().starts_with("update manifest " + path + ": ")) << loaded.error();
        EXPECT_NE(loaded.error().find(c.reason), std::string::npos) << loaded.error();
    }
}

}  // namespace
}  // namespace vantorel::server
