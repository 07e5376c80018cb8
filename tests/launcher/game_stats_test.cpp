// The game's statistics file: the result of a real-shaped game, fields it
// does not use skipped, every file that is cut or lies refused with its
// reason, and only a file written since the launch read.

#include "launcher/game_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "platform/files.h"
#include "support/helpers.h"
#include "support/stats_file.h"

namespace vantorel::launcher {
namespace {

using protocol::GameResult;
using test::stats_file;
using test::stats_integer;
using test::stats_raw;
using test::stats_text;
using test::stats_ulong;
using test::StatsField;
namespace done = protocol::completion;

// Counts of objects bought or killed, one big-endian u32 per object type.
std::string counts(std::size_t types, std::uint32_t seed) {
    // The values only need to vary and repeat from run to run: 5 types with seed 3 give 0, 3, 6,
    // 2, 5, which makes 20 bytes.
    std::string bytes;
    for (std::size_t i = 0; i < types; ++i)
        bytes += test::big_endian_bytes(static_cast<std::uint32_t>(i * seed % 7), 4);
    return bytes;
}

// Builds one house's fields, with the house number as the last character of each tag. Only CMP
// reaches the decoded result; the others are there to be skipped, as in a real file.
std::vector<StatsField> house_fields(int house, const std::string& name, std::uint32_t completion, bool human) {
    const std::string n = std::to_string(house);
    std::vector<StatsField> fields;
    // A computer gets no name field, so a reader that found houses by their names would miss
    // houses 2 and 3.
    if (human) fields.push_back(stats_text("NAM" + n, name));
    fields.push_back(stats_ulong("SID" + n, static_cast<std::uint32_t>(house * 3)));
    fields.push_back(stats_ulong("COL" + n, static_cast<std::uint32_t>(house)));
    fields.push_back(stats_ulong("ALY" + n, house % 2 == 0 ? 0b1001u : 0b0110u));
    fields.push_back(stats_ulong("CMP" + n, completion));
    fields.push_back(stats_ulong("CRD" + n, 10000));
    fields.push_back(stats_raw("UNB" + n, counts(61, static_cast<std::uint32_t>(house + 1))));
    fields.push_back(stats_raw("BLK" + n, counts(5, 3)));
    fields.push_back(stats_integer("SPC" + n, stats_type::boolean, 0));
    return fields;
}

// Two players (houses 0 and 1) and two computers (2 and 3), 0 and 3 allied
// against 1 and 2: 0 and 3 won, 1 quit, 2 was defeated.
std::vector<StatsField> four_house_game() {
    std::vector<StatsField> fields{
        stats_ulong("GSKU", 10496), stats_ulong("IDNO", 2000000001), stats_text("SCEN", "2_snow_valley.map"),
        stats_ulong("DURA", 754),   stats_ulong("AFPS", 59),         stats_integer("OOSY", stats_type::boolean, 0),
        stats_ulong("NUMP", 4),     stats_ulong("CRED", 10000),      stats_text("VERS", "1.001"),
    };
    for (const auto& house :
         {house_fields(0, "甲", done::won, true), house_fields(1, "乙", done::quit | done::defeated, true),
          house_fields(2, "", done::defeated, false), house_fields(3, "", done::won, false)}) {
        fields.insert(fields.end(), house.begin(), house.end());
    }
    // Follows the last house, so the reader has to carry on past the completions to the end of the
    // file.
    fields.push_back(stats_integer("FINI", stats_type::boolean, 1));
    return fields;
}

// What four_house_game() decodes to: the duration, then index and completion of each house in
// ascending order. House 1 keeps both of its bits, quit and defeated.
const GameResult
    four_house_result{754, {{0, done::won}, {1, done::quit | done::defeated}, {2, done::defeated}, {3, done::won}}};

// A file that decodes by mistake gives "<decoded>", which lacks the prefix the refusals share, so
// its row fails with its label instead of reading an error that is not there.
std::string decoded_error(const std::string& bytes) {
    const Result<GameResult> result = decode_game_stats(bytes);
    return result ? "<decoded>" : result.error();
}

TEST(GameStats, ReadsTheResultOfAGameOfTwoPlayersAndTwoComputers) {
    const Result<GameResult> result = decode_game_stats(stats_file(four_house_game()));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, four_house_result);
}

TEST(GameStats, MatchesHousesByTheirIndexAlone) {
    // The fields in the opposite order and the two players' names swapped.
    std::vector<StatsField> fields = four_house_game();
    // FINI now comes first and house 3 before house 0, yet the expected houses are still in
    // ascending order: the result follows the index, not the place in the file.
    std::reverse(fields.begin(), fields.end());
    for (StatsField& field : fields) {
        // The data is replaced directly, so the NUL has to be added by hand; a text field without
        // one is refused.
        if (field.tag == "NAM0") field.data = std::string("乙") + '\0';
        if (field.tag == "NAM1") field.data = std::string("甲") + '\0';
    }
    const Result<GameResult> result = decode_game_stats(stats_file(fields));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, four_house_result);
}

