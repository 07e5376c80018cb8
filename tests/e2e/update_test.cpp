// A signed release announced end to end: a throwaway release key, the real
// signing tool, the real lobby server serving its manifest, and a client with
// the real application state, frame loop and screens.

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/lobby_app_setup.h"
#include "app/ui/headless_ui.h"
#include "platform/files.h"
#include "platform/process.h"
#include "protocol/update_signature.h"
#include "support/helpers.h"
#include "support/lobby_program.h"

namespace vantorel {
namespace {

// A fresh ECDSA P-256 private key in PEM form, as a release keeps it.
void write_release_key(const std::string& path) {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    ASSERT_NE(key, nullptr);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    std::fclose(file);
    EVP_PKEY_free(key);
}

// The signing tool's standard output; a failure on its exit.
std::string run_signer(const std::vector<std::string>& arguments) {
    platform::ProcessSpec launch{VANTOREL_UPDATE_SIGNER, arguments, "", platform::OutputMode::pipe,
                                 platform::OutputMode::inherit, false};
    auto signer = platform::spawn_process(launch);
    if (!signer) {
        ADD_FAILURE() << signer.error();
        return {};
    }
    const Result<std::string> output = test::read_all(signer->stdout_pipe());
    EXPECT_EQ(signer->wait().value(), 0) << "update_signer failed";
    return output ? *output : std::string();
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

class SignedRelease : public ::testing::Test {
protected:
    void SetUp() override {
        write_release_key(key_file_);
        public_key_ = trimmed(run_signer({"public-key", key_file_}));
        ASSERT_EQ(public_key_.size(), 130u);
        const std::string installer = "installer bytes";
        manifest_ = run_signer({"sign", key_file_, "99.0.0", "http://127.0.0.1:9/Vantorel-Setup-99.0.0.exe",
                                std::string(64, 'c'), std::to_string(installer.size()), "修复若干问题",
                                "2024-05-01 12:00 UTC"});
        ASSERT_NE(manifest_.find("\"signature\": \""), std::string::npos) << manifest_;
    }

    // Serves the manifest and runs a client with the given built-in key until its first update check is done.
    struct Seen {
        bool offered = false;
        std::optional<std::string> error;
        bool banner_shows_version = false;
        bool install_button = false;
        bool retry_button = false;
    };
    Seen client_sees(const std::string& manifest, const std::string& built_in_key) {
        const std::string manifest_file = folder_ / "update.json";
        EXPECT_TRUE(platform::write_file(manifest_file, manifest));
        const test::LobbyProgram server(VANTOREL_LOBBY_SERVER, {"--update-manifest", manifest_file});
        const test::TempDir files;
        app::LobbyApp app = app::create_lobby_app(
            app::AppPaths{files / "vantorel.settings.json", files / "vantorel-launch.log", files / "vantorel.fonts.cache", ""},
            platform::monotonic_milliseconds());
        app.lobby.server_address = server.address();
        app.update.public_key = built_in_key;
        test::HeadlessUi ui;
        ui.run_frame_steps(true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            ui.frame(app);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while ((app.update.check_pending || !app.update.last_check) && std::chrono::steady_clock::now() < deadline);
        EXPECT_FALSE(app.update.check_pending) << "the update check did not finish";
        app.windows.update = true;
        ui.frame(app);
        ui.frame(app);
        return Seen{app.update.info.has_value(), app.update.error, ui.exists("更新 99.0.0"),
                    ui.exists("下载并安装更新"), ui.exists("重试检查")};
    }

    test::TempDir folder_;
    const std::string key_file_ = folder_ / "release-key.pem";
    std::string public_key_;
    std::string manifest_;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << from << " in " << text;
        return text;
    }
    return text.replace(at, from.size(), to);
}

TEST_F(SignedRelease, TheClientShowsASignedUpdateAndRefusesATamperedOne) {
    const Seen signed_update = client_sees(manifest_, public_key_);
    EXPECT_TRUE(signed_update.offered) << signed_update.error.value_or("");
    EXPECT_TRUE(signed_update.banner_shows_version);
    EXPECT_TRUE(signed_update.install_button);

    const std::string tampered = replaced(manifest_, "http://127.0.0.1:9/", "http://203.0.113.66/");
    const Seen refused = client_sees(tampered, public_key_);
    EXPECT_FALSE(refused.offered);
    EXPECT_EQ(refused.error.value_or(""), protocol::update_signature_invalid_text);
    EXPECT_FALSE(refused.banner_shows_version);
    EXPECT_FALSE(refused.install_button);
    EXPECT_TRUE(refused.retry_button);

    // A development build, without a key, takes what the server says, as before.
    const Seen unchecked = client_sees(tampered, "");
    EXPECT_TRUE(unchecked.offered) << unchecked.error.value_or("");
    EXPECT_TRUE(unchecked.install_button);
}

}  // namespace
}  // namespace vantorel
