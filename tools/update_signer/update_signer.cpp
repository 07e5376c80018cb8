// Signs update announcements with the release's private key (tools/release
// runs it). The key is an ECDSA P-256 key in PEM form, kept outside the
// repository; the program only ever reads it.
//
//   update_signer public-key KEY.pem
//       prints the public key as the build setting VANTOREL_UPDATE_PUBLIC_KEY
//       wants it (130 hexadecimal digits)
//   update_signer sign KEY.pem VERSION DOWNLOAD_URL SHA256 SIZE NOTES UPDATED_AT
//       prints the signed announcement for vantorel-lobby --update-manifest
//
// The signed bytes are those of api/update_signature.h; the signature is
// checked with the client's own verification before it is printed.

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/update_signature.h"
#include "protocol/wire_records.h"
#include "common/ascii.h"
#include "common/json_encoder.h"
#include "platform/signature.h"

namespace {

using namespace vantorel;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

int failed(const std::string& what) {
    std::fprintf(stderr, "update_signer: %s", what.c_str());
    if (const unsigned long code = ERR_get_error(); code != 0) {
        char reason[256];
        ERR_error_string_n(code, reason, sizeof reason);
        std::fprintf(stderr, ": %s", reason);
    }
    std::fprintf(stderr, "\n");
    return 1;
}

Key read_private_key(const char* path) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    Key key(PEM_read_PrivateKey(file, nullptr, nullptr, nullptr));
    std::fclose(file);
    if (!key) return nullptr;
    char group[32] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1 ||
        std::string_view(group, length) != "prime256v1") {
        return nullptr;
    }
    return key;
}

std::optional<std::string> public_point(EVP_PKEY* key) {
    unsigned char point[platform::p256_public_key_size];
    std::size_t length = 0;
    if (EVP_PKEY_set_utf8_string_param(key, OSSL_PKEY_PARAM_EC_POINT_CONVERSION_FORMAT, "uncompressed") != 1 ||
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
        length != sizeof point) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(point), length);
}

// r then s, 32 bytes each: the form CNG and the client take.
std::optional<std::string> sign(EVP_PKEY* key, std::string_view message) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char der[80];
    std::size_t length = sizeof der;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(context.get(), der, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        return std::nullopt;
    }
    const unsigned char* cursor = der;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(
        d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length)), ECDSA_SIG_free);
    unsigned char raw[platform::p256_signature_size];
    if (!signature || BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), raw, 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), raw + 32, 32) != 32) {
        return std::nullopt;
    }
    return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

int usage() {
    std::fprintf(stderr,
                 "usage: update_signer public-key KEY.pem\n"
                 "       update_signer sign KEY.pem VERSION DOWNLOAD_URL SHA256 SIZE NOTES UPDATED_AT\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string_view command = argv[1];
    if (!(command == "public-key" && argc == 3) && !(command == "sign" && argc == 9)) return usage();
    const Key key = read_private_key(argv[2]);
    if (!key) return failed(std::string("cannot read an ECDSA P-256 private key from ") + argv[2]);
    const std::optional<std::string> point = public_point(key.get());
    if (!point) return failed("cannot take the public key");
    if (command == "public-key") {
        std::printf("%s\n", to_hex(*point).c_str());
        return 0;
    }

    protocol::UpdateResponse update;
    update.version = argv[3];
    update.download_url = argv[4];
    update.sha256 = argv[5];
    const std::optional<std::uint64_t> size = parse_decimal(argv[6]);
    update.notes = argv[7];
    update.updated_at = argv[8];
    if (update.version.empty() || update.download_url.empty()) return failed("version and download URL are needed");
    if (!is_sha256_hex(update.sha256, HexCase::lower)) return failed("SHA256 must be 64 lowercase hexadecimal digits");
    if (!size) return failed("SIZE must be a whole number of bytes");
    update.size_bytes = *size;

    const std::string message = protocol::update_signed_bytes(update);
    const std::optional<std::string> signature = sign(key.get(), message);
    if (!signature) return failed("signing failed");
    if (!platform::verify_p256_signature(*point, message, *signature)) return failed("the signature does not verify");
    update.signature = to_hex(*signature);
    const Result<std::string> text = json::encode_strictly(update, json::Layout::pretty);
    if (!text) return failed("the announcement is not UTF-8: " + text.error());
    std::printf("%s\n", text->c_str());
    return 0;
}
