#pragma once

#include <string_view>

namespace vantorel::protocol {

// Whether a version text is newer than another. Each becomes a list of
// numbers: white space trimmed, leading "v"s removed, split at ".", each
// piece read by its leading digits (none, or too many for 64 bits, is 0);
// the lists compare position by position, a missing position being 0.
bool is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace vantorel::protocol
