/*
 * Turns a room's password into a salted hash, tests later tries against it and caps how many
 * hashes run at once. Making and testing both go through derive, which normalises the text first,
 * so equal text, salt and rounds give equal bytes. Neither of them checks the text's form or takes
 * a slot: the caller runs password_text_refusal and holds a slot from HashingSlots::take around
 * the hash.
 */
#include "server/room_password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <thread>

#include "common/text.h"
#include "protocol/request_bodies.h"
#include "server/player_names.h"
#include "server/room_rules.h"

namespace vantorel::server {
namespace {

// NFC (RFC 8265's OpaqueString profile normalises so): the same characters
// typed through different input methods give the same bytes. Text ICU
// refuses is hashed as it is.
std::string composed(std::string_view utf8) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || nfc == nullptr) return std::string(utf8);
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    const icu::UnicodeString normal = nfc->normalize(text, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string result;
    normal.toUTF8String(result);
    return result;
}

std::optional<std::string> derive(std::string_view text, std::string_view salt, std::uint32_t rounds) {
    // OpenSSL takes the rounds as an int, so a count past INT_MAX would not survive the cast
    // below.
    if (rounds == 0 || rounds > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
    const std::string normal = composed(text);
    std::string hash(password_hash_bytes, '\0');
    const int done = PKCS5_PBKDF2_HMAC(normal.data(), static_cast<int>(normal.size()),
                                       reinterpret_cast<const unsigned char*>(salt.data()),
                                       static_cast<int>(salt.size()), static_cast<int>(rounds), EVP_sha256(),
                                       static_cast<int>(hash.size()), reinterpret_cast<unsigned char*>(hash.data()));
    // Wiped before the result is examined, so a failed derivation clears this copy too.
    OPENSSL_cleanse(const_cast<char*>(normal.data()), normal.size());
    if (done != 1) return std::nullopt;
    return hash;
}

}  // namespace

std::optional<std::string> password_text_refusal(std::string_view text) {
    const std::string limit = std::to_string(protocol::room_password_limit);
    if (!is_valid_utf8(text)) return "房间密码不是有效的 UTF-8 文本";
    // The limit counts code points, not bytes: ten Chinese characters of three bytes each count as
    // 10, not 30.
    if (text.empty() || count_code_points(text) > protocol::room_password_limit) {
        return "房间密码须为 1 到 " + limit + " 个字符";
    }
    if (has_control_character(text, ControlCharacters::ascii_and_c1)) return "房间密码含有控制字符";
    if (has_format_character(text)) return "房间密码含有不可见的格式字符";
    return std::nullopt;
}

Result<PasswordHash> hash_password(std::string_view text, std::uint32_t rounds) {
    PasswordHash stored;
    // Kept beside the hash because password_matches derives with the stored count, so hashes made
    // with different rounds can still be checked.
    stored.rounds = rounds;
    stored.salt.assign(password_salt_bytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(stored.salt.data()), static_cast<int>(stored.salt.size())) != 1) {
        return fail("no random salt for the room's password");
    }
    std::optional<std::string> hash = derive(text, stored.salt, rounds);
    if (!hash) return fail("the room's password could not be hashed");
    stored.hash = std::move(*hash);
    return stored;
}

bool password_matches(std::string_view text, const PasswordHash& stored) {
    // CRYPTO_memcmp reads password_hash_bytes from both sides, so a shorter stored hash would be
    // read past its end.
    if (stored.hash.size() != password_hash_bytes) return false;
    const std::optional<std::string> hash = derive(text, stored.salt, stored.rounds);
    return hash && CRYPTO_memcmp(hash->data(), stored.hash.data(), password_hash_bytes) == 0;
}

// With 0 given, 12 threads allow 6 hashes; 2 threads, or an unknown count reported as 0, allow 2.
HashingSlots::HashingSlots(unsigned most)
    : most_(most != 0 ? most : std::max(2u, std::thread::hardware_concurrency() / 2)) {}

std::optional<HashingSlots::Slot> HashingSlots::take() {
    unsigned busy = busy_.load();
    do {
        if (busy >= most_) return std::nullopt;
    } while (!busy_.compare_exchange_weak(busy, busy + 1));
    // A failed exchange reloads busy, so the limit is tested again: at 3 of 4, two callers racing
    // end with one slot and one refusal. The Slot points at busy_ and lowers it when destroyed, so
    // this object must outlive its slots.
    return Slot(busy_);
}

}  // namespace vantorel::server
