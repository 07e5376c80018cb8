/*
 * Compares a request's path with a route's pattern one segment at a time and collects the ids on
 * the way. match_route splits both strings at "/" while the path is still raw and decodes just the
 * id segments, so an escaped slash cannot change how many segments there are.
 */
#include "server/route_paths.h"

namespace vantorel::server {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> decode_path_segment(std::string_view segment) {
    std::string decoded;
    decoded.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            decoded += segment[i];
            continue;
        }
        // Both digits must lie inside the segment: "%4" has i + 2 == size 2 and is refused, while
        // "%41" passes and gives 4 * 16 + 1 = 65, "A".
        if (i + 2 >= segment.size()) return std::nullopt;
        const int high = hex_value(segment[i + 1]);
        const int low = hex_value(segment[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

Match match_route(std::string_view pattern, std::string_view path, PathIds& ids) {
    while (true) {
        const std::size_t pattern_end = pattern.find('/');
        const std::size_t path_end = path.find('/');
        const std::string_view want = pattern.substr(0, pattern_end);
        const std::string_view have = path.substr(0, path_end);
        if (want == "{room}" || want == "{map}") {
            if (have.empty()) return Match::other_path;
            std::optional<std::string> decoded = decode_path_segment(have);
            if (!decoded) {
                // Only a broken id on an otherwise matching path counts.
                PathIds rest;
                // The remaining segments are matched into a scratch PathIds, so this look ahead
                // writes nothing to the caller's ids.
                const bool rest_matches =
                    (pattern_end == std::string_view::npos) == (path_end == std::string_view::npos) &&
                    (pattern_end == std::string_view::npos ||
                     match_route(pattern.substr(pattern_end + 1), path.substr(path_end + 1), rest) == Match::matched);
                return rest_matches ? Match::broken_id : Match::other_path;
            }
            (want == "{room}" ? ids.room : ids.map) = std::move(*decoded);
        } else if (want != have) {
            return Match::other_path;
        }
        if (pattern_end == std::string_view::npos || path_end == std::string_view::npos) {
            // At least one side is at its last segment here, so the ends are equal just when both
            // are npos: "/a" against "/a/b" is another path.
            return pattern_end == path_end ? Match::matched : Match::other_path;
        }
        pattern.remove_prefix(pattern_end + 1);
        path.remove_prefix(path_end + 1);
    }
}

}  // namespace vantorel::server
