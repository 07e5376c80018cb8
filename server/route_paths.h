#pragma once

// The paths of the lobby's routes: a route's pattern ("/api/rooms/{room}/join",
// "/api/maps/{map}/file") against a request's path.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::server {

// One path segment with its %XX escapes decoded; none for a broken escape.
// A "+" stays a "+": form encoding has no place in a path.
std::optional<std::string> decode_path_segment(std::string_view segment);

// The ids a route's path carries, each decoded: a {room} segment's and a
// {map} segment's.
struct PathIds {
    std::string room;
    std::string map;
};

// Whether a path matches a route's pattern, its ids then in `ids`: another
// path, or a broken id for an id segment that is no escaped text. An id is
// split from the raw path: an escaped "/" stays inside it.
enum class Match { other_path, broken_id, matched };

Match match_route(std::string_view pattern, std::string_view path, PathIds& ids);

}  // namespace vantorel::server
