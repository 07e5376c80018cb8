#pragma once

// ASCII-only helpers for protocol text: digits, hex digests, letter case.
// Everything here is constexpr, so build-time values can be checked with
// static_assert.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The text with A..Z turned into a..z; every other byte, UTF-8 included, as it is.
inline std::string to_ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = to_ascii_lower(c);
    return lower;
}

// Whether one "+" may stand before the digits.
enum class LeadingPlus : bool { refused, accepted };

// Decimal digits only (no sign but an accepted "+", no space), within the
// range of T; none for anything else, an empty text or an overflow.
template <std::unsigned_integral T = std::uint64_t>
constexpr std::optional<T> parse_decimal(std::string_view text, LeadingPlus plus = LeadingPlus::refused) {
    if (plus == LeadingPlus::accepted && text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    constexpr T max = std::numeric_limits<T>::max();
    T value = 0;
    for (const char c : text) {
        if (!is_ascii_digit(c)) return std::nullopt;
        const auto digit = static_cast<T>(c - '0');
        if (value > (max - digit) / 10) return std::nullopt;
        value = static_cast<T>(value * 10 + digit);
    }
    return value;
}

// Which letter cases a hexadecimal digest may use.
enum class HexCase : std::uint8_t { lower, any };

// Exactly 64 hexadecimal digits, as a SHA-256 digest is written.
constexpr bool is_sha256_hex(std::string_view digest, HexCase letters = HexCase::any) {
    if (digest.size() != 64) return false;
    for (const char c : digest) {
        const bool lower = c >= 'a' && c <= 'f';
        const bool upper = c >= 'A' && c <= 'F';
        if (!is_ascii_digit(c) && !lower && !(upper && letters == HexCase::any)) return false;
    }
    return true;
}

constexpr std::optional<std::uint8_t> hex_digit_value(char c) {
    if (is_ascii_digit(c)) return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// The bytes written as hexadecimal digits (either case, two per byte, nothing
// else); none for anything else.
inline std::optional<std::string> decode_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::optional<std::uint8_t> high = hex_digit_value(text[i]);
        const std::optional<std::uint8_t> low = hex_digit_value(text[i + 1]);
        if (!high || !low) return std::nullopt;
        bytes += static_cast<char>(*high * 16 + *low);
    }
    return bytes;
}

// Lowercase hexadecimal digits of the bytes, two per byte.
inline std::string to_hex(std::string_view bytes) {
    constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return text;
}

}  // namespace vantorel
