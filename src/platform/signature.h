#pragma once

// Checks a digital signature: ECDSA on the NIST P-256 curve over SHA-256,
// done by the system's crypto (OpenSSL on Linux, CNG on Windows).

#include <cstddef>
#include <string_view>

namespace vantorel::platform {

// Bytes of the public key: the uncompressed curve point, 0x04 followed by
// X and Y, 32 bytes each, big-endian.
inline constexpr std::size_t p256_public_key_size = 65;
// Bytes of a signature: r followed by s, 32 bytes each, big-endian.
inline constexpr std::size_t p256_signature_size = 64;

// True only when signature is a valid signature of message by the holder of
// public_key. A key or signature of the wrong size or form, a point off the
// curve, or any failure of the crypto library gives false.
bool verify_p256_signature(std::string_view public_key, std::string_view message, std::string_view signature);

}  // namespace vantorel::platform
