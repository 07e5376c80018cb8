// Whole matches beyond two players on the built-in map: four players with
// their own slots on a map of the lobby's catalogue, a catalogue map the
// guest downloads and checks before it may be ready, and two lobby
// processes sharing one Redis. The real vantorel-lobby program, the real
// clients driven by clicks, a stand-in Syringe.exe per machine. Linux only:
// the lobby program is given a maps folder and a Redis of the test's own.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "api/api_operations.h"
#include "app/actions.h"
#include "app/ui/screens.h"
#include "e2e/match_client.h"
#include "launcher/game_font.h"
#include "launcher/map_files.h"
#include "platform/files.h"
#include "protocol/game_options.h"
#include "protocol/players.h"
#include "server/redis_test_support.h"
#include "snow_valley_map/small_maps.h"
#include "support/lobby_program.h"
#include "support/stats_file.h"

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using test::Client;
namespace gen = tools::snow_valley;

// A catalogue of two maps made by the project's generator: the demo lobby's
// four-start map and the two-start fixture.
struct Catalogue {
    Catalogue() {
        corners = gen::compose_small_map(gen::demo_maps().at(0).second);
        fixture = gen::compose_small_map(gen::fixture_map());
        EXPECT_TRUE(platform::write_file(folder / "4_snow_corners.map", corners).ok());
        EXPECT_TRUE(platform::write_file(folder / "fixture.map", fixture).ok());
    }
    test::TempDir folder;
    std::string corners;
    std::string fixture;
};

class MatchOnMaps : public ::testing::Test {
protected:
    Catalogue maps_;
    test::LobbyProgram server_{VANTOREL_LOBBY_SERVER, {"--maps", maps_.folder.path()}};
};

// The file's text, empty when it cannot be read.
std::string text_of(const std::string& path) {
    Result<std::string> text = platform::read_file(path);
    return text ? *text : std::string();
}
std::string spawn_ini(const Client& client) { return text_of(client.game / "spawn.ini"); }
std::string spawn_map(const Client& client) { return text_of(client.game / "spawnmap.ini"); }

// Each key of [Settings] that carries a game setting, as its line.
std::vector<std::string> option_lines(const std::string& ini) {
    const std::string settings = test::ini_section(ini, "Settings");
    std::vector<std::string> lines;
    for (const protocol::GameOptionInfo& option : protocol::game_option_table()) {
        const std::string key = "\r\n" + std::string(option.ini_key) + "=";
        const std::size_t at = settings.find(key);
        if (at != std::string::npos) lines.push_back(settings.substr(at + 2, settings.find("\r\n", at + 2) - at - 2));
    }
    return lines;
}

