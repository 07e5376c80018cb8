#pragma once

// A room's password as the lobby keeps it: a salted PBKDF2-HMAC-SHA-256
// hash (OpenSSL's PKCS5_PBKDF2_HMAC), never the text. Hashing costs tens of
// milliseconds by design: callers run it outside the store's lock, and only
// after the limits on tries and on requests have let the request through.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"

namespace vantorel::server {

inline constexpr std::uint32_t password_rounds = 100'000;
inline constexpr std::size_t password_salt_bytes = 16;
inline constexpr std::size_t password_hash_bytes = 32;

struct PasswordHash {
    // Raw bytes: 16 random bytes of salt, 32 bytes of hash.
    std::string salt;
    std::string hash;
    std::uint32_t rounds = password_rounds;

    bool operator==(const PasswordHash&) const = default;
};

// Why a password text cannot be a room's: empty, past 32 code points, not
// UTF-8, or holding control or invisible format characters. None: it can.
// The text never appears in the refusal.
std::optional<std::string> password_text_refusal(std::string_view text);

// The text's hash under a fresh random salt; a failure only when OpenSSL
// has no randomness to give or cannot hash.
Result<PasswordHash> hash_password(std::string_view text, std::uint32_t rounds = password_rounds);

// Whether the text is the one the hash was made from, compared in constant
// time (CRYPTO_memcmp). The text is taken in Unicode's composed form (NFC)
// both here and when hashed, so that an input method's other spelling of
// the same characters is the same password.
bool password_matches(std::string_view text, const PasswordHash& stored);

// How many hashes may run at once, on the server's threads: a request past
// them is refused at once rather than kept waiting behind them.
// Thread-safe.
class HashingSlots {
public:
    // 0: half the processor's threads, at least 2.
    explicit HashingSlots(unsigned most = 0);
    HashingSlots(const HashingSlots&) = delete;
    HashingSlots& operator=(const HashingSlots&) = delete;

    // Held while one hash runs.
    class Slot {
    public:
        explicit Slot(std::atomic<unsigned>& busy) : busy_(&busy) {}
        Slot(Slot&& other) noexcept : busy_(std::exchange(other.busy_, nullptr)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot() {
            if (busy_ != nullptr) busy_->fetch_sub(1);
        }

    private:
        std::atomic<unsigned>* busy_;
    };
    // None when every slot is taken.
    std::optional<Slot> take();

private:
    const unsigned most_;
    std::atomic<unsigned> busy_{0};
};

}  // namespace vantorel::server
