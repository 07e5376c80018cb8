#pragma once

// What the client fetches of a server's maps (v2, feature "maps"): the
// catalogue and a map's preview. Both run on background tasks of their own,
// never on the API worker, so a slow download holds no click.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/http_transport.h"
#include "common/result.h"
#include "protocol/lobby_v2.h"

namespace vantorel::api {

// A download that waits this long for its next byte ends.
inline constexpr std::chrono::milliseconds download_silence_limit{30000};
// A download ends after this long in all, however its bytes trickle.
inline constexpr std::chrono::milliseconds download_deadline{120000};
// The largest catalogue answer taken (some 2,000 bytes a map).
inline constexpr std::size_t catalogue_size_limit = 1024u * 1024;
// The largest preview taken, whatever its announced size.
inline constexpr std::size_t preview_size_limit = 4u * 1024 * 1024;

// GET /api/maps, with the v2 headers, on the kept connection, decoded
// strictly and bounded (protocol/lobby_v2.h).
Result<protocol::MapsResponse> fetch_map_catalogue(KeptConnection& kept, std::string_view server,
                                                   std::string_view server_key);

// The most bytes a PNG of these dimensions can take: its rows stored
// without compression, with the blocks and chunks around them; never more
// than preview_size_limit.
std::size_t preview_byte_limit(std::uint64_t width, std::uint64_t height);

// GET /api/maps/<id>/preview.png on the kept connection: the PNG's bytes,
// at most max_bytes of body; the download ends after download_silence_limit
// without a byte.
Result<std::string> fetch_map_preview(KeptConnection& kept, std::string_view server, std::string_view server_key,
                                      std::string_view map_id, std::size_t max_bytes);

}  // namespace vantorel::api