TEST_F(MatchOnMaps, FourPlayersWithSlotsAndASpectatorGetOneGameAsTheyChoseIt) {
    Client a{"甲", server_.address()};
    Client b{"乙", server_.address()};
    Client c{"丙", server_.address()};
    Client d{"丁", server_.address()};
    const auto all = {&a, &b, &c, &d};
    const auto until = [&](const std::function<bool()>& condition) { return test::frames_until(all, condition); };
    ASSERT_TRUE(until([&] { return test::lists_loaded(all); }));
    const std::string id = test::create_by_clicks(all, a, "四方雪原");
    if (HasFatalFailure()) return;
    EXPECT_EQ(a.app.lobby.current_room->map_id, launcher::map_id_of(maps_.corners));
    EXPECT_EQ(a.app.lobby.current_room->max_players, 4u);
    for (auto [guest, members] : {std::pair{&b, 2u}, std::pair{&c, 3u}, std::pair{&d, 4u}}) {
        test::join_by_clicks(all, *guest, id, members);
        if (HasFatalFailure()) return;
    }

    // The host's settings first: a change of them makes every guest not ready.
    // Below four rows they lie past the panel's foot: the host turns the
    // mouse wheel over the panel to reach them, and back for its own row.
    ASSERT_TRUE(until([&] { return a.ui.exists("初始资金"); }));
    const ImVec2 panel(a.ui.widget("初始资金").min.x, 400);
    a.ui.wheel(a.app, panel, -10);
    test::pick(all, a, "初始资金", "9500");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] {
        const auto& room = a.app.lobby.current_room;
        return room->options && room->options->credits == 9500u;
    })) << a.error();
    ASSERT_TRUE(until([&] { return a.ui.exists("奖励箱"); }));
    a.ui.click(a.app, "奖励箱");
    ASSERT_TRUE(until([&] {
        const auto& room = d.app.lobby.current_room;
        return room->options && room->options->crates == true && room->options->credits == 9500u;
    })) << a.error();

    a.ui.wheel(a.app, panel, 10);

    // Each player's own row, by clicks; each pick waits for the server's
    // answer, as the next one sends the slot the window has.
    const auto choose = [&](Client& client, const std::string& list, const std::string& item,
                            const std::function<bool(const protocol::Member&)>& taken) {
        test::pick(all, client, list, item);
        ASSERT_TRUE(until([&] { return client.own() != nullptr && taken(*client.own()); }))
            << list << " " << item << ": " << client.error();
    };
    struct Player {
        Client* client;
        const char* country;
        std::uint8_t side;
        const char* colour;
        std::uint8_t color;
        const char* team;
        std::uint8_t team_number;
        std::uint8_t start;
    };
    // The server gave the members colours 0 to 3 as they joined; each pick
    // is of a colour free by then. 丙's start is its marker on the map's
    // preview; the others use the list.
    const Player players[] = {{&a, "美国", 0, "橙色", 4, "A", 1, 1},
                              {&b, "苏俄", 8, "黄色", 0, "A", 1, 2},
                              {&c, "尤里", 9, "粉红", 7, "B", 2, 3}};
    for (const Player& player : players) {
        Client& client = *player.client;
        choose(client, "国家", player.country, [&](const protocol::Member& m) { return m.side == player.side; });
        choose(client, "颜色", player.colour, [&](const protocol::Member& m) { return m.color == player.color; });
        choose(client, "队伍", player.team, [&](const protocol::Member& m) { return m.team == player.team_number; });
        if (HasFatalFailure()) return;
        if (&client == &c) {
            const std::string marker = "起始位置 " + std::to_string(player.start);
            ASSERT_TRUE(until([&] { return c.ui.exists(marker) && c.ui.enabled(marker); }));
            c.ui.click(c.app, marker);
            ASSERT_TRUE(until([&] { return c.own()->start == player.start; })) << c.error();
        } else {
            choose(client, "位置", std::to_string(player.start),
                   [&](const protocol::Member& m) { return m.start == player.start; });
        }
        if (HasFatalFailure()) return;
    }
    choose(d, "颜色", "天蓝", [](const protocol::Member& m) { return m.color == 5; });
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] { return d.ui.exists("观战") && d.ui.enabled("观战"); }));
    d.ui.click(d.app, "观战");
    ASSERT_TRUE(until([&] { return d.own()->spectator == true; })) << d.error();

    for (Client* guest : {&b, &c, &d}) {
        // Ready waits for the room's map, downloaded and checked.
        ASSERT_TRUE(until([&] { return guest->ui.exists("准备") && guest->ui.enabled("准备"); })) << guest->error();
        EXPECT_EQ(guest->app.room_map.verified, launcher::map_id_of(maps_.corners));
        guest->ui.click(guest->app, "准备");
    }
    ASSERT_TRUE(until([&] {
        const auto& room = a.app.lobby.current_room;
        return room->members.size() == 4 && room->members[1].ready && room->members[2].ready &&
               room->members[3].ready && a.ui.enabled("开始游戏");
    })) << a.error();
    a.ui.click(a.app, "开始游戏");
    ASSERT_TRUE(until([&] {
        return std::all_of(all.begin(), all.end(), [](const Client* client) { return client->syringe_starts() == 1; });
    })) << a.app.launch.error.value_or("")
        << b.app.launch.error.value_or("") << c.app.launch.error.value_or("") << d.app.launch.error.value_or("");

    // The four games meet through the lobby's relay: each hears the other
    // three, framed with the ids the relay allocated.
    const auto heard = [](const Client& client) {
        std::set<std::string> names;
        std::ifstream file(test::fs_path(client.game.path()) / "relay-heard.txt");
        for (std::string line; std::getline(file, line);) names.insert(line);
        return names;
    };
    ASSERT_TRUE(until([&] {
        return std::all_of(all.begin(), all.end(), [&](const Client* client) { return heard(*client).size() == 3; });
    })) << "heard: "
        << heard(a).size() << " " << heard(b).size() << " " << heard(c).size() << " " << heard(d).size();
    for (const Client* client : all) {
        std::set<std::string> others{"甲", "乙", "丙", "丁"};
        others.erase(client->app.lobby.nickname);
        EXPECT_EQ(heard(*client), others) << client->app.lobby.nickname;
    }

    const std::string ini_a = spawn_ini(a);
    // The houses are the players in the order of their colours (乙 yellow,
    // 甲 orange, 丁 sky, 丙 pink); starts are 0-based waypoints; 甲 and 乙
    // are allies on team A; 丙 alone on B has none; 丁 watches.
    EXPECT_EQ(test::ini_section(ini_a, "SpawnLocations"),
              "[SpawnLocations]\r\nMulti1=1\r\nMulti2=0\r\nMulti4=2\r\n\r\n");
    EXPECT_EQ(test::ini_section(ini_a, "IsSpectator"),
              "[IsSpectator]\r\nMulti1=false\r\nMulti2=false\r\nMulti3=true\r\nMulti4=false\r\n\r\n");
    EXPECT_EQ(test::ini_section(ini_a, "Multi1_Alliances"), "[Multi1_Alliances]\r\nHouseAllyOne=1\r\n\r\n");
    EXPECT_EQ(test::ini_section(ini_a, "Multi2_Alliances"), "[Multi2_Alliances]\r\nHouseAllyOne=0\r\n");
    EXPECT_EQ(test::ini_section(ini_a, "Multi3_Alliances"), "");
    EXPECT_EQ(test::ini_section(ini_a, "Multi4_Alliances"), "");
    const std::vector<std::string> options = option_lines(ini_a);
    EXPECT_NE(std::find(options.begin(), options.end(), "Credits=9500"), options.end()) << ini_a;
    EXPECT_NE(std::find(options.begin(), options.end(), "Crates=true"), options.end()) << ini_a;

    const std::set<std::string> names{"甲", "乙", "丙", "丁"};
    for (const Client* client : all) {
        const std::string ini = spawn_ini(*client);
        for (const char* section : {"SpawnLocations", "IsSpectator", "Multi1_Alliances", "Multi2_Alliances",
                                    "Multi3_Alliances", "Multi4_Alliances"}) {
            EXPECT_EQ(test::ini_section(ini, section), test::ini_section(ini_a, section)) << section << "\n" << ini;
        }
        EXPECT_EQ(option_lines(ini), options) << ini;
        // The machine's own player in [Settings], the other three after it.
        const std::string& own = client->app.lobby.nickname;
        EXPECT_TRUE(test::ini_section(ini, "Settings").starts_with("[Settings]\r\nName=" + own + "\r\n")) << ini;
        std::set<std::string> others;
        for (const char* other : {"Other1", "Other2", "Other3"}) {
            const std::string section = test::ini_section(ini, other);
            const std::size_t at = section.find("\r\nName=") + 7;
            others.insert(section.substr(at, section.find("\r\n", at) - at));
        }
        std::set<std::string> expected = names;
        expected.erase(own);
        EXPECT_EQ(others, expected) << ini;
        EXPECT_TRUE(spawn_map(*client) == maps_.corners) << "spawnmap.ini of " << own;
    }
    const std::string settings_d = test::ini_section(spawn_ini(d), "Settings");
    EXPECT_NE(settings_d.find("\r\nSide=-1\r\nIsSpectator=true\r\nColor=5\r\n"), std::string::npos) << settings_d;
    const std::string settings_c = test::ini_section(spawn_ini(c), "Settings");
    EXPECT_NE(settings_c.find("\r\nSide=9\r\nIsSpectator=false\r\nColor=7\r\n"), std::string::npos) << settings_c;

    for (const Client* client : all) ASSERT_TRUE(test::end_syringes(client->game.path()));
    ASSERT_TRUE(until([&] {
        const protocol::Room* room = a.room(id);
        return room != nullptr && room->state == "waiting" &&
               std::none_of(all.begin(), all.end(), [](const Client* client) {
                   return app::running_game(client->app.launch.start) != nullptr;
               });
    }));
    for (const Client* client : all) EXPECT_EQ(client->syringe_starts(), 1u) << client->app.lobby.nickname;
}

