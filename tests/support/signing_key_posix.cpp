#include "support/signing_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstdio>

#include "common/ascii.h"

namespace vantorel::test {

struct SigningKey::Pair {
    EVP_PKEY* key = nullptr;
};

namespace {

[[noreturn]] void give_up(const char* what) {
    std::fprintf(stderr, "test signing key: %s failed\n", what);
    std::abort();
}

std::string big_endian_32(const BIGNUM* number) {
    unsigned char bytes[32];
    if (BN_bn2binpad(number, bytes, sizeof bytes) != sizeof bytes) give_up("BN_bn2binpad");
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

SigningKey::SigningKey() : pair_(std::make_unique<Pair>()) {
    pair_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (pair_->key == nullptr) give_up("EVP_PKEY_Q_keygen");
}

SigningKey::~SigningKey() { EVP_PKEY_free(pair_->key); }

std::string SigningKey::public_key_hex() const {
    unsigned char point[65];
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(pair_->key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point, &length) != 1 ||
        length != sizeof point) {
        give_up("EVP_PKEY_get_octet_string_param");
    }
    return to_hex(std::string_view(reinterpret_cast<const char*>(point), length));
}

std::string SigningKey::sign_hex(std::string_view message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned char der[80];
    std::size_t length = sizeof der;
    if (context == nullptr || EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, pair_->key) != 1 ||
        EVP_DigestSign(context, der, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        give_up("EVP_DigestSign");
    }
    EVP_MD_CTX_free(context);
    const unsigned char* cursor = der;
    ECDSA_SIG* signature = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(length));
    if (signature == nullptr) give_up("d2i_ECDSA_SIG");
    const std::string raw = big_endian_32(ECDSA_SIG_get0_r(signature)) + big_endian_32(ECDSA_SIG_get0_s(signature));
    ECDSA_SIG_free(signature);
    return to_hex(raw);
}

}  // namespace vantorel::test