// The runtime's header holds the packet's size and id, which the ladder's
// reader takes for a version; neither is needed, as the fields run to the
// end of the file, so a header that lies about the size changes nothing.
TEST(GameStats, TheFieldsNotTheHeaderSayWhereTheFileEnds) {
    const std::string bytes = stats_file(four_house_game());
    for (const std::string& header :
         {std::string(4, '\0'), std::string("\xff\xff\xff\xff"), std::string("\x00\x10\x00\x01", 4)}) {
        // Swaps only the first 4 bytes; the fields behind them stay byte for byte the same.
        const Result<GameResult> result = decode_game_stats(header + bytes.substr(4));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(*result, four_house_result);
    }
}

TEST(GameStats, SkipsTagsAndTypesItDoesNotUse) {
    // The smallest file that decodes: a duration and one house. House 5 alone also shows that the
    // indexes need not start at 0 or be without gaps.
    const std::vector<StatsField> base{stats_ulong("DURA", 61), stats_ulong("CMP5", done::won)};
    const GameResult expected{61, {{5, done::won}}};
    const std::vector<StatsField> extras[] = {
        {{"ZZZZ", 9, "abc", std::nullopt}},                                      // a type of no known size
        {stats_raw("UNB5", "")},                                                 // raw data may be empty
        {stats_raw("PLK5", "\x01\x02\x03\x04\x05")},                             // and of any length
        {stats_ulong("CMPL", done::draw)},                                       // a game-wide completion, not a house
        {stats_text("CMPX", "x")},                                               // no house digit
        {stats_ulong("cmp1", done::won)},                                        // tags are exact
        {stats_ulong("AFPS", 30), stats_ulong("AFPS", 31)},                      // an unused tag twice
        {stats_text("NAM5", std::string("a\0b", 3))},                            // a NUL inside a text
        {stats_ulong("NAM8", 0), stats_ulong("CRD9", 0)},                        // other tags of houses past 7
        {{std::string("\xff\x00 \n", 4), 6, "\x01\x02\x03\x04", std::nullopt}},  // any bytes as a tag
    };
    for (const std::vector<StatsField>& extra : extras) {
        std::vector<StatsField> fields = extra;
        // The base goes in behind the first extra field, so the reader must step over that one
        // exactly, padding included, to find DURA at all. Where a row has two extras the second
        // ends the file, so skipping is tried on both sides of the fields that count.
        fields.insert(fields.begin() + 1, base.begin(), base.end());
        const Result<GameResult> result = decode_game_stats(stats_file(fields));
        ASSERT_TRUE(result) << extra.front().tag << ": " << result.error();
        EXPECT_EQ(*result, expected) << extra.front().tag;
    }
}