// Two players and two computers the host adds by clicks: the computers fill
// the room, ride in the ticket, and every stand-in's spawn.ini names them
// alike, after the players' houses; the games meet only each other.
TEST_F(MatchOnMaps, TwoPlayersAndTwoComputersGetOneGame) {
    Client a{"甲", server_.address()};
    Client b{"乙", server_.address()};
    const auto all = {&a, &b};
    const auto until = [&](const std::function<bool()>& condition) { return test::frames_until(all, condition); };
    ASSERT_TRUE(until([&] { return test::lists_loaded(all); }));
    const std::string id = test::create_by_clicks(all, a, "四方雪原");
    if (HasFatalFailure()) return;
    test::join_by_clicks(all, b, id, 2);
    if (HasFatalFailure()) return;

    const auto computers_of = [](const Client& client) {
        const auto& room = client.app.lobby.current_room;
        return room ? room->computers.size() : 0u;
    };
    for (const auto& [difficulty, count] : {std::pair{"困难", 1u}, std::pair{"简单", 2u}}) {
        test::pick(all, a, "添加电脑", difficulty);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(until([&] { return computers_of(a) == count && computers_of(b) == count; })) << a.error();
    }
    // Four seats taken: no third computer. The second one joins 甲 on team A.
    ASSERT_TRUE(until([&] { return a.ui.exists("添加电脑") && !a.ui.enabled("添加电脑"); }));
    test::pick(all, a, "队伍", "A");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] { return a.own() != nullptr && a.own()->team == 1; })) << a.error();
    ASSERT_TRUE(until([&] { return a.ui.exists("队伍", 2) && a.ui.enabled("队伍", 2); }));
    a.ui.click(a.app, "队伍", 2);
    a.ui.frame(a.app);
    a.ui.click(a.app, "A");
    ASSERT_TRUE(until([&] {
        const auto& room = b.app.lobby.current_room;
        return room->computers.size() == 2 && room->computers[1].team == 1;
    })) << a.error();

    ASSERT_TRUE(until([&] { return b.ui.exists("准备") && b.ui.enabled("准备"); })) << b.error();
    b.ui.click(b.app, "准备");
    ASSERT_TRUE(until([&] { return a.member(1) != nullptr && a.member(1)->ready && a.ui.enabled("开始游戏"); }));
    a.ui.click(a.app, "开始游戏");
    ASSERT_TRUE(until([&] { return a.syringe_starts() == 1 && b.syringe_starts() == 1; }))
        << a.app.launch.error.value_or("") << b.app.launch.error.value_or("");

    // The computers have no relay ids: each game hears the other player alone.
    const auto heard = [](const Client& client) {
        std::set<std::string> names;
        std::ifstream file(test::fs_path(client.game.path()) / "relay-heard.txt");
        for (std::string line; std::getline(file, line);) names.insert(line);
        return names;
    };
    ASSERT_TRUE(until([&] { return heard(a).size() == 1 && heard(b).size() == 1; }));
    EXPECT_EQ(heard(a), std::set<std::string>{"乙"});
    EXPECT_EQ(heard(b), std::set<std::string>{"甲"});

    const std::string ini_a = spawn_ini(a);
    const std::string ini_b = spawn_ini(b);
    const char* house_sections[] = {"SpawnLocations",   "IsSpectator",      "Multi1_Alliances",
                                    "Multi2_Alliances", "Multi3_Alliances", "Multi4_Alliances",
                                    "HouseHandicaps",   "HouseCountries",   "HouseColors"};
    for (const char* section : house_sections) {
        EXPECT_EQ(test::ini_section(ini_b, section), test::ini_section(ini_a, section)) << section << "\n" << ini_b;
    }
    for (const std::string* ini : {&ini_a, &ini_b}) {
        const std::string settings = test::ini_section(*ini, "Settings");
        EXPECT_NE(settings.find("\r\nAIPlayers=2\r\n"), std::string::npos) << settings;
        EXPECT_NE(settings.find("\r\nPlayerCount=2\r\n"), std::string::npos) << settings;
        EXPECT_EQ(test::ini_section(*ini, "Other2"), "") << "a computer has no player section";
    }
    // Houses 3 and 4 are the computers, hard then easy, their random
    // values resolved; four starts taken, one each.
    EXPECT_TRUE(test::ini_section(ini_a, "HouseHandicaps").starts_with("[HouseHandicaps]\r\nMulti3=0\r\nMulti4=2\r\n"))
        << ini_a;
    const protocol::StartPayload& ticket = *a.app.lobby.current_room->start_payload;
    ASSERT_EQ(ticket.computers.size(), 2u);
    std::set<std::uint8_t> colours;
    std::set<std::uint8_t> starts;
    for (const protocol::StartPlayer& player : ticket.players) {
        colours.insert(player.color);
        starts.insert(player.start.value_or(0));
    }
    for (std::size_t i = 0; i < ticket.computers.size(); ++i) {
        const protocol::Computer& computer = ticket.computers[i];
        EXPECT_LE(computer.side, protocol::side_last);
        EXPECT_TRUE(colours.insert(computer.color).second);
        EXPECT_TRUE(starts.insert(computer.start).second);
        const std::string multi = "Multi" + std::to_string(i + 3) + "=";
        EXPECT_NE(test::ini_section(ini_a, "HouseCountries").find(multi + std::to_string(computer.side) + "\r\n"),
                  std::string::npos)
            << ini_a;
        EXPECT_NE(test::ini_section(ini_a, "HouseColors").find(multi + std::to_string(computer.color) + "\r\n"),
                  std::string::npos)
            << ini_a;
    }
    EXPECT_EQ(starts, (std::set<std::uint8_t>{1, 2, 3, 4}));
    EXPECT_NE(test::ini_section(ini_a, "Multi4_Alliances").find("HouseAllyOne="), std::string::npos)
        << "the second computer is an ally of 甲: " << ini_a;

    // Both games record four houses, the players' in the spawn files' order
    // and then the two computers': 乙 won, 甲 and both computers were
    // defeated, in 1490 s. Each client reads its own game's file and posts it.
    const std::vector<const protocol::StartPlayer*> houses = protocol::players_in_house_order(ticket);
    ASSERT_EQ(houses.size(), 2u);
    const std::uint8_t yi = houses[0]->name == "乙" ? 0 : 1;
    protocol::GameResult result{1490,
                                {{0, protocol::completion::defeated},
                                 {1, protocol::completion::defeated},
                                 {2, protocol::completion::defeated},
                                 {3, protocol::completion::defeated}}};
    result.houses[yi].completion = protocol::completion::won;
    for (const Client* client : all) {
        ASSERT_TRUE(test::leave_game_statistics(client->game.path(), test::stats_file(test::result_fields(result))));
    }
    const std::uint64_t game_id = ticket.game_id;

    for (const Client* client : all) ASSERT_TRUE(test::end_syringes(client->game.path()));
    ASSERT_TRUE(until(
        [&] { return running_game(a.app.launch.start) == nullptr && running_game(b.app.launch.start) == nullptr; }));
    // The outcome reaches both windows: the room's line and the log's.
    const std::string last_result = "上一局：乙获胜，用时 25 分钟";
    ASSERT_TRUE(until([&] {
        return a.ui.exists(last_result) && b.ui.exists(last_result) && test::said(a, "", "对局结束：乙 获胜") &&
               test::said(b, "", "对局结束：乙 获胜");
    })) << a.error()
        << b.error();
    for (const Client* client : all) {
        EXPECT_EQ(client->app.lobby.current_room->last_result, (protocol::LastResult{game_id, {"乙"}, 1490, false}))
            << client->app.lobby.nickname;
    }
}

