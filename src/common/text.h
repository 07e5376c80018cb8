#pragma once

// Small text helpers for UTF-8 strings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// Removes Unicode white space (including U+3000, the ideographic space) from
// both ends. Bytes that are not valid UTF-8 are never trimmed.
std::string_view trim_unicode_whitespace(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The code point the bytes start with, and its length in bytes. None for an
// invalid sequence (overlong, surrogate, above U+10FFFF, cut short or a stray
// byte); length is then that of the longest start of a well-formed sequence,
// at least 1, which counts as one invalid unit. Empty bytes give none with
// length 0.
std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& length);

// The code point at index (which must lie inside the text), moving index past
// it; U+FFFD for an invalid unit.
char32_t next_code_point(std::string_view text, std::size_t& index);

// The code points of the text, each invalid unit counted as one.
std::size_t count_code_points(std::string_view text);

// The pieces between runs of Unicode white space (none for blank text).
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string replace_invalid_utf8(std::string_view bytes);

enum class ControlCharacters : std::uint8_t {
    ascii,         // below U+0020, and DEL
    ascii_and_c1,  // also U+0080..U+009F, the C1 controls
};

// Whether the text holds a control character of the set: one that would end
// a line or cut a command line short. C1 controls are looked for only where
// the text is UTF-8 (as C2 80..C2 9F).
bool has_control_character(std::string_view text, ControlCharacters set);
// The text with each control character of the set replaced.
std::string replace_control_characters(std::string_view text, ControlCharacters set, std::string_view replacement);

// Text from elsewhere made fit for a one-line display: invalid UTF-8 becomes
// U+FFFD, each run of control characters (line breaks included) becomes one
// space, white space is trimmed from both ends, and past max_characters code
// points the text is cut at a code point and ends with "…" (counted in the
// limit). Reads no further into the text than it needs.
std::string one_line_excerpt(std::string_view text, std::size_t max_characters);

// ASCII-only case-insensitive equality.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

}  // namespace vantorel