// Each value is written once as a completion and once as a duration, as the two treat the sign bit
// differently. A short of 0x8000 stays 0x8000 as a completion, not widened to 0xFFFF8000, but as a
// duration it is negative and refused. The same bits in an unsigned type are a valid duration:
// 0xFFFFFFFF reads as 4294967295.
TEST(GameStats, ReadsTheValuesOfEveryIntegerType) {
    struct Case {
        std::uint16_t type;
        std::uint32_t written;
        std::uint32_t completion;  // a set of bits, the sign bit among them
        std::string duration;      // the duration read, or the refusal's text
    };
    const Case cases[] = {
        {stats_type::byte, 0xFF, 0xFF, "255"},
        {stats_type::short_integer, 0x7FFF, 0x7FFF, "32767"},
        {stats_type::short_integer, 0x8000, 0x8000, "游戏时长（DURA）为负数"},
        {stats_type::ushort_integer, 0xFFFF, 0xFFFF, "65535"},
        {stats_type::long_integer, 0x7FFF'FFFF, 0x7FFF'FFFF, "2147483647"},
        {stats_type::long_integer, 0xFFFF'FFFF, 0xFFFF'FFFF, "游戏时长（DURA）为负数"},
        {stats_type::ulong_integer, 0xFFFF'FFFF, 0xFFFF'FFFF, "4294967295"},
    };
    for (const Case& c : cases) {
        const std::string label = "type " + std::to_string(c.type) + " value " + std::to_string(c.written);
        const Result<GameResult> completion =
            decode_game_stats(stats_file({stats_ulong("DURA", 1), stats_integer("CMP0", c.type, c.written)}));
        ASSERT_TRUE(completion) << label << ": " << completion.error();
        EXPECT_EQ(completion->houses, (std::vector<protocol::HouseResult>{{0, c.completion}})) << label;

        const Result<GameResult> duration =
            decode_game_stats(stats_file({stats_integer("DURA", c.type, c.written), stats_ulong("CMP0", done::won)}));
        const std::string read = duration ? std::to_string(duration->duration) : duration.error();
        // Searched for rather than compared, because a refusal carries more text around the part
        // given in the row.
        EXPECT_NE(read.find(c.duration), std::string::npos) << label << ": " << read;
    }
}

TEST(GameStats, RefusesFilesThatAreCutOrLie) {
    // These two fields fix the offsets in the messages below. The file header takes 4 bytes and
    // each of these fields 12, an 8-byte field header and 4 of data, so the second starts at byte
    // 16 and whatever follows them at byte 28.
    const StatsField duration = stats_ulong("DURA", 600);
    const StatsField won = stats_ulong("CMP0", done::won);
    auto with = [&](StatsField field) { return stats_file({duration, won, std::move(field)}); };
    // Changes only the length the field states, not its data, so the header and the bytes behind
    // it disagree. A claim of 65535 is the largest 16 bits can hold; rounded up to a multiple of 4
    // in 16 bits it would wrap to 0 and seem to fit.
    auto claiming = [](StatsField field, std::uint16_t length) {
        field.claimed_length = length;
        return field;
    };
    // 40 bytes: 28 as above, an 8-byte field header, "ab" with its NUL and one byte of padding.
    // One byte less loses just the padding, two lose the NUL as well, and both are refused as
    // running past the end.
    const std::string whole = stats_file({duration, won, stats_text("NAME", "ab")});
    struct Case {
        const char* label;
        std::string bytes;
        std::string error;
    };
    // Most rows break a single rule and leave the rest of the file valid, so the reason can come
    // from nowhere else. The long claiming 8 bytes would take in part of the next field and still
    // end inside the file, so only the check of length against type catches it. In the last row
    // the data is 65504 bytes, which makes a file of 28 + 8 + 65504 = 65540, 4 past the limit,
    // while the length still fits its 16 bits.
    const Case cases[] = {
        {"empty", "", "文件头不完整"},
        {"a cut header", std::string("\0\0\0", 3), "文件头不完整"},
        {"a header alone", whole.substr(0, 4), "缺少游戏时长（DURA）"},
        {"a cut field header", whole.substr(0, 4 + 12 + 5), "第 16 字节处的字段头不完整"},
        {"cut inside the data", whole.substr(0, whole.size() - 2), "第 28 字节处的字段超出文件末尾"},
        {"the padding cut off", whole.substr(0, whole.size() - 1), "第 28 字节处的字段超出文件末尾"},
        {"a length past the end", with(claiming(stats_raw("UNB0", "abcd"), 200)), "第 28 字节处的字段超出文件末尾"},
        {"a length past the end of the largest file", with(claiming(stats_raw("UNB0", ""), 65535)),
         "第 28 字节处的字段超出文件末尾"},
        {"a long claiming 2 bytes", with(claiming(stats_ulong("AFPS", 0x3C3C), 2)),
         "第 28 字节处的字段长度 2 与其类型（6）不符"},
        {"a long claiming 8 bytes, the next field with it",
         stats_file({duration, claiming(stats_ulong("AFPS", 60), 8), won}),
         "第 16 字节处的字段长度 8 与其类型（6）不符"},
        {"a long of no bytes", with(claiming(stats_ulong("AFPS", 0), 0)), "长度 0 与其类型（6）不符"},
        {"a byte of 4 bytes", with({"BYTE", stats_type::byte, std::string("\0\0\0\x01", 4), std::nullopt}),
         "长度 4 与其类型（1）不符"},
        {"a bool of 2 bytes", with({"FINI", stats_type::boolean, std::string("\0\x01", 2), std::nullopt}),
         "长度 2 与其类型（2）不符"},
        {"a short of 4 bytes", with({"SHRT", stats_type::short_integer, std::string("\0\0\0\x01", 4), std::nullopt}),
         "长度 4 与其类型（3）不符"},
        {"a text without its NUL", with({"NAM0", stats_type::text, "abc", std::nullopt}),
         "第 28 字节处的文本没有以 NUL 结束"},
        {"an empty text", with({"NAM0", stats_type::text, "", std::nullopt}), "文本没有以 NUL 结束"},
        {"a house twice", with(stats_ulong("CMP0", done::defeated)), "CMP0 出现了两次"},
        {"the duration twice", with(stats_ulong("DURA", 1)), "游戏时长（DURA）出现了两次"},
        {"house 8", with(stats_ulong("CMP8", done::won)), "CMP8 的玩家序号超出 0–7"},
        {"house 9", with(stats_ulong("CMP9", done::won)), "CMP9 的玩家序号超出 0–7"},
        {"a completion as text", with(stats_text("CMP1", "256")), "CMP1 不是整数"},
        {"a completion as a bool", with(stats_integer("CMP1", stats_type::boolean, 1)), "CMP1 不是整数"},
        {"a completion as raw bytes", with(stats_raw("CMP1", std::string("\0\0\x01\0", 4))), "CMP1 不是整数"},
        {"a duration as text", stats_file({stats_text("DURA", "600"), won}), "游戏时长（DURA）不是整数"},
        {"no duration", stats_file({won}), "缺少游戏时长（DURA）"},
        {"no house", stats_file({duration, stats_ulong("CMPL", done::won)}), "没有任何玩家的完成状态（CMP0–CMP7）"},
        {"larger than 64 KiB", with(stats_raw("UNB0", std::string(65536 - 28 - 8 + 4, '\0'))), "文件大于 64 KiB"},
    };
    // Each refusal must have the common prefix, the row's own reason and valid UTF-8, whatever
    // bytes the file held.
    for (const Case& c : cases) {
        const std::string error = decoded_error(c.bytes);
        EXPECT_TRUE(error.starts_with("对局统计文件 stats.dmp 无效: ")) << c.label << ": " << error;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.label << ": " << error;
        EXPECT_TRUE(is_valid_utf8(error)) << c.label;
    }
}