TEST_F(MatchOnMaps, ACatalogueMapPickedAtCreationIsDownloadedCheckedKeptAndPlayed) {
    Client a{"甲", server_.address()};
    Client b{"乙", server_.address()};
    const auto all = {&a, &b};
    const auto until = [&](const std::function<bool()>& condition) { return test::frames_until(all, condition); };
    const std::string map_id = launcher::map_id_of(maps_.fixture);
    // The guest's maps folder cannot be made at first: its download fails.
    ASSERT_TRUE(platform::write_file(b.files / launcher::maps_folder_name, "").ok());

    ASSERT_TRUE(until([&] { return test::lists_loaded(all); }));
    const std::string id = test::create_by_clicks(all, a, "Fixture");
    if (HasFatalFailure()) return;
    EXPECT_EQ(a.app.lobby.current_room->map_id, map_id);
    EXPECT_EQ(a.app.lobby.current_room->max_players, 2u) << "no more players than the map's two starts";
    test::join_by_clicks(all, b, id, 2);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(until([&] { return b.ui.exists("重试下载"); })) << b.error();
    EXPECT_FALSE(b.ui.enabled("准备")) << "ready without the map's file";
    EXPECT_NE(b.app.room_map.verified, map_id);
    ASSERT_TRUE(std::filesystem::remove(test::fs_path(b.files / launcher::maps_folder_name)));
    b.ui.click(b.app, "重试下载");
    ASSERT_TRUE(until([&] { return b.ui.enabled("准备"); })) << b.error();
    EXPECT_EQ(b.app.room_map.verified, map_id);
    for (const Client* client : all) {
        const std::string kept = launcher::map_file_path(client->files / launcher::maps_folder_name, map_id);
        EXPECT_TRUE(text_of(kept) == maps_.fixture) << kept;
    }

    b.ui.click(b.app, "准备");
    ASSERT_TRUE(until([&] { return a.member(1) != nullptr && a.member(1)->ready && a.ui.enabled("开始游戏"); }));
    a.ui.click(a.app, "开始游戏");
    ASSERT_TRUE(until([&] { return a.syringe_starts() == 1 && b.syringe_starts() == 1; }))
        << a.app.launch.error.value_or("") << b.app.launch.error.value_or("");
    for (const Client* client : all) {
        EXPECT_TRUE(spawn_map(*client) == maps_.fixture) << "spawnmap.ini of " << client->app.lobby.nickname;
        EXPECT_NE(spawn_ini(*client).find("\r\nUIMapName=Fixture\r\n"), std::string::npos);
    }
    for (const Client* client : all) ASSERT_TRUE(test::end_syringes(client->game.path()));
    ASSERT_TRUE(until([&] {
        return app::running_game(a.app.launch.start) == nullptr && app::running_game(b.app.launch.start) == nullptr;
    }));
}

