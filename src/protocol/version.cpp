#include "protocol/version.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/ascii.h"
#include "common/text.h"

namespace vantorel::protocol {
namespace {

std::uint64_t leading_number(std::string_view piece) {
    std::size_t digits = 0;
    while (digits < piece.size() && is_ascii_digit(piece[digits])) ++digits;
    return parse_decimal(piece.substr(0, digits)).value_or(0);
}

std::vector<std::uint64_t> version_numbers(std::string_view text) {
    text = trim_unicode_whitespace(text);
    while (text.starts_with('v')) text.remove_prefix(1);
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const std::size_t dot = text.find('.');
        numbers.push_back(leading_number(text.substr(0, dot)));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return numbers;
}

}  // namespace

bool is_newer_version(std::string_view candidate, std::string_view current) {
    const std::vector<std::uint64_t> theirs = version_numbers(candidate);
    const std::vector<std::uint64_t> ours = version_numbers(current);
    const std::size_t length = std::max(theirs.size(), ours.size());
    for (std::size_t index = 0; index < length; ++index) {
        const std::uint64_t a = index < theirs.size() ? theirs[index] : 0;
        const std::uint64_t b = index < ours.size() ? ours[index] : 0;
        if (a != b) return a > b;
    }
    return false;
}

}  // namespace vantorel::protocol
