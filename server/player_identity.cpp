#include "server/player_identity.h"

#include <array>
#include <cstdint>

#include <openssl/evp.h>

namespace vantorel::server {
namespace {

constexpr std::string_view bearer = "Bearer ";
constexpr std::size_t key_bytes = 32;
constexpr std::size_t id_bytes = 16;

int lower_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

Result<std::string> player_id_from(std::optional<std::string_view> authorization) {
    if (!authorization) return std::string();
    std::string_view text = *authorization;
    if (!text.starts_with(bearer) || text.size() != bearer.size() + 2 * key_bytes) return fail(std::string(invalid_key_text));
    text.remove_prefix(bearer.size());
    std::array<unsigned char, key_bytes> key{};
    for (std::size_t index = 0; index < key_bytes; ++index) {
        const int high = lower_hex_value(text[2 * index]);
        const int low = lower_hex_value(text[2 * index + 1]);
        if (high < 0 || low < 0) return fail(std::string(invalid_key_text));
        key[index] = static_cast<unsigned char>(high * 16 + low);
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int digest_size = 0;
    if (EVP_Digest(key.data(), key.size(), digest.data(), &digest_size, EVP_sha256(), nullptr) != 1) {
        return fail(std::string(invalid_key_text));
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string id;
    id.reserve(2 * id_bytes);
    for (std::size_t index = 0; index < id_bytes; ++index) {
        id += digits[digest[index] >> 4];
        id += digits[digest[index] & 0x0f];
    }
    return id;
}

}  // namespace vantorel::server
