#include "platform/keyed_hash.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

namespace vantorel::platform {
namespace {

PUCHAR bytes(std::string_view text) { return reinterpret_cast<PUCHAR>(const_cast<char*>(text.data())); }

class HmacProvider {
public:
    HmacProvider() {
        if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                        BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
            handle_ = nullptr;
        }
    }
    HmacProvider(const HmacProvider&) = delete;
    HmacProvider& operator=(const HmacProvider&) = delete;
    ~HmacProvider() {
        if (handle_ != nullptr) BCryptCloseAlgorithmProvider(handle_, 0);
    }
    BCRYPT_ALG_HANDLE get() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

Result<std::string> hmac_sha256(std::string_view key, std::string_view message) {
    const HmacProvider provider;
    if (provider.get() == nullptr) return fail("HMAC is not available");
    // CNG takes 32-bit sizes; a key this long is never a real one.
    if (key.size() > 0x40000000) return fail("HMAC key too long");
    static UCHAR no_key = 0;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(BCryptCreateHash(provider.get(), &hash, nullptr, 0, key.empty() ? &no_key : bytes(key),
                                         static_cast<ULONG>(key.size()), 0))) {
        return fail("HMAC failed");
    }
    bool ok = true;
    for (std::size_t done = 0; ok && done < message.size();) {
        const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(message.size() - done, 0x40000000));
        ok = BCRYPT_SUCCESS(BCryptHashData(hash, bytes(message.substr(done)), piece, 0));
        done += piece;
    }
    std::string digest(hmac_sha256_size, '\0');
    ok = ok && BCRYPT_SUCCESS(BCryptFinishHash(hash, reinterpret_cast<PUCHAR>(digest.data()),
                                               static_cast<ULONG>(digest.size()), 0));
    BCryptDestroyHash(hash);
    if (!ok) return fail("HMAC failed");
    return digest;
}

}  // namespace vantorel::platform
