#pragma once

// The built-in map, linked into the client: what its id is made from and
// the file a start on it writes.

#include <string_view>

namespace vantorel::launcher {

// The built-in map, byte for byte.
std::string_view snow_valley_map();

}  // namespace vantorel::launcher
