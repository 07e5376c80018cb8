#include "protocol/update_signature.h"

#include <optional>

#include "common/ascii.h"
#include "platform/signature.h"

namespace vantorel::protocol {
namespace {

void append_field(std::string& bytes, std::string_view name, std::string_view value) {
    bytes.append(name).append("=").append(std::to_string(value.size())).append(":").append(value).append("\n");
}

}  // namespace

std::string update_signed_bytes(const UpdateResponse& update) {
    std::string bytes = "vantorel-update-signature-v1\n";
    append_field(bytes, "version", update.version);
    append_field(bytes, "download_url", update.download_url);
    append_field(bytes, "sha256", update.sha256);
    append_field(bytes, "size_bytes", std::to_string(update.size_bytes));
    return bytes;
}

Status check_update_signature(const UpdateResponse& update, std::string_view public_key_hex) {
    if (public_key_hex.empty()) return {};
    if (update.signature.empty()) return fail(std::string(update_signature_missing_text));
    const std::optional<std::string> key = decode_hex(public_key_hex);
    const std::optional<std::string> signature = decode_hex(update.signature);
    if (!key || !signature || !platform::verify_p256_signature(*key, update_signed_bytes(update), *signature)) {
        return fail(std::string(update_signature_invalid_text));
    }
    return {};
}

}  // namespace vantorel::protocol