TEST(GameStats, RefusesTheRealShapedFileCutAnywhereButBetweenFields) {
    const std::vector<StatsField> fields = four_house_game();
    const std::string bytes = stats_file(fields);
    // Starts with 4, the end of the file header; a cut there or after a whole field leaves no
    // broken field behind.
    std::set<std::size_t> boundaries{4};
    std::size_t end = 4;
    // Adds each field's written size, padding included, to a running end and records it, so the
    // last entry is the size of the whole file.
    for (const StatsField& field : fields) boundaries.insert(end += test::stats_field_bytes(field).size());
    // Guards the loop below: if the sums missed the real layout, the wrong cuts would be skipped.
    ASSERT_EQ(end, bytes.size());
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        // Not checked, because such a cut looks like a shorter file. It may decode, as it does
        // once DURA and the first CMP are in, or be refused for lacking one of them.
        if (boundaries.contains(size)) continue;
        EXPECT_FALSE(decode_game_stats(bytes.substr(0, size))) << "cut to " << size << " bytes";
    }
}

TEST(GameStats, TakesAFileOfExactly64KiB) {
    const std::vector<StatsField> result{stats_ulong("DURA", 5), stats_ulong("CMP7", done::draw)};
    // The room left for data once the other fields and the filler's own header are counted: 65536
    // - 28 - 8 = 65500. That is a multiple of 4, so no padding is added to push the file past the
    // limit.
    const std::size_t filler = game_stats_size_limit - stats_file(result).size() - stats_field_header_size;
    std::vector<StatsField> fields = result;
    fields.push_back(stats_raw("UNB7", std::string(filler, '\x01')));
    const std::string at_limit = stats_file(fields);
    // Makes sure the file really sits on the limit; a smaller one would pass below without testing
    // it.
    ASSERT_EQ(at_limit.size(), game_stats_size_limit);
    const Result<GameResult> read = decode_game_stats(at_limit);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, (GameResult{5, {{7, done::draw}}}));
}

