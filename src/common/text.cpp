#include "common/text.h"

#include <algorithm>
#include <cstdint>

#include "common/ascii.h"

namespace vantorel {
namespace {

constexpr char32_t invalid = 0xFFFFFFFF;

// Decodes one code point at the start of bytes and gives its length. For an
// invalid sequence it gives `invalid` and the length of the longest start of
// a well-formed sequence (at least 1), which is replaced as one unit.
char32_t decode_one(std::string_view bytes, std::size_t& length) {
    const auto byte = [&](std::size_t index) { return static_cast<unsigned char>(bytes[index]); };
    const unsigned char lead = byte(0);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t count = 0;
    char32_t value = 0;
    unsigned char low = 0x80;  // the range the second byte must lie in
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        count = 2, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        count = 3, value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        count = 4, value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return invalid;
    }
    for (std::size_t index = 1; index < count; ++index) {
        if (index >= bytes.size()) return invalid;
        const unsigned char next = byte(index);
        const bool fits = index == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
        if (!fits) return invalid;
        value = (value << 6) | (next & 0x3F);
        length = index + 1;
    }
    length = count;
    return value;
}

// The Unicode White_Space property.
bool is_unicode_whitespace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The start of the code point that ends at `end` (exclusive), if valid.
std::size_t previous_start(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    return start;
}

// Characters that would break a line or be drawn as nothing: C0, DEL, C1,
// and the Unicode line and paragraph separators.
bool breaks_line(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029; }

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        const char32_t c = decode_one(text.substr(begin), length);
        if (c == invalid || !is_unicode_whitespace(c)) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t start = previous_start(text, end);
        std::size_t length = 0;
        const char32_t c = decode_one(text.substr(start, end - start), length);
        if (c == invalid || start + length != end || !is_unicode_whitespace(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::size_t count_code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t index = 0; index < text.size(); ++count) (void)next_code_point(text, index);
    return count;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t index = 0;
    while (index < bytes.size()) {
        std::size_t length = 0;
        if (decode_one(bytes.substr(index), length) == invalid) return false;
        index += length;
    }
    return true;
}

std::optional<char32_t> decode_utf8(std::string_view bytes, std::size_t& length) {
    length = 0;
    if (bytes.empty()) return std::nullopt;
    const char32_t c = decode_one(bytes, length);
    if (c == invalid) return std::nullopt;
    return c;
}

char32_t next_code_point(std::string_view text, std::size_t& index) {
    std::size_t length = 0;
    const char32_t c = decode_one(text.substr(index), length);
    index += length;
    return c == invalid ? U'\uFFFD' : c;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t index = 0;
    std::size_t piece_start = std::string_view::npos;
    while (index < text.size()) {
        std::size_t length = 0;
        const char32_t c = decode_one(text.substr(index), length);
        const bool space = c != invalid && is_unicode_whitespace(c);
        if (space && piece_start != std::string_view::npos) {
            pieces.push_back(text.substr(piece_start, index - piece_start));
            piece_start = std::string_view::npos;
        } else if (!space && piece_start == std::string_view::npos) {
            piece_start = index;
        }
        index += length;
    }
    if (piece_start != std::string_view::npos) pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::string replace_invalid_utf8(std::string_view bytes) {
    std::string result;
    result.reserve(bytes.size());
    std::size_t index = 0;
    while (index < bytes.size()) {
        std::size_t length = 0;
        if (decode_one(bytes.substr(index), length) == invalid) {
            result += "\xEF\xBF\xBD";
        } else {
            result.append(bytes.substr(index, length));
        }
        index += length;
    }
    return result;
}

std::string one_line_excerpt(std::string_view text, std::size_t max_characters) {
    if (max_characters == 0) return {};
    std::string line;
    std::vector<std::size_t> starts;  // where each code point of line begins
    bool pending_space = false;
    std::size_t index = 0;
    const auto add = [&](std::string_view bytes) {
        starts.push_back(line.size());
        line.append(bytes);
    };
    while (index < text.size() && starts.size() <= max_characters) {
        const std::size_t begin = index;
        const char32_t c = next_code_point(text, index);
        if (breaks_line(c)) {
            pending_space = true;
            continue;
        }
        if (line.empty() && is_unicode_whitespace(c)) continue;
        if (pending_space && !line.empty()) {
            add(" ");
            if (starts.size() > max_characters) break;
        }
        pending_space = false;
        // An invalid unit comes back as U+FFFD: write that, never the bytes.
        add(c == U'\uFFFD' ? std::string_view("\xEF\xBF\xBD") : text.substr(begin, index - begin));
    }
    const bool cut = starts.size() > max_characters;
    if (cut) line.resize(starts[max_characters - 1]);
    // The start holds no white space by now: this trims the end only.
    line.resize(trim_unicode_whitespace(line).size());
    if (cut) line += "…";
    return line;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t index = 0; index < a.size(); ++index) {
        if (to_ascii_lower(a[index]) != to_ascii_lower(b[index])) return false;
    }
    return true;
}

namespace {

// The length of the control character at the index (0 when there is none).
std::size_t control_character_at(std::string_view text, std::size_t index, ControlCharacters set) {
    const auto byte = static_cast<unsigned char>(text[index]);
    if (byte < 0x20 || byte == 0x7F) return 1;
    if (set == ControlCharacters::ascii_and_c1 && byte == 0xC2 && index + 1 < text.size()) {
        const auto next = static_cast<unsigned char>(text[index + 1]);
        if (next >= 0x80 && next <= 0x9F) return 2;
    }
    return 0;
}

}  // namespace

bool has_control_character(std::string_view text, ControlCharacters set) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (control_character_at(text, index, set) != 0) return true;
    }
    return false;
}

std::string replace_control_characters(std::string_view text, ControlCharacters set, std::string_view replacement) {
    std::string result;
    result.reserve(text.size());
    std::size_t index = 0;
    while (index < text.size()) {
        const std::size_t length = control_character_at(text, index, set);
        if (length == 0) {
            result += text[index++];
        } else {
            result.append(replacement);
            index += length;
        }
    }
    return result;
}

}  // namespace vantorel
