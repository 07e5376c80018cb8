/*
 * Checks the UTF-8 decoder and the text helpers: control character detection, one-line excerpts
 * and case-insensitive comparison. Two local functions serve as tools: one turns bytes into code
 * points through the decoder under test, the other turns a code point into bytes without it, so
 * that each direction can check the other. Tables fix single answers, while the broader tests feed
 * in large sets of byte strings and check rules that must hold for all of them.
 */
#include "common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/malformed_utf8.h"

namespace vantorel {
namespace {

std::u32string code_points_of(std::string_view text) {
    std::u32string decoded;
    // next_code_point moves the index past what it read. The loop ends only because that is at
    // least one byte even for malformed input, which the exhaustive test below checks.
    std::size_t index = 0;
    while (index < text.size()) decoded += next_code_point(text, index);
    return decoded;
}

// The shortest encoding of a scalar value, written out independently of the
// decoder under test.
std::string utf8_of(char32_t c) {
    std::string bytes;
    // Each further byte carries six bits. U+4E2D takes the three-byte branch: 0x4E2D >> 12 is 4,
    // giving E4; the middle six bits are 0x38, giving B8; the low six are 0x2D, giving AD.
    // Surrogates and values beyond U+10FFFF are not refused here, so callers check for them first.
    if (c < 0x80) {
        bytes += static_cast<char>(c);
    } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (c >> 18));
        bytes += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
    }
    return bytes;
}

TEST(DecodeUtf8, WellFormedText) {
    // The last character is a genuine U+FFFD, which must decode as itself although the decoder
    // also uses it to stand for malformed bytes.
    const std::u32string expected = U"a\u00E9\u4E2D\u6587\U0001F600\u3000\U0010FFFF\uFFFD";
    std::string text;
    for (const char32_t c : expected) text += utf8_of(c);
    EXPECT_EQ(code_points_of(text), expected);
    EXPECT_EQ(code_points_of(std::string(1, '\0')), std::u32string(1, U'\0'));
}

TEST(DecodeUtf8, MalformedUnitsBecomeReplacementCharacters) {
    for (const test::MalformedUtf8& c : test::malformed_utf8()) {
        EXPECT_EQ(code_points_of(c.bytes), c.code_points) << c.what;
        EXPECT_FALSE(is_valid_utf8(c.bytes)) << c.what;
    }
}

TEST(DecodeUtf8, GivesTheLengthOfWhatItRead) {
    struct Case {
        std::string bytes;
        std::optional<char32_t> code_point;
        std::size_t length;
    };
    // On failure the length covers the bytes that could still have begun a character. F0 9F 98 is
    // a cut-off one, so it counts 3; after ED no valid sequence continues with A0, so only 1 byte
    // is consumed. In the third row the stray E6 is left for the next call.
    const Case cases[] = {
        {"", std::nullopt, 0},
        {"A\xFF", U'A', 1},
        {"\xE4\xB8\xAD\xE6", U'\u4E2D', 3},
        {"\xF0\x9F\x98", std::nullopt, 3},
        {"\xE4\xB8", std::nullopt, 2},
        {"\xED\xA0\x80", std::nullopt, 1},
        {"\xC0\xAF", std::nullopt, 1},
    };
    for (const Case& c : cases) {
        // Starts at a value no row expects, so a decoder that leaves the length unset is caught,
        // also for empty input.
        std::size_t length = 99;
        EXPECT_EQ(decode_utf8(c.bytes, length), c.code_point) << testing::PrintToString(c.bytes);
        EXPECT_EQ(length, c.length) << testing::PrintToString(c.bytes);
    }
}

