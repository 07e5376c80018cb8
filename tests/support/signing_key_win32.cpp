#include "support/signing_key.h"

#include <windows.h>

#include <bcrypt.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/ascii.h"

namespace vantorel::test {

struct SigningKey::Pair {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
};

namespace {

void check(NTSTATUS status, const char* what) {
    if (BCRYPT_SUCCESS(status)) return;
    std::fprintf(stderr, "test signing key: %s failed with 0x%08lx\n", what, static_cast<unsigned long>(status));
    std::abort();
}

std::string sha256(std::string_view message) {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    UCHAR digest[32];
    check(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0), "SHA-256 provider");
    check(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0), "BCryptCreateHash");
    check(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                         static_cast<ULONG>(message.size()), 0),
          "BCryptHashData");
    check(BCryptFinishHash(hash, digest, sizeof digest, 0), "BCryptFinishHash");
    BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

}  // namespace

SigningKey::SigningKey() : pair_(std::make_unique<Pair>()) {
    check(BCryptOpenAlgorithmProvider(&pair_->algorithm, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0), "ECDSA provider");
    check(BCryptGenerateKeyPair(pair_->algorithm, &pair_->key, 256, 0), "BCryptGenerateKeyPair");
    check(BCryptFinalizeKeyPair(pair_->key, 0), "BCryptFinalizeKeyPair");
}

SigningKey::~SigningKey() {
    BCryptDestroyKey(pair_->key);
    BCryptCloseAlgorithmProvider(pair_->algorithm, 0);
}

std::string SigningKey::public_key_hex() const {
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + 64);
    ULONG length = 0;
    check(BCryptExportKey(pair_->key, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob.data(), static_cast<ULONG>(blob.size()),
                          &length, 0),
          "BCryptExportKey");
    // The blob's header, then X and Y: the point is 0x04, X, Y.
    const std::string point = std::string(1, '\x04') +
                              std::string(reinterpret_cast<const char*>(blob.data()) + sizeof(BCRYPT_ECCKEY_BLOB), 64);
    return to_hex(point);
}

std::string SigningKey::sign_hex(std::string_view message) const {
    std::string digest = sha256(message);
    UCHAR signature[64];
    ULONG length = 0;
    check(BCryptSignHash(pair_->key, nullptr, reinterpret_cast<PUCHAR>(digest.data()), static_cast<ULONG>(digest.size()),
                         signature, sizeof signature, &length, 0),
          "BCryptSignHash");
    return to_hex(std::string_view(reinterpret_cast<const char*>(signature), length));
}

}  // namespace vantorel::test
