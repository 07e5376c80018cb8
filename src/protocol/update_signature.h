#pragma once

// Signed update announcements. A release signs the fields the client acts
// on; a client built with the release's public key takes an announcement
// only with a valid signature, so neither the network path nor the lobby
// operator can offer a program of their own.
//
// The signed bytes, in this order, each line ending in one LF (0x0A):
//
//   vantorel-update-signature-v1
//   version=<L>:<the version>
//   download_url=<L>:<the download URL>
//   sha256=<L>:<the SHA-256 text>
//   size_bytes=<L>:<size_bytes in decimal, no leading zeros>
//
// where each value is taken byte for byte as the announcement carries it
// (untrimmed, case kept) and <L> is its length in bytes, in decimal: no value
// can run into the next. The signature is ECDSA P-256 over SHA-256 of those
// bytes, written as 128 hexadecimal digits (r then s, 32 bytes each); the
// public key is the uncompressed curve point as 130 hexadecimal digits.

#include <string>
#include <string_view>

#include "protocol/wire_records.h"
#include "common/result.h"

namespace vantorel::protocol {

inline constexpr std::string_view update_signature_missing_text = "更新信息没有签名，已拒绝此更新";
inline constexpr std::string_view update_signature_invalid_text = "更新信息的签名无效，已拒绝此更新";

std::string update_signed_bytes(const UpdateResponse& update);

// With no public key (a build without one) every announcement passes, as
// before signing existed. With one, the announcement's signature must be
// valid; otherwise the failure is one of the two texts above.
Status check_update_signature(const UpdateResponse& update, std::string_view public_key_hex);

}  // namespace vantorel::protocol
