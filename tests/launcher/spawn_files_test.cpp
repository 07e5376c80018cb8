/*
 * Tests how a start ticket and a local nickname become the files the game is launched with. One
 * group compares the settings text built from the ticket, exactly or at chosen places, including
 * extreme numbers, repeated names and values that imitate INI syntax. The other runs the writing
 * step in a temporary folder and looks at what is left there on success, on a refused ticket and
 * when a file can't be written. The tests start from the shared example ticket or a small one of
 * their own and change only what they are about.
 */
#include "launcher/spawn_files.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/helpers.h"
#include "support/tickets.h"

namespace vantorel::launcher {
namespace {

using protocol::StartPayload;
using protocol::StartPlayer;
using test::TempDir;

using test::example_ticket;

// Joins lines with CR LF after each.
std::string crlf_lines(std::initializer_list<std::string_view> lines) {
    // An empty entry gives a bare CR LF, which is how the blank line between sections is written
    // in the expected texts.
    std::string text;
    for (const std::string_view line : lines) text.append(line).append("\r\n");
    return text;
}

// The local player fills [Settings] and the other one gets an [Other1] section. The two kinds of
// port must not be confused: Port in [Settings] and [Other1] is the player's own number from the
// ticket, 2 and 1 here, while Port in [Tunnel] is the server's. The spawn locations follow the
// ticket's order, counted from 0.
TEST(BuildSpawnIni, TheExampleTicketForPlayerB) {
    EXPECT_EQ(build_spawn_ini(example_ticket(), "B"), crlf_lines({"[Settings]",
                                                                  "Name=B",
                                                                  "Scenario=spawnmap.ini",
                                                                  "UIGameMode=Standard",
                                                                  "UIMapName=冰天雪地",
                                                                  "PlayerCount=2",
                                                                  "Side=6",
                                                                  "IsSpectator=false",
                                                                  "Color=5",
                                                                  "AIPlayers=0",
                                                                  "Seed=123456",
                                                                  "GameID=9001",
                                                                  "Host=0",
                                                                  "Port=2",
                                                                  "ForceMultiplayer=true",
                                                                  "",
                                                                  "[Tunnel]",
                                                                  "Ip=203.0.113.7",
                                                                  "Port=50000",
                                                                  "",
                                                                  "[Other1]",
                                                                  "Name=A",
                                                                  "Side=0",
                                                                  "IsSpectator=false",
                                                                  "Color=2",
                                                                  "Ip=0.0.0.0",
                                                                  "Port=1",
                                                                  "",
                                                                  "[SpawnLocations]",
                                                                  "Multi1=0",
                                                                  "Multi2=1"}));
}

TEST(BuildSpawnIni, SinglePlayerAndLargestValues) {
    // The numbers are the largest unsigned values of 64, 16, 32 and 8 bits, so a signed or
    // narrower conversion on the way to text would show as a negative or shortened number. With a
    // single player there is no [Other1] section, and the last field of the player, true here,
    // appears as Host=1.
    const StartPayload ticket{18446744073709551615u,
                              "t",
                              65535,
                              4294967295u,
                              "m",
                              "2_snow_valley.map",
                              {StartPlayer{"玩家", 65535, 255, 255, true}}};
    EXPECT_EQ(build_spawn_ini(ticket, "玩家"), crlf_lines({"[Settings]",
                                                           "Name=玩家",
                                                           "Scenario=spawnmap.ini",
                                                           "UIGameMode=Standard",
                                                           "UIMapName=m",
                                                           "PlayerCount=1",
                                                           "Side=255",
                                                           "IsSpectator=false",
                                                           "Color=255",
                                                           "AIPlayers=0",
                                                           "Seed=4294967295",
                                                           "GameID=18446744073709551615",
                                                           "Host=1",
                                                           "Port=65535",
                                                           "ForceMultiplayer=true",
                                                           "",
                                                           "[Tunnel]",
                                                           "Ip=t",
                                                           "Port=65535",
                                                           "",
                                                           "[SpawnLocations]",
                                                           "Multi1=0"}));
}

// The player is found as everywhere else: the nickname trimmed, the
// ticket's names byte for byte, so " B " is another player than "B".
TEST(BuildSpawnIni, LocalNameIsTrimmedTicketNamesAreExact) {
    // U+3000 is the wide space of East Asian text, so trimming has to cover more than ASCII
    // blanks.
    EXPECT_EQ(build_spawn_ini(example_ticket(), "B\u3000"), build_spawn_ini(example_ticket(), "B"));
    EXPECT_TRUE(check_start_ticket(example_ticket(), " B").ok());

    StartPayload ticket = example_ticket();
    ticket.players[1].name = " B ";
    // The nickname "B" no longer matches, because the spaces in the ticket's " B " are part of
    // that name. The check must refuse the ticket rather than trim both sides.
    const Status checked = check_start_ticket(ticket, "B");
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(), "当前玩家不在开局票据中");

