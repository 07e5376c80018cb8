/*
 * Encodes sample records to JSON, compares the text byte for byte and decodes it again to see that
 * nothing was lost. Each record type gets a record_type specialization whose table ties a key to a
 * member, and encode, encode_strictly and decode are all called on records described that way. The
 * specializations must stand in the namespace of the primary template and come before the tests
 * that use them, which is why the unnamed namespace is closed and reopened around them.
 */
#include "common/json_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::json {
namespace {

struct Leaf {
    std::string text;
    std::uint8_t small = 0;

    // Member-wise equality is what lets the round-trip tests compare a whole record in one step.
    bool operator==(const Leaf&) const = default;
};

struct Branch {
    std::string name;
    bool flag = false;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    std::uint64_t u64 = 0;
    // An empty optional record is written as null, unlike the optional values in Extended, whose
    // keys disappear.
    std::optional<Leaf> maybe;
    std::vector<Leaf> leaves;

    bool operator==(const Branch&) const = default;
};

// Keys a newer peer adds: absent unless set.
struct Extended {
    std::string name;
    std::optional<bool> flag;
    std::optional<std::uint8_t> small;
    std::optional<std::uint64_t> count;
    std::optional<std::string> note;
    std::vector<std::string> tags;

    bool operator==(const Extended&) const = default;
};

}  // namespace

template <>
const RecordType& record_type<Extended>() {
    // The function returns a reference to `type`, which is built over this array, so both have
    // static storage and outlive the call.
    static constexpr FieldType fields[] = {
        {"name", bind<&Extended::name>, true},   {"flag", bind<&Extended::flag>, false},
        {"small", bind<&Extended::small>, false}, {"count", bind<&Extended::count>, false},
        {"note", bind<&Extended::note>, false},  {"tags", bind<&Extended::tags>, false},
    };
    static constexpr RecordType type{"Extended", fields};
    return type;
}

template <>
const RecordType& record_type<Leaf>() {
    // "small" is flagged false and yet is written even when it is 0, so the flag does not decide
    // what the encoder puts out.
    static constexpr FieldType fields[] = {{"text", bind<&Leaf::text>, true}, {"small", bind<&Leaf::small>, false}};
    static constexpr RecordType type{"Leaf", fields};
    return type;
}

// Deliberately not in alphabetical order.
template <>
const RecordType& record_type<Branch>() {
    // The expected texts follow this order. An encoder that sorted its keys would begin with
    // "flag" and fail, so moving a row here changes the output.
    static constexpr FieldType fields[] = {
        {"name", bind<&Branch::name>, true},     {"flag", bind<&Branch::flag>, true},
        {"u16", bind<&Branch::u16>, true},       {"u32", bind<&Branch::u32>, true},
        {"u64", bind<&Branch::u64>, true},       {"maybe", bind<&Branch::maybe>, false},
        {"leaves", bind<&Branch::leaves>, true},
    };
    static constexpr RecordType type{"Branch", fields};
    return type;
}