// The file in a game folder, by its time against the launch's.
class GameStatsFile : public testing::Test {
protected:
    static constexpr std::int64_t written_at = 1'700'000'000;  // seconds
    static constexpr std::uint64_t second = 1'000'000'000;     // nanoseconds
    // The same instant as written_at in the unit the launch time is given in. At 1.7 x 10^18 it is
    // well within 64 bits.
    static constexpr std::uint64_t written_ns = written_at * second;

    void write(const std::string& bytes) {
        // The time is set after the writing, which would otherwise leave the current time on the
        // file. A failed ASSERT here returns from write() only, not from the test that called it.
        ASSERT_TRUE(platform::write_file(path, bytes));
        ASSERT_TRUE(test::set_modified_time(path, written_at));
    }

    // Has to stay above path, whose initialiser uses it: members are initialised in the order they
    // are declared.
    test::TempDir game;
    const std::string path = game / game_stats_file_name;
};

// The comparison is inclusive and exact to the nanosecond: a file with the launch's own time is
// read, one a single nanosecond older is not. An older file is no error but an empty result, the
// same as no file.
TEST_F(GameStatsFile, ReadsOnlyAFileWrittenSinceTheLaunch) {
    write(stats_file(four_house_game()));
    struct Case {
        const char* label;
        std::uint64_t launched_at;
        bool read;
    };
    const Case cases[] = {
        {"launched a minute before", written_ns - 60 * second, true},
        {"launched at the same instant", written_ns, true},
        {"launched a second after: an earlier game's file", written_ns + second, false},
        {"launched just after", written_ns + 1, false},
    };
    for (const Case& c : cases) {
        const Result<std::optional<GameResult>> found = read_game_stats(game.path(), c.launched_at);
        ASSERT_TRUE(found) << c.label << ": " << found.error();
        if (c.read) {
            EXPECT_EQ(*found, std::optional<GameResult>(four_house_result)) << c.label;
        } else {
            EXPECT_EQ(*found, std::nullopt) << c.label;
        }
    }
}

TEST_F(GameStatsFile, NoFileIsNoResult) {
    // A launch time of 0 lets no file count as too old, so the empty result can only come from the
    // file's absence.
    const Result<std::optional<GameResult>> found = read_game_stats(game.path(), 0);
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, std::nullopt);
}

TEST_F(GameStatsFile, RefusesWhatItCannotReadOrTrust) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"a lying file", stats_file({stats_ulong("DURA", 1), stats_text("CMP0", "won")}),
         "对局统计文件 stats.dmp 无效: 第 16 字节处的 CMP0 不是整数"},
        // Read no further than one byte past the limit.
        {"a file of 1 MiB", std::string(1024 * 1024, '\0'), "对局统计文件 stats.dmp 无效: 文件大于 64 KiB"},
    };
    for (const Case& c : cases) {
        write(c.bytes);
        // The launch time equals the file's, so the file counts as new and the refusal comes from
        // its contents.
        const Result<std::optional<GameResult>> found = read_game_stats(game.path(), written_ns);
        ASSERT_FALSE(found) << c.label;
        EXPECT_EQ(found.error(), c.error) << c.label;
    }
}

TEST_F(GameStatsFile, AFolderInItsPlaceIsAFailureToRead) {
    // The folder takes the very name the file would have. Something there that cannot be read is
    // an error, unlike nothing there, which is an empty result.
    ASSERT_TRUE(platform::create_directories(path));
    const Result<std::optional<GameResult>> found = read_game_stats(game.path(), 0);
    ASSERT_FALSE(found);
    // Only the beginning is fixed; the reason for the failed read follows it.
    EXPECT_TRUE(found.error().starts_with("读取对局统计文件 stats.dmp 失败: ")) << found.error();
}

}  // namespace
}  // namespace vantorel::launcher
