// spawn.ini from a version 2 ticket: teams, start positions, spectators and
// the game's settings, in the sections the runtime's spawner reads.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/map_files.h"
#include "launcher/spawn_files.h"
#include "platform/files.h"
#include "protocol/game_options.h"
#include "support/helpers.h"
#include "support/tickets.h"

namespace vantorel::launcher {
namespace {

using protocol::StartPayload;
using protocol::StartPlayer;

using Lines = std::vector<std::pair<std::string, std::string>>;
using Ini = std::map<std::string, Lines>;

// The file's sections, each its keys and values in order. Every line is a
// section head, a key=value or empty, each ended by CR LF.
Ini parse_ini(const std::string& text) {
    // Keys that come before the first head would be filed under the empty section name, since
    // `section` starts out empty. The EXPECT checks here mark the test as failed but let parsing
    // go on, so one bad line does not hide the rest.
    Ini ini;
    std::string section;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        // Leaving the loop here is required, not just tidy: npos plus 2 wraps round to 1, so the
        // scan would jump back to the second character and never finish.
        if (end == std::string::npos) break;
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line.empty()) continue;
        if (line.front() == '[') {
            // Drops the first and last characters, so "[Other1]" becomes "Other1".
            section = line.substr(1, line.size() - 2);
            EXPECT_EQ(ini.count(section), 0u) << "section " << section << " twice";
            // Creates the entry even if no key follows. Tests prove a section absent through
            // count() or find(), so a head with nothing under it must still count as present.
            ini[section];
            continue;
        }
        // The split is at the first equals sign, so a value may itself contain one. With no equals
        // sign the check fails, and the whole line is then stored as both key and value, because
        // npos plus 1 is 0.
        const std::size_t equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << line;
        ini[section].emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
    return ini;
}

// Gives back a marker instead of failing, so a missing value shows up in the comparison's own
// message. The two markers differ on purpose: a test that expects "<no key>" also proves that the
// section itself was written. If a key is repeated, the first one wins.
std::string value_of(const Ini& ini, const std::string& section, const std::string& key) {
    const auto found = ini.find(section);
    if (found == ini.end()) return "<no section>";
    for (const auto& [name, value] : found->second) {
        if (name == key) return value;
    }
    return "<no key>";
}

// The fifth field is true just for tunnel id 1, so a ticket built here should give that id to one
// player. Team 0 stands for no team, and `start` is empty for a spectator.
StartPlayer player(std::string name, std::uint16_t tunnel_id, std::uint8_t side, std::uint8_t color, std::uint8_t team,
                   std::optional<std::uint8_t> start, bool spectator = false) {
    StartPlayer p{std::move(name), tunnel_id, side, color, tunnel_id == 1};
    p.team = team;
    p.start = start;
    p.spectator = spectator;
    return p;
}

// Starts from the shared example ticket and replaces its players and options. The options object
// is present but has nothing set in it, so tests can write through `ticket.options->` straight
// away, and a file built from it carries no option lines.
StartPayload v2_ticket(std::vector<StartPlayer> players) {
    StartPayload ticket = test::example_ticket();
    ticket.players = std::move(players);
    ticket.options = protocol::GameOptions{};
    return ticket;
}

// The colours put the houses in another order than the ticket's: 乙 (colour
// 0) is house 0, 丙 (1) house 1, 甲 (2) house 2.
StartPayload three_players(bool third_watches = false) {
    // 甲 and 乙 share team 1 and 丙 is alone on team 2; the starts are 1, 2 and 3 in ticket order.
    // The cast to optional is needed because nullopt and a plain 3 have no common type for the
    // conditional.
    return v2_ticket(
        {player("甲", 1, 3, 2, 1, 1), player("乙", 2, 5, 0, 1, 2),
         player("丙", 3, 7, 1, 2, third_watches ? std::nullopt : std::optional<std::uint8_t>(3), third_watches)});
}

// Section keys count houses from one while the values count from zero. 乙 is house 0, so its line
// is Multi1; its start 2 is written as "1", and its ally 甲, house 2, is written as HouseAllyOne=2.
// The last case puts two players on team 0 and expects no alliance, so sharing 0 does not make
// teammates.
TEST(SpawnSlots, EachSectionThatNamesHousesAgainstItsFixture) {
    struct Case {
        const char* what;
        StartPayload ticket;
        std::string section;
        Lines lines;  // empty: no such section
    };
    // Moves 丙 to team 1 so that all three are teammates. House 0 must then list houses 1 and 2, in
    // that order.
    StartPayload lone_teams = three_players();
    lone_teams.players[2].team = 1;
    const Case cases[] = {
        {"starts by house", three_players(), "SpawnLocations", {{"Multi1", "1"}, {"Multi2", "2"}, {"Multi3", "0"}}},
        {"no start for a spectator", three_players(true), "SpawnLocations", {{"Multi1", "1"}, {"Multi3", "0"}}},
        {"spectators by house",
         three_players(true),
         "IsSpectator",
         {{"Multi1", "false"}, {"Multi2", "true"}, {"Multi3", "false"}}},
        {"a teammate's house", three_players(), "Multi1_Alliances", {{"HouseAllyOne", "2"}}},
        {"and back", three_players(), "Multi3_Alliances", {{"HouseAllyOne", "0"}}},
        {"alone on a team: no allies", three_players(), "Multi2_Alliances", {}},
        {"every teammate, by house", lone_teams, "Multi1_Alliances", {{"HouseAllyOne", "1"}, {"HouseAllyTwo", "2"}}},
        {"a spectator is nobody's ally",
         [] {
             // 丙 watches but carries the same team number as the two players. House 0 must still
             // list just house 2, skipping the watcher's house 1.
             StartPayload t = three_players(true);
             t.players[2].team = 1;
             return t;
         }(),
         "Multi1_Alliances",
         {{"HouseAllyOne", "2"}}},
        {"nor has allies",
         [] {
             // The same ticket seen from the watcher's side: Multi2, its own house, gets no
             // alliance section although two players share its team.
             StartPayload t = three_players(true);
             t.players[2].team = 1;
             return t;
         }(),
         "Multi2_Alliances",
         {}},
        {"no team: no alliances",
         v2_ticket({player("甲", 1, 0, 0, 0, 1), player("乙", 2, 0, 1, 0, 2)}),
         "Multi1_Alliances",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fixture that is not a valid ticket stops the test here with the refusal's text, rather
        // than showing up later as a puzzling difference between sections.
        ASSERT_TRUE(check_start_ticket(c.ticket, "甲").ok()) << check_start_ticket(c.ticket, "甲").error();
        const Ini ini = parse_ini(build_spawn_ini(c.ticket, "甲"));
        const auto section = ini.find(c.section);
        // An empty list asks for the section to be missing altogether, which is stricter than
        // finding it with no keys. The loop must move on here, because there is nothing to
        // dereference below.
        if (c.lines.empty()) {
            EXPECT_EQ(section, ini.end());
            continue;
        }
        ASSERT_NE(section, ini.end());
        EXPECT_EQ(section->second, c.lines);
    }
}

// The ticket gives 丙 side 7, yet both its own file and another machine's must say -1. The real
// sides of the players, 3 and 5, are checked beside it to show that they pass through unchanged.
TEST(SpawnSlots, ASpectatorHasNoCountryWhereverItIsListed) {
    const StartPayload ticket = three_players(true);
    const Ini as_watcher = parse_ini(build_spawn_ini(ticket, "丙"));
    EXPECT_EQ(value_of(as_watcher, "Settings", "Side"), "-1");
    EXPECT_EQ(value_of(as_watcher, "Settings", "IsSpectator"), "true");
    const Ini as_player = parse_ini(build_spawn_ini(ticket, "甲"));
    EXPECT_EQ(value_of(as_player, "Settings", "Side"), "3");
    EXPECT_EQ(value_of(as_player, "Settings", "IsSpectator"), "false");
    EXPECT_EQ(value_of(as_player, "Other2", "Name"), "丙");
    EXPECT_EQ(value_of(as_player, "Other2", "Side"), "-1");
    EXPECT_EQ(value_of(as_player, "Other2", "IsSpectator"), "true");
    EXPECT_EQ(value_of(as_player, "Other1", "Side"), "5");
}

TEST(SpawnSlots, EachOptionSetIsOneLineOfSettingsAndAnAbsentOneNone) {
    // Keeps the lines of Settings whose key is in the option table and drops the rest, such as
    // Name and Port. The outer loop runs over the file's lines, so the result keeps the order they
    // were written in.
    const auto option_lines = [](const std::string& text) {
        Lines lines;
        // The parsed file needs a name of its own: before C++23, a temporary used through at() in
        // the loop head would be destroyed before the first pass.
        const Ini ini = parse_ini(text);
        for (const auto& [key, value] : ini.at("Settings")) {
            for (const protocol::GameOptionInfo& option : protocol::game_option_table()) {
                if (option.ini_key == key) lines.emplace_back(key, value);
            }
        }
        return lines;
    };
    StartPayload ticket = three_players();
    EXPECT_EQ(option_lines(build_spawn_ini(ticket, "甲")), Lines{}) << "no option set: the spawner's defaults";
    for (const protocol::GameOptionInfo& option : protocol::game_option_table()) {
        // Both ends of the allowed range are tried, so a minimum of zero must also be written out
        // and not be mistaken for an option left unset.
        for (const std::uint32_t value : {option.minimum, option.maximum}) {
            SCOPED_TRACE(std::string(option.key) + " " + std::to_string(value));
            // Starts again from empty options. Without this the options set in earlier passes
            // would still be there, and the comparison with exactly one line would fail.
            ticket.options = protocol::GameOptions{};
            option.set(*ticket.options, value);
            // Flags are spelled as words and other kinds as decimal numbers.
            const std::string written =
                option.kind == protocol::GameOptionKind::flag ? (value != 0 ? "true" : "false") : std::to_string(value);
            EXPECT_EQ(option_lines(build_spawn_ini(ticket, "甲")), (Lines{{std::string(option.ini_key), written}}));
        }
    }
    protocol::GameOptions all;
    all.credits = 6000;
    all.game_speed = 3;
    all.unit_count = 5;
    all.tech_level = 7;
    all.short_game = true;
    all.superweapons = false;
    all.crates = true;
    all.mcv_redeploy = false;
    all.build_off_ally = true;
    all.bridge_destroy = false;
    all.multi_engineer = true;
    ticket.options = all;
    // The comparison covers order as well as content. This file is built for 乙, where the passes
    // above used 甲.
    EXPECT_EQ(option_lines(build_spawn_ini(ticket, "乙")), (Lines{{"Credits", "6000"},
                                                                  {"GameSpeed", "3"},
                                                                  {"UnitCount", "5"},
                                                                  {"TechLevel", "7"},
                                                                  {"ShortGame", "true"},
                                                                  {"Superweapons", "false"},
                                                                  {"Crates", "true"},
                                                                  {"MCVRedeploy", "false"},
                                                                  {"BuildOffAlly", "true"},
                                                                  {"BridgeDestroy", "false"},
                                                                  {"MultiEngineer", "true"}}));
}

// The network settings the server chose are written as the spawner reads
// them, the same on every machine; a ticket without them (a version 1
// ticket among them) leaves the spawner's defaults.
TEST(SpawnSlots, TheTicketsNetworkSettingsGoUnderSettings) {
    StartPayload ticket = three_players();
    const char* keys[] = {"Protocol", "FrameSendRate", "MaxLatencyLevel", "ReconnectTimeout"};
    for (const char* key : keys) {
        // Expecting "<no key>" and not "<no section>" shows that Settings is there and just lacks
        // these lines.
        EXPECT_EQ(value_of(parse_ini(build_spawn_ini(ticket, "甲")), "Settings", key), "<no key>");
    }
    // The four values are all different, so two fields written under each other's keys would be
    // caught. The 0 for Protocol must be written as a value, not treated as absent.
    ticket.network = protocol::NetworkSettings{0, 2, 4, 1400};
    for (const char* name : {"甲", "乙"}) {
        const Ini ini = parse_ini(build_spawn_ini(ticket, name));
        EXPECT_EQ(value_of(ini, "Settings", "Protocol"), "0");
        EXPECT_EQ(value_of(ini, "Settings", "FrameSendRate"), "2");
        EXPECT_EQ(value_of(ini, "Settings", "MaxLatencyLevel"), "4");
        EXPECT_EQ(value_of(ini, "Settings", "ReconnectTimeout"), "1400");
    }
}

// A version 2 game writes its statistics for the result, naming the map
// by its id (the built-in map's when the ticket names none); a version 1
// ticket asks for none.
TEST(SpawnSlots, AVersion2GameWritesItsStatisticsWithTheMapsId) {
    StartPayload ticket = three_players();
    const std::string catalogue_map(64, 'a');
    const struct {
        const char* what;
        std::optional<std::string> map_id;
        std::string hash;
    } cases[] = {{"a catalogue map", catalogue_map, catalogue_map},
                 {"the built-in map", std::nullopt, builtin_map_id()}};
    // The same ticket serves both cases; the assignment overwrites the map id, and the second case
    // clears it to reach the fallback.
    for (const auto& c : cases) {
        ticket.map_id = c.map_id;
        for (const char* name : {"甲", "丙"}) {
            const Ini ini = parse_ini(build_spawn_ini(ticket, name));
            EXPECT_EQ(value_of(ini, "Settings", "WriteStatistics"), "true") << c.what;
            EXPECT_EQ(value_of(ini, "Settings", "MapHash"), c.hash) << c.what;
        }
    }
    const Ini v1 = parse_ini(build_spawn_ini(test::example_ticket(), "B"));
    EXPECT_EQ(value_of(v1, "Settings", "WriteStatistics"), "<no key>");
    EXPECT_EQ(value_of(v1, "Settings", "MapHash"), "<no key>");
}

// Every machine writes its own file from the one ticket: the sections that
// name houses, and the settings, are the same on all four; the players'
// sections list the local player first.
TEST(SpawnSlots, FourMachinesAgreeOnEveryHouseAndSetting) {
    // 乙 and 丁 share team 2, but 丁 watches, so neither gets an alliance section. 甲 and 丙 are houses
    // 3 and 2 and name each other. Ticket order and house order differ here, which lets the test
    // tell the two apart.
    StartPayload ticket = v2_ticket({player("甲", 1, 0, 6, 1, 4), player("乙", 2, 9, 1, 2, 1),
                                     player("丙", 3, 4, 3, 1, 2), player("丁", 4, 2, 0, 2, std::nullopt, true)});
    ticket.options->credits = 9000;
    ticket.options->crates = true;
    ticket.options->tech_level = 8;
    const std::vector<std::string> names = {"甲", "乙", "丙", "丁"};
    std::vector<Ini> files;
    for (const std::string& name : names) {
        ASSERT_TRUE(check_start_ticket(ticket, name).ok());
        files.push_back(parse_ini(build_spawn_ini(ticket, name)));
    }
    // Cuts a file down to what must match across machines. Settings has to be filtered by the
    // option table, because it also holds the local player's Name and Port, which differ from file
    // to file.
    const auto shared_part = [](const Ini& ini) {
        Ini part;
        for (const auto& [section, lines] : ini) {
            if (section == "SpawnLocations" || section == "IsSpectator" || section.ends_with("_Alliances")) {
                part[section] = lines;
            }
        }
        for (const auto& [key, value] : ini.at("Settings")) {
            for (const protocol::GameOptionInfo& option : protocol::game_option_table()) {
                if (option.ini_key == key) part["Settings"].emplace_back(key, value);
            }
        }
        return part;
    };
    // Houses by colour: 丁 (0), 乙 (1), 丙 (3), 甲 (6).
    const Ini expected = {
        {"SpawnLocations", {{"Multi2", "0"}, {"Multi3", "1"}, {"Multi4", "3"}}},
        {"IsSpectator", {{"Multi1", "true"}, {"Multi2", "false"}, {"Multi3", "false"}, {"Multi4", "false"}}},
        {"Multi3_Alliances", {{"HouseAllyOne", "3"}}},
        {"Multi4_Alliances", {{"HouseAllyOne", "2"}}},
        {"Settings", {{"Credits", "9000"}, {"TechLevel", "8"}, {"Crates", "true"}}},
    };
    // The position in `names` is also the position in the ticket, and the tunnel ids run from 1 to
    // 4, so the expected port is the index plus one.
    for (std::size_t machine = 0; machine < names.size(); ++machine) {
        SCOPED_TRACE(names[machine]);
        EXPECT_EQ(shared_part(files[machine]), expected);
        const Ini& ini = files[machine];
        EXPECT_EQ(value_of(ini, "Settings", "Name"), names[machine]);
        EXPECT_EQ(value_of(ini, "Settings", "Port"), std::to_string(machine + 1));
        // Counts the other players separately from the index, since the local player is skipped.
        // On 乙's machine Other1 is 甲, Other2 is 丙 and Other3 is 丁: ticket order, not house order.
        std::size_t other = 0;
        for (std::size_t index = 0; index < names.size(); ++index) {
            if (index == machine) continue;
            const std::string section = "Other" + std::to_string(++other);
            EXPECT_EQ(value_of(ini, section, "Name"), names[index]) << section;
            EXPECT_EQ(value_of(ini, section, "Port"), std::to_string(index + 1)) << section;
        }
        EXPECT_EQ(ini.count("Other4"), 0u);
    }
}

TEST(SpawnSlots, TicketsThisVersionCannotWriteAlikeAreRefusedAndWriteNothing) {
    // Applies one change to a ticket that is otherwise valid, so the refusal can be traced to that
    // change alone.
    const auto changed = [](auto change) {
        StartPayload ticket = three_players();
        change(ticket);
        return ticket;
    };
    struct Case {
        StartPayload ticket;
        std::string message;
    };
    // The clashes are with 甲, who holds colour 2 and start 1. Starts count from one in the ticket,
    // so 0 is refused just as 9 is. Unknown option keys get a message of their own, without the
    // prefix for an invalid ticket.
    const Case cases[] = {
        {changed([](StartPayload& t) { t.options->unknown_keys = {"fog_of_war"}; }), "此房间的游戏设置需要新版客户端"},
        {changed([](StartPayload& t) { t.options->game_speed = 9; }), "开局票据无效: 游戏速度须在 0 到 6 之间"},
        {changed([](StartPayload& t) { t.players[1].color = 2; }), "开局票据无效: 两名玩家的颜色相同"},
        {changed([](StartPayload& t) { t.players[1].color = 255; }), "开局票据无效: 颜色编号无效"},
        {changed([](StartPayload& t) { t.players[1].side = 255; }), "开局票据无效: 国家编号无效"},
        {changed([](StartPayload& t) { t.players[1].start.reset(); }), "开局票据无效: 出生点无效"},
        {changed([](StartPayload& t) { t.players[1].start = 0; }), "开局票据无效: 出生点无效"},
        {changed([](StartPayload& t) { t.players[1].start = 9; }), "开局票据无效: 出生点无效"},
        {changed([](StartPayload& t) { t.players[1].start = 1; }), "开局票据无效: 两名玩家的出生点相同"},
        {changed([](StartPayload& t) { t.players[1].team = 5; }), "开局票据无效: 队伍编号无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new folder for each case, so a file found below can only come from this write.
        test::TempDir game;
        const Status status = write_spawn_files(game.path(), c.ticket, "甲");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.message);
        for (const char* name : {"spawnmap.ini", "2_snow_valley.map", "spawn.ini"}) {
            EXPECT_FALSE(platform::path_info(game / name).exists) << name;
        }
    }
    // A spectator's start and country are no one's concern.
    StartPayload watched = three_players(true);
    // Side 255 and a start already taken by 甲 would both be refused for a player, as the cases
    // above show.
    watched.players[2].side = 255;
    watched.players[2].start = 1;
    EXPECT_TRUE(check_start_ticket(watched, "甲").ok());
}

// Humans, a spectator and computers: every machine writes its own file, and
// every section that names houses (and the computers' count) is the same in
// each; the computers are houses after the humans, in the ticket's order.
TEST(SpawnSlots, HumansASpectatorAndComputersAgreeOnEveryMachine) {
    // 丁 watches and has no team. Each player shares a team with one computer: 甲 with the first on
    // team 1, 乙 with the second on team 2.
    StartPayload ticket = v2_ticket(
        {player("甲", 1, 0, 6, 1, 4), player("乙", 2, 9, 1, 2, 1), player("丁", 3, 2, 0, 0, std::nullopt, true)});
    // The fields are difficulty, side, colour, team and start. The first computer has colour 2,
    // lower than 甲's 6, and still becomes house 3 after 甲's house 2, so computers are not sorted
    // in among the humans by colour. Its start 3 is written as "2", and hard comes out as handicap
    // 0, easy as 2.
    ticket.computers = {protocol::Computer{protocol::difficulty_hard, 4, 2, 1, 3},
                        protocol::Computer{protocol::difficulty_easy, 7, 5, 2, 2}};
    const std::vector<std::string> names = {"甲", "乙", "丁"};
    const auto house_part = [](const Ini& ini) {
        Ini part;
        for (const auto& [section, lines] : ini) {
            if (section == "SpawnLocations" || section == "IsSpectator" || section.ends_with("_Alliances") ||
                section.starts_with("House")) {
                part[section] = lines;
            }
        }
        // Both counts are read through value_of, so a missing key appears as a marker in the
        // comparison. PlayerCount is 3 because it includes the watcher but not the computers.
        part["Settings"] = {{"AIPlayers", value_of(ini, "Settings", "AIPlayers")},
                            {"PlayerCount", value_of(ini, "Settings", "PlayerCount")}};
        return part;
    };
    // Houses: 丁 (colour 0), 乙 (1), 甲 (6), then the two computers.
    const Ini expected = {
        {"SpawnLocations", {{"Multi2", "0"}, {"Multi3", "3"}, {"Multi4", "2"}, {"Multi5", "1"}}},
        {"IsSpectator",
         {{"Multi1", "true"}, {"Multi2", "false"}, {"Multi3", "false"}, {"Multi4", "false"}, {"Multi5", "false"}}},
        {"Multi2_Alliances", {{"HouseAllyOne", "4"}}},
        {"Multi3_Alliances", {{"HouseAllyOne", "3"}}},
        {"Multi4_Alliances", {{"HouseAllyOne", "2"}}},
        {"Multi5_Alliances", {{"HouseAllyOne", "1"}}},
        {"HouseHandicaps", {{"Multi4", "0"}, {"Multi5", "2"}}},
        {"HouseCountries", {{"Multi4", "4"}, {"Multi5", "7"}}},
        {"HouseColors", {{"Multi4", "2"}, {"Multi5", "5"}}},
        {"Settings", {{"AIPlayers", "2"}, {"PlayerCount", "3"}}},
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        test::TempDir game;
        // Goes through the real write and reads the file back, where most other tests parse the
        // built text directly.
        ASSERT_TRUE(write_spawn_files(game.path(), ticket, name).ok());
        const Result<std::string> written = platform::read_file(game / "spawn.ini");
        ASSERT_TRUE(written);
        const Ini ini = parse_ini(*written);
        EXPECT_EQ(house_part(ini), expected);
        EXPECT_EQ(value_of(ini, "Settings", "Name"), name);
        // Three humans leave two others on any machine, so an Other3 could only have come from a
        // computer.
        EXPECT_EQ(ini.count("Other3"), 0u) << "a computer has no player section";
    }
    // Without computers the count is 0 and no computer section is written.
    ticket.computers.clear();
    const Ini alone = parse_ini(build_spawn_ini(ticket, "甲"));
    EXPECT_EQ(value_of(alone, "Settings", "AIPlayers"), "0");
    for (const char* section : {"HouseHandicaps", "HouseCountries", "HouseColors"}) {
        EXPECT_EQ(alone.count(section), 0u) << section;
    }
}

TEST(SpawnSlots, ComputersThisVersionCannotWriteAlikeAreRefused) {
    // Adds `count` copies of one computer to the three players, who already hold colours 0 to 2
    // and starts 1 to 3.
    const auto with = [](protocol::Computer computer, std::size_t count = 1) {
        StartPayload ticket = three_players();
        ticket.computers.assign(count, computer);
        return ticket;
    };
    struct Case {
        StartPayload ticket;
        std::string message;
    };
    // Each of the first seven cases alters one value of the valid computer {0, 1, 4, 0, 5}: colour
    // 2 belongs to 甲 and start 3 to 丙. The last case has 3 players and 6 computers, 9 in all.
    // Those copies also share a colour and a start, so the expected message shows that the total
    // is reported ahead of such clashes.
    const Case cases[] = {
        {with({3, 1, 4, 0, 5}), "开局票据无效: 电脑难度无效"},
        {with({0, 255, 4, 0, 5}), "开局票据无效: 国家编号无效"},
        {with({0, 1, 255, 0, 5}), "开局票据无效: 颜色编号无效"},
        {with({0, 1, 2, 0, 5}), "开局票据无效: 两名玩家的颜色相同"},
        {with({0, 1, 4, 5, 5}), "开局票据无效: 队伍编号无效"},
        {with({0, 1, 4, 0, 0}), "开局票据无效: 出生点无效"},
        {with({0, 1, 4, 0, 3}), "开局票据无效: 两名玩家的出生点相同"},
        {with({0, 1, 4, 0, 5}, 6), "开局票据无效: 玩家和电脑超过 8 个"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const Status status = check_start_ticket(c.ticket, "甲");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.message);
    }
    // The unaltered computer passes, which shows that the refusals above come from the altered
    // values and not from the base they share.
    EXPECT_TRUE(check_start_ticket(with({0, 1, 4, 0, 5}), "甲").ok());
}

}  // namespace
}  // namespace vantorel::launcher
