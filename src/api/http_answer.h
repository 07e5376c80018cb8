#pragma once

// What an HTTP answer means once all its bytes have arrived: the body of a
// success, or the text that tells the player what went wrong.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace vantorel::api {

// The most of any one text from the server (its error text, its status
// line, a redirect target) that goes into a message: one line, this many
// characters.
inline constexpr std::size_t server_text_limit = 200;

// The status code of an answer's head (everything before the first
// CR LF CR LF): the second piece of its first line. None when that is not a
// number.
std::optional<std::uint16_t> status_code_of_head(std::string_view head);

// The value of the first head line named name (ASCII case ignored), without
// the spaces around it; none when no line has that name. The status line is
// never a header.
std::optional<std::string_view> header_value(std::string_view head, std::string_view name);

// Splits the answer at the first CR LF CR LF, reads the status code and
// classifies it: a view of the body for codes below 300, a failure text for
// redirects (with their target) and for 400 and above (with the "error" text
// of a JSON error body, or else the status line). Content-Length and
// Transfer-Encoding are not looked at.
Result<std::string_view> interpret_answer(std::string_view answer);

}  // namespace vantorel::api