// Every sequence of up to three bytes, and four-byte ones around the edges of
// each range: whatever is read is either U+FFFD or a scalar value whose
// shortest encoding is exactly the bytes read.
TEST(DecodeUtf8, NeverYieldsAnythingButScalarValuesWrittenTheShortestWay) {
    // What is wrong with reading the bytes, or nothing.
    const auto problem = [](const std::string& bytes) -> std::string {
        std::size_t index = 0;
        const char32_t c = next_code_point(bytes, index);
        // Must come first, since the later checks rely on the index marking a real prefix of the
        // bytes.
        if (index < 1 || index > bytes.size()) return "read " + std::to_string(index) + " bytes";
        // U+FFFD is the right answer for malformed bytes. When the bytes are EF BF BD the
        // character was really written, so it goes on to the shortest-form check.
        if (c == U'\uFFFD' && bytes.substr(0, index) != "\xEF\xBF\xBD") return {};
        if (c >= 0xD800 && c <= 0xDFFF) return "a surrogate";
        if (c > 0x10FFFF) return "beyond U+10FFFF";
        if (utf8_of(c) != bytes.substr(0, index)) return "not the shortest form of " + std::to_string(c);
        return {};
    };
    std::string first_problem;
    const auto check = [&](const std::string& bytes) {
        // Only the first problem is kept, which gives one readable failure instead of possibly
        // millions.
        if (!first_problem.empty()) return;
        const std::string found = problem(bytes);
        if (!found.empty()) first_problem = testing::PrintToString(bytes) + ": " + found;
    };
    std::string bytes(3, '\0');
    for (int first = 0; first < 256; ++first) {
        bytes[0] = static_cast<char>(first);
        // The prefixes are checked on their own as well, so every one- and two-byte string also
        // ends the input there. With the full triples that makes 256 + 65536 + 16777216 strings.
        check(bytes.substr(0, 1));
        for (int second = 0; second < 256; ++second) {
            bytes[1] = static_cast<char>(second);
            check(bytes.substr(0, 2));
            for (int third = 0; third < 256; ++third) {
                bytes[2] = static_cast<char>(third);
                check(bytes);
            }
        }
    }
    // All four-byte strings would be too many, so the last two bytes take only values around the
    // range limits, such as 7F/80 and BF/C0 for a continuation byte. The second byte runs through
    // all 256 values because its allowed range depends on the lead: 90 to BF after F0, 80 to 8F
    // after F4. That makes 16 * 256 * 121 = 495616 strings.
    const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (int lead = 0xF0; lead <= 0xFF; ++lead) {
        for (int second = 0; second < 256; ++second) {
            for (const unsigned char third : edges) {
                for (const unsigned char fourth : edges) {
                    check(std::string{static_cast<char>(lead), static_cast<char>(second), static_cast<char>(third),
                                      static_cast<char>(fourth)});
                }
            }
        }
    }
    EXPECT_EQ(first_problem, "");
}

