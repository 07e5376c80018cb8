#include "platform/keyed_hash.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

namespace vantorel::platform {
namespace {

struct MacReleaser {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

Result<std::string> hmac_sha256(std::string_view key, std::string_view message) {
    const std::unique_ptr<EVP_MAC, MacReleaser> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac) return fail("HMAC is not available");
    const std::unique_ptr<EVP_MAC_CTX, MacReleaser> context(EVP_MAC_CTX_new(mac.get()));
    if (!context) return fail("HMAC context failed");
    char digest_name[] = "SHA256";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest_name, 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key still needs a valid pointer.
    static const unsigned char no_key = 0;
    const unsigned char* key_bytes = key.empty() ? &no_key : bytes(key);
    if (EVP_MAC_init(context.get(), key_bytes, key.size(), params) != 1 ||
        EVP_MAC_update(context.get(), bytes(message), message.size()) != 1) {
        return fail("HMAC failed");
    }
    std::string digest(hmac_sha256_size, '\0');
    std::size_t written = 0;
    if (EVP_MAC_final(context.get(), reinterpret_cast<unsigned char*>(digest.data()), &written, digest.size()) != 1 ||
        written != hmac_sha256_size) {
        return fail("HMAC failed");
    }
    return digest;
}

}  // namespace vantorel::platform
