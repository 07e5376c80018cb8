#pragma once

// JSON encoding of plain records, from the same field tables the decoder
// reads them with (json::record_type<T>()): every field in table order, an
// empty optional record as null, an empty optional text, flag or integer not
// at all, a record list as an array. Non-ASCII text
// is written as itself; strings are escaped only where JSON requires it.

#include <cstdint>
#include <string>

#include "common/json_decoder.h"
#include "common/result.h"

namespace vantorel::json {

enum class Layout : std::uint8_t {
    compact,  // no white space at all
    pretty,   // two-space indentation, one member per line, no final newline
};

// Text that is not UTF-8 is written with U+FFFD in place of each invalid
// sequence: encoding never fails.
std::string encode_target(Target root, Layout layout);
// Text that is not UTF-8 is refused, with the writer's message.
Result<std::string> encode_target_strictly(Target root, Layout layout);

namespace detail {

// The table's bindings give write access because the decoder shares them;
// encoding only ever reads through them, so the record stays unchanged.
template <typename T>
Target read_target(const T& value) {
    return target_for(const_cast<T*>(&value));
}

}  // namespace detail

template <typename T>
std::string encode(const T& value, Layout layout = Layout::compact) {
    return encode_target(detail::read_target(value), layout);
}

template <typename T>
Result<std::string> encode_strictly(const T& value, Layout layout = Layout::compact) {
    return encode_target_strictly(detail::read_target(value), layout);
}

}  // namespace vantorel::json