TEST(ControlCharacters, AsciiAloneOrWithTheC1Controls) {
    struct Case {
        std::string text;
        bool ascii;
        bool with_c1;
    };
    // The C1 controls U+0080 to U+009F are written C2 80 to C2 9F, so neither byte decides alone:
    // C2 A0 lies just past the range, and a lone C2 is malformed but no control.
    const Case cases[] = {
        {"", false, false},
        {"plain text 中文 ～", false, false},
        {"line\nbreak", true, true},
        {"tab\t", true, true},
        {std::string("nul\0", 4), true, true},
        {"\x1F", true, true},
        {"del\x7F", true, true},
        {"next line \xC2\x85", false, true},
        {"\xC2\x80", false, true},
        {"\xC2\x9F", false, true},
        {"no-break space \xC2\xA0", false, false},
        {"\xC3\x85", false, false},      // Å: 85 as a continuation of another lead
        {"\xE2\x80\xA8", false, false},  // U+2028 is a separator, not a control
        {"\xC2", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(has_control_character(c.text, ControlCharacters::ascii), c.ascii) << testing::PrintToString(c.text);
        EXPECT_EQ(has_control_character(c.text, ControlCharacters::ascii_and_c1), c.with_c1)
            << testing::PrintToString(c.text);
    }
}

TEST(OneLineExcerpt, LineBreaksBecomeSpacesAndLongTextIsCutAtACodePoint) {
    struct Case {
        std::string text;
        // Counted in code points, with the ellipsis included: 300 characters at a limit of 200
        // leave 199 and "…".
        std::size_t limit;
        std::string excerpt;
    };
    const std::string chinese_300 = [] {
        std::string text;
        for (int i = 0; i < 300; ++i) text += "房";
        return text;
    }();
    std::string chinese_199_and_ellipsis;
    for (int i = 0; i < 199; ++i) chinese_199_and_ellipsis += "房";
    chinese_199_and_ellipsis += "…";
    // Whitespace and control characters shrink to one space between words and to nothing at the
    // ends. "abc\n\ndef" becomes "abc def", too long for 5; the four characters kept are "abc ",
    // and the trailing space is dropped before the ellipsis. A limit of 0 leaves no room even for
    // that. Some literals are split because a hex escape would swallow a following "c" or "d".
    const Case cases[] = {
        {"房间已满", 200, "房间已满"},
        {"", 200, ""},
        {"  \r\n<html>\r\n<body>Bad Gateway</body>\r\n</html>\r\n", 200, "<html> <body>Bad Gateway</body> </html>"},
        {"a\tb\x01\x7F\xC2\x85"
         "c\xE2\x80\xA8"
         "d",
         200, "a b c d"},
        {"\xFF\xFEok\xE4\xB8", 200, "\uFFFD\uFFFDok\uFFFD"},
        {chinese_300, 200, chinese_199_and_ellipsis},
        {"abcde", 5, "abcde"},
        {"abcdef", 5, "abcd…"},
        {"abc\n\ndef", 5, "abc…"},  // no space left before the ellipsis
        {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 2, "\xF0\x9F\x98\x80…"},
        {"abc", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(one_line_excerpt(c.text, c.limit), c.excerpt) << testing::PrintToString(c.text);
    }
}

TEST(OneLineExcerpt, IsAlwaysOneLineOfValidTextWithinTheLimit) {
    std::vector<std::string> texts = {std::string(100000, '\n'), std::string(5000, 'x') + "\n" + "y"};
    // The malformed bytes stand at both ends, so the cut and the trimming meet them too.
    for (const test::MalformedUtf8& c : test::malformed_utf8()) texts.push_back(c.bytes + "中\r\n" + c.bytes);
    std::string every_byte;
    for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    texts.push_back(every_byte);
    texts.push_back(every_byte + every_byte + every_byte);
    for (const std::string& text : texts) {
        // A limit of 1 leaves room for nothing but the ellipsis once a text is cut.
        for (const std::size_t limit : {1u, 7u, 200u}) {
            const std::string excerpt = one_line_excerpt(text, limit);
            EXPECT_TRUE(is_valid_utf8(excerpt)) << testing::PrintToString(text);
            EXPECT_FALSE(has_control_character(excerpt, ControlCharacters::ascii_and_c1))
                << testing::PrintToString(text);
            EXPECT_LE(code_points_of(excerpt).size(), limit) << testing::PrintToString(text);
            // Trimming again must change nothing, so no whitespace is left at either end, not even
            // where the text was cut.
            EXPECT_EQ(excerpt, trim_unicode_whitespace(excerpt)) << testing::PrintToString(text);
        }
    }
}

TEST(EqualsIgnoringAsciiCase, OnlyAsciiLettersFold) {
    EXPECT_TRUE(equals_ignoring_ascii_case("Location", "LOCATION"));
    EXPECT_TRUE(equals_ignoring_ascii_case("", ""));
    EXPECT_FALSE(equals_ignoring_ascii_case("location", "locations"));
    EXPECT_FALSE(equals_ignoring_ascii_case("[", "{"));                // 0x5B and 0x7B differ by the case bit
    // The last bytes, 85 and A5, differ by just 0x20, so folding that bit in every byte would
    // wrongly call these equal.
    EXPECT_FALSE(equals_ignoring_ascii_case("\xC3\x85", "\xC3\xA5"));  // Å and å
}

}  // namespace
}  // namespace vantorel
