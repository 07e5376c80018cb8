#pragma once

// The player id a v2 request's key gives. A client sends its key for this
// server in "Authorization: Bearer <64 lowercase hex digits>"; the server
// keeps only the first 16 bytes of the SHA-256 of the key's 32 bytes, as
// hex, and never the key itself.

#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vantorel::server {

inline constexpr std::string_view invalid_key_text = "身份密钥无效";

// An empty id for a request without the header; a failure carrying
// invalid_key_text for a header that is not a well-formed key.
Result<std::string> player_id_from(std::optional<std::string_view> authorization);

}  // namespace vantorel::server
