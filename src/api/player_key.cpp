#include "api/player_key.h"

#include <optional>

#include "common/ascii.h"
#include "platform/keyed_hash.h"
#include "platform/random.h"

namespace vantorel::api {
namespace {

constexpr std::size_t player_key_bytes = 32;

}  // namespace

Result<std::string> make_player_key() {
    Result<std::string> bytes = platform::random_bytes(player_key_bytes);
    if (!bytes) return fail("无法生成玩家身份密钥: " + bytes.error());
    return to_hex(*bytes);
}

bool is_player_key(std::string_view text) { return is_sha256_hex(text, HexCase::lower); }

std::string derive_server_key(std::string_view player_key, std::string_view normalized_address) {
    if (!is_player_key(player_key)) return {};
    const std::optional<std::string> key = decode_hex(player_key);
    if (!key) return {};
    const Result<std::string> derived = platform::hmac_sha256(*key, normalized_address);
    // Without a derived key the request goes without one: never the player key itself.
    if (!derived) return {};
    return to_hex(*derived);
}

}  // namespace vantorel::api
