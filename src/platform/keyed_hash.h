#pragma once

// HMAC-SHA-256 (RFC 2104) by the system's crypto: OpenSSL on Linux, CNG on
// Windows.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vantorel::platform {

inline constexpr std::size_t hmac_sha256_size = 32;

// The 32 bytes of HMAC-SHA-256(key, message), or the crypto library's
// failure. A key of any length is taken, as the RFC says.
Result<std::string> hmac_sha256(std::string_view key, std::string_view message);

}  // namespace vantorel::platform