    // "B" and " B" both in the ticket: the player is "B", and " B" is another.
    ticket.players.push_back(StartPlayer{"B", 3, 1, 1, false});
    const std::string ini = build_spawn_ini(ticket, "B");
    // Looking for Port together with the key that follows it ties the match to [Settings], since
    // the ports of other players aren't followed by ForceMultiplayer. The 3 shows that the newly
    // added entry was taken as the local player.
    EXPECT_NE(ini.find("Port=3\r\nForceMultiplayer"), std::string::npos) << ini;
    // The spaces are kept in the output too, and " B " gets a section of its own, numbered after
    // A.
    EXPECT_NE(ini.find("[Other2]\r\nName= B \r\n"), std::string::npos) << ini;
}

TEST(BuildSpawnIni, RepeatedLocalNameCountsButIsNoOtherPlayer) {
    StartPayload ticket = example_ticket();
    // B occurs twice with different ports, 7 and 9, so the output tells which entry was used.
    ticket.players = {StartPlayer{"B", 7, 1, 1, false}, StartPlayer{"A", 1, 0, 2, true},
                      StartPlayer{"B", 9, 3, 3, false}, StartPlayer{"C", 3, 4, 4, false}};
    const std::string ini = build_spawn_ini(ticket, "B");
    // Counts ticket entries, not distinct names, so the repeated B is included.
    EXPECT_NE(ini.find("PlayerCount=4\r\n"), std::string::npos);
    EXPECT_NE(ini.find("Port=7\r\nForceMultiplayer"), std::string::npos) << "the first entry is the local player";
    EXPECT_NE(ini.find("[Other1]\r\nName=A\r\n"), std::string::npos);
    // C is fourth in the ticket but second among the others: the second B is skipped without using
    // up a number, so the sections stay consecutive.
    EXPECT_NE(ini.find("[Other2]\r\nName=C\r\n"), std::string::npos);
    EXPECT_EQ(ini.find("[Other3]"), std::string::npos);
    // Spawn locations cover all four entries, the repeated one included, unlike the [OtherN]
    // sections.
    EXPECT_TRUE(ini.ends_with("[SpawnLocations]\r\nMulti1=0\r\nMulti2=1\r\nMulti3=2\r\nMulti4=3\r\n"));
}

// Values that look like INI syntax, paths or quotes, or are very long, stay
// the value of their key: the file has the same lines and sections as with
// plain names. Only line breaks and NUL could add lines; those tickets are
// refused (below).
TEST(BuildSpawnIni, TextsThatLookLikeIniStayValues) {
    const std::vector<std::string> hostile =
        {"[Tunnel]",           "Ip=6.6.6.6", "..\\..\\spawn.ini",         "../../spawn.ini",
         "\"q\" 'q' ;comment", "a=b=c",      std::string(100 * 1024, 'x')};
    const StartPayload plain = example_ticket();
    // The output for plain names serves as the template. The expected text is this one with three
    // values swapped, so a line gained or lost through a hostile value breaks the comparison.
    const std::string plain_ini = build_spawn_ini(plain, "B");
    for (const std::string& text : hostile) {
        StartPayload ticket = plain;
        // The same text goes into all three free-text fields at once, the map name, the tunnel
        // address and the other player's name.
        ticket.map_name = text;
        ticket.tunnel_ip = text;
        ticket.players[0].name = text;
        // Shows that such a ticket is accepted as it is, so the values have to come through the
        // building step unchanged rather than be refused earlier.
        ASSERT_TRUE(check_start_ticket(ticket, "B").ok()) << text;
        std::string expected = plain_ini;
        for (const auto& [from, to] : {std::pair<std::string, std::string>{"UIMapName=冰天雪地", "UIMapName=" + text},
                                       {"Ip=203.0.113.7", "Ip=" + text},
                                       {"[Other1]\r\nName=A", "[Other1]\r\nName=" + text}}) {
            // Each pattern has to occur in the template, since replace() throws when find()
            // returns npos. The section header is part of the last pattern so that the swap lands
            // in [Other1] and not on another name.
            expected.replace(expected.find(from), from.size(), to);
        }
        // The message is cut to 40 characters because one of the texts is 100 KiB long.
        EXPECT_EQ(build_spawn_ini(ticket, "B"), expected) << text.substr(0, 40);
    }
}

TEST(WriteSpawnFiles, WritesTheMapTwiceAndTheSettings) {
    TempDir game;
    ASSERT_TRUE(write_spawn_files(game.path(), example_ticket(), "B").ok());
    // The same map bytes are stored under the fixed name that Scenario in the settings refers to,
    // and under the map's own file name.
    EXPECT_EQ(*platform::read_file(game / "spawnmap.ini"), snow_valley_map());
    EXPECT_EQ(*platform::read_file(game / "2_snow_valley.map"), snow_valley_map());
    EXPECT_EQ(*platform::read_file(game / "spawn.ini"), build_spawn_ini(example_ticket(), "B"));
    // The map keeps bare LF line ends, unlike the CR LF of the settings, so writing must not
    // convert them.
    EXPECT_EQ(snow_valley_map().find('\r'), std::string_view::npos);
    EXPECT_GT(snow_valley_map().size(), 1000u);

    // Replaced whole, never appended to.
    ASSERT_TRUE(platform::write_file(game / "spawn.ini", std::string(100000, 'x')).ok());
    ASSERT_TRUE(write_spawn_files(game.path(), example_ticket(), "A").ok());
    EXPECT_EQ(*platform::read_file(game / "spawn.ini"), build_spawn_ini(example_ticket(), "A"));
}

TEST(WriteSpawnFiles, RefusalsWriteNothing) {
    // Changes a fresh copy of the example ticket, so one case can't affect the next. The parameter
    // is auto because each lambda passed in has its own type.
    const auto ticket_with = [](auto change) {
        StartPayload ticket = example_ticket();
        change(ticket);
        return ticket;
    };
    struct Case {
        StartPayload ticket;
        std::string local_name;
        std::string message;
    };
    // The first two rows show that names are compared with case and that inner spaces aren't
    // trimmed away. The map rows show that the file name must match exactly, without a folder in
    // front. The address with a NUL is built with an explicit length of 9, since a plain literal
    // would end at the NUL and the case would test nothing.
    const Case cases[] = {
        {example_ticket(), "b", "当前玩家不在开局票据中"},
        {example_ticket(), "B B", "当前玩家不在开局票据中"},
        {ticket_with([](StartPayload& t) { t.map_file = "2_snow_valley.MAP"; }), "B",
         "当前启动器不支持地图 2_snow_valley.MAP"},
        {ticket_with([](StartPayload& t) { t.map_file = "maps\\2_snow_valley.map"; }), "B",
         "当前启动器不支持地图 maps\\2_snow_valley.map"},
        {ticket_with([](StartPayload& t) { t.map_name = "雪\r\n[Settings]\r\nName=x"; }), "B",
         "开局票据无效: 地图名称含有换行或空字符"},
        {ticket_with([](StartPayload& t) { t.tunnel_ip = std::string("1.2.3.4\0x", 9); }), "B",
         "开局票据无效: 中继服务器地址含有换行或空字符"},
        {ticket_with([](StartPayload& t) { t.players[0].name = "A\n[Other9]"; }), "B",
         "开局票据无效: 玩家名称含有换行或空字符"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so a file found in it can only come from this call.
        TempDir game;
        const Status status = write_spawn_files(game.path(), c.ticket, c.local_name);
        ASSERT_FALSE(status.ok()) << c.message;
        EXPECT_EQ(status.error(), c.message);
        // All three are looked for, because the ticket has to be judged before the first write; a
        // check made between writes would leave the map behind.
        for (const char* name : {"spawnmap.ini", "2_snow_valley.map", "spawn.ini"}) {
            EXPECT_FALSE(platform::path_info(game / name).exists) << name;
        }
    }
}

TEST(WriteSpawnFiles, StopsAtTheFirstFileThatCannotBeWritten) {
    struct Case {
        const char* blocked;  // made a folder, so writing it fails
        const char* prefix;
        std::vector<const char*> written;
    };
    // The rows follow the writing order: spawnmap.ini, then the map under its own name, then
    // spawn.ini. Files written before the failure stay, and later ones aren't attempted. Because
    // the settings come last, a new spawn.ini appears only after both map copies are in place.
    const Case cases[] = {
        {"spawnmap.ini", "写入 spawnmap.ini 失败: ", {}},
        {"2_snow_valley.map", "写入冰天雪地地图失败: ", {"spawnmap.ini"}},
        {"spawn.ini", "写入 spawn.ini 失败: ", {"spawnmap.ini", "2_snow_valley.map"}},
    };
    for (const Case& c : cases) {
        TempDir game;
        // A folder of the same name makes opening the file for writing fail, which needs no
        // special permissions on the test machine.
        ASSERT_TRUE(platform::create_directories(game / c.blocked).ok());
        const Status status = write_spawn_files(game.path(), example_ticket(), "B");
        ASSERT_FALSE(status.ok()) << c.blocked;
        EXPECT_TRUE(status.error().starts_with(c.prefix)) << status.error();
        // Being longer than the prefix is all that is asked, because the wording of the reason
        // depends on the system.
        EXPECT_GT(status.error().size(), std::string(c.prefix).size()) << "the system's reason follows";
        for (const char* name : {"spawnmap.ini", "2_snow_valley.map", "spawn.ini"}) {
            // The blocked name exists in any case, as the folder made above, so its presence says
            // nothing about writing.
            if (std::string(name) == c.blocked) continue;
            // The names are wrapped in std::string to compare their characters; comparing two
            // const char pointers would compare addresses.
            const bool expected = std::find_if(c.written.begin(), c.written.end(), [&](const char* w) {
                                      return std::string(w) == name;
                                  }) != c.written.end();
            EXPECT_EQ(platform::path_info(game / name).exists, expected) << c.blocked << " / " << name;
        }
    }
}

}  // namespace
}  // namespace vantorel::launcher
