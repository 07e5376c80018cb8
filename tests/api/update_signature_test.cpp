// Signed update announcements: which announcements a client with a built-in
// key takes, the fixed form of the signed bytes, and the system crypto behind
// them (OpenSSL on Linux, CNG on Windows, under Wine in the tests).

#include "protocol/update_signature.h"

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "api/api_operations.h"
#include "common/ascii.h"
#include "platform/signature.h"
#include "support/signing_key.h"

namespace vantorel::api {
using namespace vantorel::protocol;
namespace {

UpdateResponse announcement() {
    return UpdateResponse{"0.9.0", "https://downloads.example/Vantorel-Setup-0.9.0.exe",
                          "9c0d294c05fc1d88d698034609bb81c0c69196327594e4c69d2915c80fd9850c", 12345678,
                          "修复若干问题", "2024-05-01 12:00", ""};
}

// What check_update makes of the announcement: "offered" or the failure text.
std::string outcome_of(const UpdateResponse& update, const std::string& key) {
    const ApiResult result = check_update_result(update, "0.8.2", key);
    if (const auto* checked = std::get_if<result::UpdateChecked>(&result)) {
        return checked->update ? "offered" : "nothing newer";
    }
    return std::get<result::UpdateCheckFailed>(result).message;
}

TEST(UpdateSignature, OnlyTheReleaseKeysSignatureOverTheActedOnFieldsIsTaken) {
    const test::SigningKey release;
    const test::SigningKey stranger;
    const std::string key = release.public_key_hex();
    const std::string offered = "offered";
    const std::string missing(update_signature_missing_text);
    const std::string invalid(update_signature_invalid_text);

    using Change = std::function<void(UpdateResponse&)>;
    struct Case {
        std::string name;
        Change after_signing;  // what happens to the announcement on its way
        std::string built_in_key;
        std::string outcome;
        const test::SigningKey* signer = nullptr;  // null: the release key
    };
    const Case cases[] = {
        {"valid", [](UpdateResponse&) {}, key, offered},
        {"valid, upper-case digits",
         [](UpdateResponse& u) {
             for (char& c : u.signature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         key, offered},
        {"unsigned notes changed", [](UpdateResponse& u) { u.notes = "别的说明"; }, key, offered},
        {"unsigned time changed", [](UpdateResponse& u) { u.updated_at = "昨天"; }, key, offered},
        {"version changed", [](UpdateResponse& u) { u.version = "999.0"; }, key, invalid},
        {"download URL changed", [](UpdateResponse& u) { u.download_url = "https://evil.example/v.exe"; }, key,
         invalid},
        {"download URL padded", [](UpdateResponse& u) { u.download_url += " "; }, key, invalid},
        {"SHA-256 changed", [](UpdateResponse& u) { u.sha256[0] = 'a'; }, key, invalid},
        {"size changed", [](UpdateResponse& u) { u.size_bytes += 1; }, key, invalid},
        {"another key", [](UpdateResponse&) {}, key, invalid, &stranger},
        {"missing", [](UpdateResponse& u) { u.signature.clear(); }, key, missing},
        {"not hexadecimal", [](UpdateResponse& u) { u.signature = std::string(128, 'g'); }, key, invalid},
        {"one byte short", [](UpdateResponse& u) { u.signature.resize(126); }, key, invalid},
        {"odd length", [](UpdateResponse& u) { u.signature.pop_back(); }, key, invalid},
        {"zeros", [](UpdateResponse& u) { u.signature = std::string(128, '0'); }, key, invalid},
        {"r and s swapped",
         [](UpdateResponse& u) { u.signature = u.signature.substr(64) + u.signature.substr(0, 64); }, key, invalid},
        {"no key built in, unsigned", [](UpdateResponse& u) { u.signature.clear(); }, "", offered},
        {"no key built in, forged", [](UpdateResponse& u) { u.version = "999.0"; }, "", offered},
        {"no key built in, malformed", [](UpdateResponse& u) { u.signature = "zz"; }, "", offered},
    };
    for (const Case& c : cases) {
        UpdateResponse update = announcement();
        update.signature = (c.signer ? *c.signer : release).sign_hex(update_signed_bytes(update));
        c.after_signing(update);
        EXPECT_EQ(outcome_of(update, c.built_in_key), c.outcome) << c.name;
    }
}

TEST(UpdateSignature, ANotNewerAnnouncementNeedsNoSignature) {
    const test::SigningKey release;
    UpdateResponse same = announcement();
    same.version = "0.8.2";
    EXPECT_EQ(outcome_of(same, release.public_key_hex()), "nothing newer");
}

// A signature made once by OpenSSL's command-line tool with a key that was
// thrown away: the form of the signed bytes is fixed for good, and CNG takes
// what OpenSSL signs.
TEST(UpdateSignature, AKnownSignatureFromOpenSsl) {
    const std::string key =
        "04081be3f1785cdad5dce27dac6dccaa4ca6d462fb3c575b32a527c0ccc0b6742e1cfb34fac06253de8747dffbb13e82a6138bee280c"
        "55dae7f88a0ec0eed134d9";
    UpdateResponse update = announcement();
    update.signature =
        "78c8dcb2f349a2b65b92690378562a2ac0e5d276973a6ec90982220a9d66657265bd3a3ccd659b3b4c607222bd990c3b1e45e068290a"
        "33e5334ea60b8cafa4e5";
    EXPECT_EQ(update_signed_bytes(update),
              "vantorel-update-signature-v1\n"
              "version=5:0.9.0\n"
              "download_url=50:https://downloads.example/Vantorel-Setup-0.9.0.exe\n"
              "sha256=64:9c0d294c05fc1d88d698034609bb81c0c69196327594e4c69d2915c80fd9850c\n"
              "size_bytes=8:12345678\n");
    EXPECT_TRUE(check_update_signature(update, key));
    update.size_bytes = 12345679;
    EXPECT_FALSE(check_update_signature(update, key));
}

TEST(UpdateSignature, TheSignedBytesKeepEachValueApart) {
    // A value cannot borrow the start of the next one.
    UpdateResponse a = announcement();
    UpdateResponse b = announcement();
    a.version = "1.0\ndownload_url=3:abc";
    b.version = "1.0";
    b.download_url = "abc";
    EXPECT_NE(update_signed_bytes(a), update_signed_bytes(b));
    EXPECT_NE(update_signed_bytes(UpdateResponse{"1", "2", "3", 0, "", "", ""}),
              update_signed_bytes(UpdateResponse{"1", "2", "30", 0, "", "", ""}));
}

TEST(UpdateSignature, KeysThatAreNoP256PointVerifyNothing) {
    const test::SigningKey release;
    const std::string message = "message";
    const std::string signature = *decode_hex(release.sign_hex(message));
    const std::string point = *decode_hex(release.public_key_hex());
    ASSERT_TRUE(platform::verify_p256_signature(point, message, signature));

    std::string off_curve = point;
    off_curve[64] = static_cast<char>(off_curve[64] ^ 1);
    std::string compressed_tag = point;
    compressed_tag[0] = '\x02';
    const std::string bad_keys[] = {"", point.substr(0, 64), point + '\0', off_curve, compressed_tag,
                                    std::string(65, '\0')};
    for (const std::string& key : bad_keys) {
        EXPECT_FALSE(platform::verify_p256_signature(key, message, signature)) << to_hex(key);
    }
    EXPECT_FALSE(platform::verify_p256_signature(point, message, signature.substr(1)));
    EXPECT_FALSE(platform::verify_p256_signature(point, message + " ", signature));
}

}  // namespace
}  // namespace vantorel::api