// What the events requests of one process were asked and answered.
struct HeldRequests {
    struct Asked {
        std::uint64_t after = 0;
        std::chrono::steady_clock::time_point answered_at{};
        bool answered = false;
        std::optional<protocol::Room> room;
    };
    std::mutex mutex;
    std::vector<Asked> asked;
};

TEST(MatchOnRedis, TwoLobbyProcessesOnOneRedisCarryAWholeMatch) {
    if (!server::TestRedis::program()) GTEST_SKIP() << "redis-server is not installed (Debian's redis-server)";
    server::TestRedis redis;
    test::LobbyProgram first{VANTOREL_LOBBY_SERVER, {"--redis", redis.url(), "--quiet"}};
    test::LobbyProgram second{VANTOREL_LOBBY_SERVER, {"--redis", redis.url(), "--quiet"}};
    Client a{"甲", first.address()};
    Client b{"乙", second.address()};
    // A's events requests, still the transport's, seen on their way.
    auto held = std::make_shared<HeldRequests>();
    a.app.outside.fetch_events = [held, fetch = a.app.outside.fetch_events](const std::string& server,
                                                                            const std::string& key,
                                                                            const std::string& room_id,
                                                                            std::uint64_t after, std::uint64_t wait) {
        std::size_t index = 0;
        {
            std::lock_guard lock(held->mutex);
            index = held->asked.size();
            held->asked.push_back({after});
        }
        Result<protocol::EventsResponse> answer = fetch(server, key, room_id, after, wait);
        std::lock_guard lock(held->mutex);
        held->asked[index].answered = true;
        held->asked[index].answered_at = std::chrono::steady_clock::now();
        if (answer) held->asked[index].room = answer->room;
        return answer;
    };
    const auto all = {&a, &b};
    const auto until = [&](const std::function<bool()>& condition) { return test::frames_until(all, condition); };

    ASSERT_TRUE(until([&] { return test::lists_loaded(all); }));
    const std::string id = test::create_by_clicks(all, a);
    if (HasFatalFailure()) return;
    test::join_by_clicks(all, b, id, 2);
    if (HasFatalFailure()) return;

    a.ui.type(a.app, "聊天", "二号进程听得到吗");
    a.ui.click(a.app, "发送");
    b.ui.type(b.app, "聊天", "听得到");
    b.ui.click(b.app, "发送");
    ASSERT_TRUE(until([&] {
        return test::said(a, "乙", "听得到") && test::said(b, "甲", "二号进程听得到吗") &&
               test::said(a, "甲", "二号进程听得到吗") && test::said(b, "乙", "听得到");
    })) << a.error()
        << b.error();

    // A's request is held in process 1, asking for what follows the room A has.
    std::size_t waiting = 0;
    ASSERT_TRUE(until([&] {
        std::lock_guard lock(held->mutex);
        if (held->asked.empty() || held->asked.back().answered) return false;
        waiting = held->asked.size() - 1;
        return held->asked.back().after == a.app.lobby.current_room->seq;
    }));
    b.ui.click(b.app, "准备");
    const auto readied = std::chrono::steady_clock::now();
    ASSERT_TRUE(until([&] { return a.member(1) != nullptr && a.member(1)->ready; }));
    {
        std::lock_guard lock(held->mutex);
        const HeldRequests::Asked& woken = held->asked[waiting];
        ASSERT_TRUE(woken.answered);
        ASSERT_TRUE(woken.room.has_value());
        ASSERT_EQ(woken.room->members.size(), 2u);
        EXPECT_TRUE(woken.room->members[1].ready) << "the held request answered with 乙 ready";
        EXPECT_LT(woken.answered_at - readied, 5s) << "woken by the change, not by its wait's end";
    }

    ASSERT_TRUE(until([&] { return a.ui.enabled("开始游戏"); }));
    a.ui.click(a.app, "开始游戏");
    ASSERT_TRUE(until([&] { return a.syringe_starts() == 1 && b.syringe_starts() == 1; }))
        << a.app.launch.error.value_or("") << b.app.launch.error.value_or("");
    const auto seed = [](const Client& client) {
        const std::string ini = spawn_ini(client);
        const std::size_t at = ini.find("\r\nSeed=") + 7;
        return ini.substr(at, ini.find("\r\n", at) - at);
    };
    EXPECT_EQ(seed(a), seed(b));

    for (const Client* client : all) ASSERT_TRUE(test::end_syringes(client->game.path()));
    ASSERT_TRUE(until([&] {
        return app::running_game(a.app.launch.start) == nullptr && app::running_game(b.app.launch.start) == nullptr &&
               a.room(id) != nullptr && a.room(id)->state == "waiting" && b.room(id) != nullptr &&
               b.room(id)->state == "waiting";
    }));
    for (const test::LobbyProgram* lobby : {&first, &second}) {
        const api::ApiResult listed = api::run_request(api::request::ListRooms{lobby->address()});
        ASSERT_TRUE(std::holds_alternative<api::result::RoomsLoaded>(listed));
        const auto& rooms = std::get<api::result::RoomsLoaded>(listed).rooms;
        ASSERT_EQ(rooms.size(), 1u);
        EXPECT_EQ(rooms[0].state, "waiting");
        EXPECT_FALSE(rooms[0].start_payload);
    }
    EXPECT_EQ(a.syringe_starts(), 1u);
    EXPECT_EQ(b.syringe_starts(), 1u);
}

