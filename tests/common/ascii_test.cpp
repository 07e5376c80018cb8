/*
 * Probes three ASCII helpers with strings that sit right at the edge of what they accept: a
 * decimal parser, a SHA-256 digest check and a lower-casing function. Tables pair an input with
 * its expected answers, and where a helper has a stricter and a looser setting the loop below the
 * table asks both about the same string. The tests share no state, so their order is free. The two
 * static_asserts run while compiling, so a mistake there stops the build instead of failing a
 * test.
 */
#include "common/ascii.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {
namespace {

// Usable where only constant expressions will do.
static_assert(parse_decimal<std::uint16_t>("65535") == 65535);
static_assert(is_sha256_hex("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", HexCase::lower));

TEST(ParseDecimal, DigitsOnlyWithinSixtyFourBits) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> refusing_plus;
        std::optional<std::uint64_t> accepting_plus;
    };
    // 18446744073709551615 is 2^64 - 1, and the row after it is one larger with the same twenty
    // digits, so counting digits cannot replace an overflow check. Leading zeros are harmless
    // ("007" is 7). A single plus counts only when asked for, and a digit must follow it.
    const Case cases[] = {
        {"0", 0, 0},
        {"007", 7, 7},
        {"1048576", 1048576, 1048576},
        {"18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", std::nullopt, std::nullopt},
        {"99999999999999999999", std::nullopt, std::nullopt},
        {"+42", std::nullopt, 42},
        {"+", std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt},
        {"+-1", std::nullopt, std::nullopt},
        {"-1", std::nullopt, std::nullopt},
        {"-0", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {" 1", std::nullopt, std::nullopt},
        {"1 ", std::nullopt, std::nullopt},
        {"1.5", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, std::nullopt},
        {"\xEF\xBC\x91", std::nullopt, std::nullopt},  // a full-width digit one
        {std::string("1\0", 2), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // PrintToString escapes the NUL and the non-ASCII bytes, so a failing row can be told
        // apart in the output.
        EXPECT_EQ(parse_decimal(c.text), c.refusing_plus) << testing::PrintToString(c.text);
        EXPECT_EQ(parse_decimal(c.text, LeadingPlus::accepted), c.accepting_plus) << testing::PrintToString(c.text);
    }
}

TEST(ParseDecimal, NarrowTypesRefuseWhatTheyCannotHold) {
    struct Case {
        std::string text;
        std::optional<std::uint16_t> value;
    };
    // Reducing modulo 65536 would turn "65536" into 0 and "655350" into 65526, both plausible
    // values, so overflow has to end in nullopt. "065535" has six digits and still fits, while
    // "99999" has five and does not.
    const Case cases[] = {
        {"65535", 65535},        {"+65535", 65535},        {"065535", 65535}, {"65536", std::nullopt},
        {"99999", std::nullopt}, {"655350", std::nullopt}, {"+0", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_decimal<std::uint16_t>(c.text, LeadingPlus::accepted), c.value) << c.text;
    }
    EXPECT_EQ(parse_decimal<std::uint8_t>("255"), std::uint8_t{255});
    EXPECT_EQ(parse_decimal<std::uint8_t>("256"), std::nullopt);
}

TEST(IsSha256Hex, SixtyFourHexDigitsInTheCasesAllowed) {
    const std::string lower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    struct Case {
        std::string digest;
        bool any_case;
        bool lower_only;
    };
    // The rows with a space or a newline are still 64 bytes long, so the length alone cannot
    // refuse them. Dropping or adding one digit gives 63 and 65.
    const Case cases[] = {
        {lower, true, true},
        {std::string(64, 'A'), true, false},
        {"0123456789ABCDEF" + lower.substr(16), true, false},
        {std::string(64, 'g'), false, false},
        {std::string(64, 'z'), false, false},
        {lower.substr(1), false, false},
        {lower + "0", false, false},
        {" " + lower.substr(1), false, false},
        {lower.substr(0, 63) + "\n", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_sha256_hex(c.digest), c.any_case) << c.digest;
        EXPECT_EQ(is_sha256_hex(c.digest, HexCase::lower), c.lower_only) << c.digest;
    }
}

TEST(ToAsciiLower, OnlyAsciiCapitalsChange) {
    EXPECT_EQ(to_ascii_lower("ABCDEF0123xyz"), "abcdef0123xyz");
    // These four characters stand directly beside A-Z and a-z. Setting bit 0x20 without a range
    // check would turn "@" into "`" and "[" into "{".
    EXPECT_EQ(to_ascii_lower("@[`{"), "@[`{");
    EXPECT_EQ(to_ascii_lower("\xC3\x85 中文 \xFF"), "\xC3\x85 中文 \xFF");
    EXPECT_EQ(to_ascii_lower('Z'), 'z');
}

}  // namespace
}  // namespace vantorel