namespace {

TEST(JsonEncoder, CompactInTableOrderWithNullForAnEmptyOptional) {
    const Branch empty;
    EXPECT_EQ(encode(empty), R"({"name":"","flag":false,"u16":0,"u32":0,"u64":0,"maybe":null,"leaves":[]})");

    // The integers are the maxima of their types. 18446744073709551615 has no exact double, so it
    // would not survive a detour through floating point, and the 8-bit 255 must come out as a
    // number, not as a character.
    const Branch full{"名字", true, 65535, 4294967295u, 18446744073709551615u, Leaf{"a", 255}, {{"b", 1}, {"c", 2}}};
    EXPECT_EQ(encode(full), R"({"name":"名字","flag":true,"u16":65535,"u32":4294967295,"u64":18446744073709551615,)"
                            R"("maybe":{"text":"a","small":255},)"
                            R"("leaves":[{"text":"b","small":1},{"text":"c","small":2}]})");
}

TEST(JsonEncoder, PrettyLayoutIndentsByTwoWithoutAFinalNewline) {
    // One leaf is enough to show the nesting: its braces are indented by four spaces and its keys
    // by six.
    const Branch branch{"n", false, 1, 2, 3, std::nullopt, {{"x", 0}}};
    EXPECT_EQ(encode(branch, Layout::pretty),
              "{\n"
              "  \"name\": \"n\",\n"
              "  \"flag\": false,\n"
              "  \"u16\": 1,\n"
              "  \"u32\": 2,\n"
              "  \"u64\": 3,\n"
              "  \"maybe\": null,\n"
              "  \"leaves\": [\n"
              "    {\n"
              "      \"text\": \"x\",\n"
              "      \"small\": 0\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST(JsonEncoder, InvalidUtf8IsReplacedOrRefused) {
    Branch branch;
    // 0xFF occurs nowhere in UTF-8. The three bytes in the leaf below would spell the surrogate
    // U+D800, which UTF-8 forbids, so a bad string is also met inside a nested record.
    branch.name = "ok\xFF";
    branch.leaves = {{"\xED\xA0\x80", 0}};
    for (const Layout layout : {Layout::compact, Layout::pretty}) {
        const std::string replaced = encode(branch, layout);
        // The closing quote is part of the search, so the bad byte must become exactly one U+FFFD.
        EXPECT_NE(replaced.find("\"ok\xEF\xBF\xBD\""), std::string::npos) << replaced;
        EXPECT_EQ(replaced.find('\xFF'), std::string::npos) << replaced;
        EXPECT_EQ(replaced.find("\xED\xA0"), std::string::npos) << replaced;

        const Result<std::string> refused = encode_strictly(branch, layout);
        ASSERT_FALSE(refused.ok());
        EXPECT_FALSE(refused.error().empty());
    }
    // Both bad strings have to go before the strict encoder accepts the record.
    branch.name = "好";
    branch.leaves.clear();
    const Result<std::string> valid = encode_strictly(branch);
    ASSERT_TRUE(valid.ok()) << valid.error();
    EXPECT_EQ(*valid, encode(branch));
}

TEST(JsonEncoder, WhatItWritesDecodesToTheSameRecord) {
    // The second record holds a Leaf with default contents, which must come back present and not
    // as an empty optional. The third gives its length of 10 because the string would otherwise
    // end at the NUL.
    const Branch branches[] = {
        {},
        {"名字 \"quoted\"\n\t\\", true, 65535, 4294967295u, 18446744073709551615u, Leaf{"", 0}, {}},
        {std::string("nul\0inside", 10), false, 0, 0, 0, std::nullopt, {{"一", 1}, {"二", 2}, {"三", 3}}},
    };
    for (const Branch& branch : branches) {
        for (const Layout layout : {Layout::compact, Layout::pretty}) {
            const Result<Branch> decoded = decode<Branch>(encode(branch, layout));
            ASSERT_TRUE(decoded.ok()) << decoded.error();
            EXPECT_EQ(*decoded, branch) << encode(branch, layout);
        }
    }
}

TEST(JsonEncoder, OptionalValuesAreLeftOutWhenEmptyAndReadBackWhenPresent) {
    EXPECT_EQ(encode(Extended{"a"}), R"({"name":"a","tags":[]})");
    // false and 0 are values that are present, so their keys must be written; only an empty
    // optional drops its key.
    const Extended full{"a", false, 0, 18446744073709551615u, "说明", {"x", "丙"}};
    const std::string text = encode(full);
    EXPECT_EQ(text,
              R"({"name":"a","flag":false,"small":0,"count":18446744073709551615,"note":"说明","tags":["x","丙"]})");
    EXPECT_EQ(decode<Extended>(text).value(), full);
    // The missing "tags" reads as an empty list, although the encoder writes [] for one.
    EXPECT_EQ(decode<Extended>(R"({"name":"a"})").value(), Extended{"a"});

    // Present keys are read as strictly as any other.
    for (const char* body : {R"({"name":"a","small":256})", R"({"name":"a","flag":1})", R"({"name":"a","note":null})",
                             R"({"name":"a","count":{}})", R"({"name":"a","small":1,"small":2})",
                             R"({"name":"a","tags":[1]})", R"({"name":"a","tags":["x",["y"]]})", R"({"name":"a","tags":"x"})"}) {
        // An optional value is empty only by its key being absent: a null "note" is refused. So
        // are 256 for an 8-bit number, a repeated key and a wrong type inside a list.
        EXPECT_FALSE(decode<Extended>(body)) << body;
    }
}

}  // namespace
}  // namespace vantorel::json