// The host ticks "满员且全部准备后自动开始" and never presses start: the
// game starts on both machines the moment the guest readies in the full
// room, and the room shows auto start off. The guest's game folder has the
// Chinese font, which its launch puts in place of cncnet.fnt; the host's has
// none, and its waiting room says so.
TEST_F(MatchOnMaps, AutoStartStartsTheGameWhenTheLastMemberReadies) {
    Client a{"甲", server_.address()};
    Client b{"乙", server_.address()};
    const std::string stock_font = "stock cncnet.fnt";
    const std::string chinese_font = "zh-Hans game.fnt";
    for (const Client* client : {&a, &b}) {
        ASSERT_TRUE(platform::write_file(client->game / "cncnet.fnt", stock_font));
    }
    const std::string font = launcher::chinese_font_path(b.game.path());
    ASSERT_TRUE(platform::create_directories(platform::parent_folder(font)));
    ASSERT_TRUE(platform::write_file(font, chinese_font));
    const auto all = {&a, &b};
    const auto until = [&](const std::function<bool()>& condition) { return test::frames_until(all, condition); };
    ASSERT_TRUE(until([&] { return test::lists_loaded(all); }));
    // Two places: the guest fills the room.
    a.app.create_form.max_players = 2;
    const std::string id = test::create_by_clicks(all, a);
    if (HasFatalFailure()) return;
    test::join_by_clicks(all, b, id, 2);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] { return a.app.launch.chinese_font_missing; })) << "the host's folder has no Chinese font";
    EXPECT_FALSE(b.app.launch.chinese_font_missing);

    const std::string box(app::ui::auto_start_caption);
    ASSERT_TRUE(until([&] { return a.ui.exists(box) && a.ui.enabled(box); })) << a.error();
    a.ui.wheel(a.app, ImVec2(a.ui.widget(box).min.x, 400), -10);
    a.ui.click(a.app, box);
    ASSERT_TRUE(until([&] {
        const auto& room = b.app.lobby.current_room;
        return room && room->auto_start.value_or(false);
    })) << a.error();
    EXPECT_EQ(a.syringe_starts(), 0u) << "not full and ready yet";

    ASSERT_TRUE(until([&] { return b.ui.exists("准备") && b.ui.enabled("准备"); })) << b.error();
    b.ui.click(b.app, "准备");
    ASSERT_TRUE(until([&] { return a.syringe_starts() == 1 && b.syringe_starts() == 1; }))
        << a.app.launch.error.value_or("") << b.app.launch.error.value_or("");
    for (const Client* client : all) {
        const auto& room = client->app.lobby.current_room;
        ASSERT_TRUE(room);
        EXPECT_EQ(room->auto_start, false) << "off once it fired";
        EXPECT_EQ(room->state, "starting");
    }
    EXPECT_EQ(text_of(b.game / "cncnet.fnt"), chinese_font);
    EXPECT_EQ(text_of(b.game / "cncnet.fnt.original"), stock_font);
    EXPECT_EQ(text_of(a.game / "cncnet.fnt"), stock_font) << "no font to copy";
    EXPECT_FALSE(platform::path_info(a.game / "cncnet.fnt.original").exists);
    for (const Client* client : all) ASSERT_TRUE(test::end_syringes(client->game.path()));
}

}  // namespace
}  // namespace vantorel
