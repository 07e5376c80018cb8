/*
 * Supplies the update announcement, either made from the program's own version or loaded from a
 * file. A loaded file is decoded first and then checked field by field; the first check that fails
 * ends the load with a message naming the file.
 */
#include "server/update_manifest.h"

#include "common/ascii.h"
#include "common/client_version.h"
#include "common/text.h"

#include <optional>
#include "platform/files.h"

namespace vantorel::server {

protocol::UpdateResponse no_update() {
    protocol::UpdateResponse update;
    update.version = std::string(client_version);
    return update;
}

Result<protocol::UpdateResponse> load_update_manifest(const std::string& path) {
    const Result<std::string> text = platform::read_file(path);
    if (!text) return fail("update manifest " + path + ": " + text.error());
    Result<protocol::UpdateResponse> update = protocol::decode_update_response(*text);
    if (!update) return fail("update manifest " + path + ": " + update.error());
    // Trimming serves the test alone: the update is returned with its text as decoded.
    if (trim_unicode_whitespace(update->version).empty()) {
        return fail("update manifest " + path + ": version is blank");
    }
    if (trim_unicode_whitespace(update->download_url).empty()) {
        return fail("update manifest " + path + ": download_url is blank");
    }
    if (!is_sha256_hex(update->sha256)) {
        return fail("update manifest " + path + ": sha256 must be 64 hexadecimal digits");
    }
    // Passed on as it is: only clients hold the key that checks it.
    const std::optional<std::string> signature = decode_hex(update->signature);
    // The size counts decoded bytes, two digits each: 126 digits give 63 bytes and are refused. An
    // empty signature passes, so an unsigned manifest loads.
    if (!update->signature.empty() && (!signature || signature->size() != 64)) {
        return fail("update manifest " + path + ": signature must be 128 hexadecimal digits");
    }
    return update;
}

}  // namespace vantorel::server
