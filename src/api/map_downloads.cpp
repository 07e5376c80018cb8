#include "api/map_downloads.h"

#include <algorithm>
#include <string>

#include "api/api_operations.h"
#include "api/http_transport.h"

namespace vantorel::api {
namespace {

// Room for the answer's head beside its body.
constexpr std::size_t head_allowance = 4u * 1024;

ExchangeLimits download_limits(std::size_t max_body) {
    return ExchangeLimits{.connect = connect_timeout,
                          .receive = download_silence_limit,
                          .send = send_timeout,
                          .whole = download_deadline,
                          .answer = max_body + head_allowance};
}

RequestHeaders v2_headers(std::string_view server_key) {
    RequestHeaders headers;
    headers.server_key = std::string(server_key);
    return headers;
}

}  // namespace

Result<protocol::MapsResponse> fetch_map_catalogue(KeptConnection& kept, std::string_view server,
                                                   std::string_view server_key) {
    return decode_answer(fetch_body(kept, server, "GET", "/api/maps", "", v2_headers(server_key), nullptr,
                                    download_limits(catalogue_size_limit)),
                         protocol::decode_maps_response);
}

std::size_t preview_byte_limit(std::uint64_t width, std::uint64_t height) {
    // Four bytes a pixel at most (8-bit RGBA) and a filter byte a row; a
    // stored deflate block of 65,535 bytes adds 5, and the IDAT chunks and
    // the rest of the file add less than a kilobyte.
    constexpr std::uint64_t most_side = 1u << 15;
    if (width == 0 || height == 0 || width > most_side || height > most_side) return preview_size_limit;
    const std::uint64_t raw = height * (1 + 4 * width);
    const std::uint64_t stored = raw + (raw / 65535 + 1) * 5 + 1024;
    return static_cast<std::size_t>(std::min<std::uint64_t>(stored, preview_size_limit));
}

Result<std::string> fetch_map_preview(KeptConnection& kept, std::string_view server, std::string_view server_key,
                                      std::string_view map_id, std::size_t max_bytes) {
    const std::string path = "/api/maps/" + encode_path_segment(map_id) + "/preview.png";
    const std::size_t cap = std::min(max_bytes, preview_size_limit);
    Result<std::string> bytes =
        fetch_body(kept, server, "GET", path, "", v2_headers(server_key), nullptr, download_limits(cap));
    if (bytes && bytes->size() > cap) return fail("地图预览图超过 " + std::to_string(cap) + " 字节的上限");
    return bytes;
}

}  // namespace vantorel::api
