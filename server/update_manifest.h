#pragma once

// What /api/update announces: the operator's manifest, or the client's own
// version with nothing to download.

#include <string>

#include "protocol/wire_records.h"
#include "common/result.h"

namespace vantorel::server {

// No update on offer: the version every client built from this tree has.
protocol::UpdateResponse no_update();

// Reads an UpdateResponse from the file, decoded as strictly as the client
// decodes it. A manifest announces a download, so it must name one: a
// non-blank download_url and a sha256 of 64 hexadecimal digits. A signature,
// if there is one (tools/release writes it), must be 128 hexadecimal digits.
Result<protocol::UpdateResponse> load_update_manifest(const std::string& path);

}  // namespace vantorel::server
