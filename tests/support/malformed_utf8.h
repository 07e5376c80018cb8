#pragma once

// Byte sequences that are not UTF-8, each with the code points a strict
// reader gives for it: U+FFFD for every invalid unit, whatever it would have
// meant to a careless reader.

#include <string>
#include <vector>

namespace vantorel::test {

struct MalformedUtf8 {
    const char* what;
    std::string bytes;
    std::u32string code_points;
};

inline const std::vector<MalformedUtf8>& malformed_utf8() {
    static const std::vector<MalformedUtf8> cases = {
        {"overlong slash, two bytes", "\xC0\xAF", U"\uFFFD\uFFFD"},
        {"overlong slash, three bytes", "\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},
        {"overlong NUL, four bytes", "\xF0\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"overlong U+07FF", "\xE0\x9F\xBF", U"\uFFFD\uFFFD\uFFFD"},
        {"high surrogate", "\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},
        {"low surrogate after text", "a\xED\xBF\xBF", U"a\uFFFD\uFFFD\uFFFD"},
        {"surrogate pair, CESU-8", "\xED\xA0\xBD\xED\xB8\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead byte F5", "\xF5\x80\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"lead bytes FE FF", "\xFE\xFF", U"\uFFFD\uFFFD"},
        {"lone continuation bytes", "\x80\xBF", U"\uFFFD\uFFFD"},
        {"two of three bytes", "\xE4\xB8", U"\uFFFD"},
        {"three of four bytes, then text", "\xF0\x9F\x98z", U"\uFFFDz"},
        {"cut short by a new lead", "\xE4\xE4\xB8\xAD", U"\uFFFD\u4E2D"},
        {"lead byte at the very end", "ok\xC3", U"ok\uFFFD"},
    };
    return cases;
}

}  // namespace vantorel::test
