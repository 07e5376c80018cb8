// Auto start: only the host of a version 2 room turns it on; the server then
// starts the room as the host's start would the moment its seats are filled
// and every member is ready, and turns it off as it fires or when that start
// fails. Run over the store in memory and (VANTOREL_TEST_STORE=redis) in Redis.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/game_options.h"
#include "server/lobby_service_support.h"
#include "server/map_catalogue.h"
#include "snow_valley_map/small_maps.h"
#include "support/stock_relay.h"

namespace vantorel::server {
namespace {

// The name goes into the JSON text as it is, so callers must pass one without quotes or
// backslashes. The flag is written as a bare true or false, not as a string.
std::string auto_start_body(const std::string& player, bool on) {
    return R"({"player":")" + player + R"(","on":)" + (on ? "true" : "false") + "}";
}

// Both the parse and the lookup throw when the body is not JSON or has no "room", so a refused
// request ends the test here with an exception. Tests that want a readable failure check the
// status first.
nlohmann::json room_of(const Answer& answer) { return nlohmann::json::parse(answer.body).at("room"); }

// The demo lobby's four-start map, alone in a catalogue.
struct FourStarts {
    // The checks here are EXPECT, since the ASSERT macros return from the function and cannot be
    // used in a constructor.
    FourStarts() {
        auto maps = std::make_shared<MapCatalogue>();
        EXPECT_TRUE(maps->add("4_snow_corners.map",
                              tools::snow_valley::compose_small_map(tools::snow_valley::demo_maps().at(0).second)));
        // The id is read back from the catalogue instead of being worked out here. It has to be
        // taken before the move below, which leaves maps null.
        id = maps->maps().back().entry.id;
        catalogue = std::move(maps);
    }
    std::shared_ptr<const MapCatalogue> catalogue;
    std::string id;
};

// A version 2 room of `seats` places on a four-start map, its host and
// `joining` guests (by default one for each other seat) joined, none ready,
// its games through stock relays' stand-ins that answer or fail.
struct AutoStartRoom {
    explicit AutoStartRoom(int seats = 3, std::vector<bool> answering = {true},
                           std::optional<std::size_t> joining = std::nullopt) {
        RelaySetup setup;
        for (std::size_t i = 0; i < answering.size(); ++i) {
            relays.push_back(std::make_unique<test::StockRelay>(answering[i]));
            setup.statics.push_back(
                {std::string(1, static_cast<char>('a' + i)), "127.0.0.1", relays.back()->port(), "华北", "联通"});
        }
        // The lobby is an optional so that it can be built here, after the map and the relays it
        // is given are ready.
        lobby.emplace(Lobby::relaxed(), StoreLimits{}, map.catalogue, setup);
        std::string body = create_body("主机");
        // 15 is the length of "max_players":4 with its quotes: 13 for the quoted key, one for the
        // colon, one for the digit. If create_body stopped writing exactly that text, find would
        // give npos and replace would throw.
        body.replace(body.find("\"max_players\":4"), 15, "\"max_players\":" + std::to_string(seats));
        // Inserting one place before the end puts the map key inside the object, ahead of its
        // closing brace.
        body.insert(body.size() - 1, R"(,"map":")" + map.id + "\"");
        const Answer created = lobby->send(host, "POST", "/api/rooms", body);
        EXPECT_EQ(created.status, 200) << created.body;
        id = room_of(created).at("id").get<std::string>();
        EXPECT_EQ(room_of(created).at("auto_start"), false) << "a new room starts with it off";
        // With four seats and no joining given, guests 0, 1 and 2 join in that order; with joining
        // 1, only guest 0 does and the other seats stay free.
        for (std::size_t i = 0; i < joining.value_or(static_cast<std::size_t>(seats) - 1); ++i) {
            EXPECT_EQ(lobby->act(guests[i], id, "join", player_body(guest_names[i])).status, 200);
        }
    }
    Answer turn(bool on) { return lobby->act(host, id, "auto-start", auto_start_body("主机", on)); }
    // The host's computers: each of the difficulty, its other values random.
    Answer computers(const std::vector<int>& difficulties) {
        // Builds the array by hand, with a comma before each entry but the first. The list sent is
        // the whole set of computers, not an addition: a caller adding one sends the earlier ones
        // again.
        std::string list;
        for (const int difficulty : difficulties) {
            list += (list.empty() ? "" : ",") + std::string(R"({"difficulty":)") + std::to_string(difficulty) +
                    R"(,"side":255,"color":255,"team":0,"start":0})";
        }
        return lobby->act(host, id, "computers", R"({"player":"主机","computers":[)" + list + "]}");
    }
    // Guests count from 0 and the number passed on is one higher, so guest 0 sends 1 and guest 1
    // sends 2, and no two guests send the same.
    Answer ready(std::size_t guest) {
        return lobby->act(guests[guest], id, "ready", ready_body(guest_names[guest], static_cast<int>(guest) + 1));
    }
    // The room as the host's own join (idempotent for a member) gives it.
    nlohmann::json now() { return room_of(lobby->act(host, id, "join", player_body("主机"))); }
    // Reading after 0 asks for the events from the beginning, so the back of the array is the
    // latest one.
    nlohmann::json events() {
        return nlohmann::json::parse(lobby->send(host, "GET", "/api/rooms/" + id + "/events?after=0").body)
            .at("events");
    }
    std::size_t relay_requests() const {
        std::size_t count = 0;
        for (const auto& relay : relays) count += relay->requests().size();
        return count;
    }

    FourStarts map;
    std::vector<std::unique_ptr<test::StockRelay>> relays;
    std::optional<Lobby> lobby;
    Client host = v2_player('1');
    // Runs parallel to guest_names: index i is the same guest in both, and a request pairing one
    // guest's client with another's name would fail.
    std::vector<Client> guests = {v2_player('2', "198.51.100.2"), v2_player('3', "198.51.100.3"),
                                  v2_player('4', "198.51.100.4")};
    std::vector<std::string> guest_names = {"客人", "来宾", "访客"};
    std::string id;
};

TEST(LobbyAutoStart, OnlyTheHostOfAWaitingVersion2RoomTurnsItOnOrOff) {
    AutoStartRoom room;
    Lobby& lobby = *room.lobby;
    // A version 1 room in the same lobby lets the table cross the versions both ways: a newer
    // client on this room, and an older client on the newer room.
    const std::string v1_room = lobby.create(v1_player, "老房主");
    // Each refusal is the status and the message as error_text joins them. The column in the
    // missing field message counts UTF-8 bytes: {"player": is 10, the quoted two-character name is
    // 8 and the closing brace 1, which makes 19.
    const struct {
        const char* what;
        Client client;
        std::string room;
        std::string body;
        std::string refusal;
    } cases[] = {
        {"a guest", room.guests[0], room.id, auto_start_body("客人", true), "403 只有房主可以设置自动开始"},
        {"the host's name without its key", room.guests[0], room.id, auto_start_body("主机", true),
         "403 无权以该玩家的身份操作"},
        {"no member of the room", v2_player('9', "198.51.100.9"), room.id, auto_start_body("路人", true),
         "404 玩家不在房间中"},
        {"no such room", room.host, "r-none", auto_start_body("主机", true), "404 房间不存在"},
        {"a body without on", room.host, room.id, player_body("主机"),
         "400 请求内容无效: missing field `on` at line 1 column 19"},
        {"a version 1 room", v2_player('8', "198.51.100.8"), v1_room, auto_start_body("老房主", true),
         "409 该房间需要新版客户端，请更新 Vantorel"},
        {"a version 1 request", v1_player, room.id, auto_start_body("主机", true), "404 接口不存在"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(error_text(lobby.act(row.client, row.room, "auto-start", row.body)), row.refusal);
    }
    EXPECT_EQ(room.now().at("auto_start"), false) << "no refused request turned it on";

    const Answer on = room.turn(true);
    ASSERT_EQ(on.status, 200) << on.body;
    EXPECT_EQ(room_of(on).at("auto_start"), true);
    EXPECT_EQ(room.events().back().at("kind"), "changed") << "the members hear of it";
    const Answer off = room.turn(false);
    ASSERT_EQ(off.status, 200) << off.body;
    EXPECT_EQ(room_of(off).at("auto_start"), false);

    // A version 1 client sees no such key, and the server lists the feature.
    const Answer listed = lobby.send(v1_player, "GET", "/api/rooms");
    // The raw text is searched, not one parsed room, so the key may not turn up anywhere in the
    // answer.
    EXPECT_EQ(listed.body.find("auto_start"), std::string::npos) << listed.body;
    const auto features = nlohmann::json::parse(lobby.send(room.host, "GET", "/api/server").body).at("features");
    EXPECT_NE(std::find(features.begin(), features.end(), "auto_start"), features.end()) << features;
}

TEST(LobbyAutoStart, TheRoomStartsWhenItsLastMemberReadiesAndTheFlagGoesOff) {
    // Three seats: the host and two guests. The host never sends ready in this test, so the start
    // depends on the guests' readiness alone.
    AutoStartRoom room(3);
    ASSERT_EQ(room.turn(true).status, 200);
    ASSERT_EQ(room.ready(0).status, 200);
    EXPECT_EQ(room.now().at("state"), "waiting") << "one guest still not ready";
    EXPECT_EQ(room.relay_requests(), 0u);

    // This guest's request is what sets off the start. The room is read straight after it without
    // waiting, so the start must be complete by the time ready is answered.
    const Answer last = room.ready(1);
    ASSERT_EQ(last.status, 200) << last.body;
    const nlohmann::json started = room.now();
    EXPECT_EQ(started.at("state"), "starting") << started;
    EXPECT_EQ(started.at("auto_start"), false) << "off once it fired";
    EXPECT_EQ(room.relay_requests(), 1u) << "the ids came from the relay, as the host's start takes them";
    const nlohmann::json events = room.events();
    EXPECT_EQ(events.back().at("kind"), "starting");
    // The event names the host although a guest's request triggered it.
    EXPECT_EQ(events.back().at("player"), "主机") << "started as the host's start";
    const nlohmann::json ticket = started.at("start_payload");
    ASSERT_EQ(ticket.at("players").size(), 3u);
    for (const nlohmann::json& player : ticket.at("players")) EXPECT_NE(player.at("tunnel_id"), 0);
    // The only relay configured is the first, which the fixture names "a".
    EXPECT_EQ(ticket.at("relay"), "a");

    // The match over, the room waits again with the flag off: ready again,
    // nobody starts it.
    ASSERT_EQ(room.lobby->act(room.host, room.id, "game-ended", player_body("主机")).status, 200);
    // The host and both guests each report the end before the room is expected to wait again.
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(room.lobby->act(room.guests[i], room.id, "game-ended", player_body(room.guest_names[i])).status, 200);
    }
    ASSERT_EQ(room.now().at("state"), "waiting");
    ASSERT_EQ(room.ready(0).status, 200);
    ASSERT_EQ(room.ready(1).status, 200);
    EXPECT_EQ(room.now().at("state"), "waiting") << "one start per turn of the flag";
    // Still the one request from the first start: readying again did not even reach the relay.
    EXPECT_EQ(room.relay_requests(), 1u);
}

// In the first row guest 1 leaves, so two of three seats are taken. In the second both guests stay
// and send ready, but guest 1 as a spectator, which leaves a seat open. In the third all four
// seats are taken and guest 2 never readies.
TEST(LobbyAutoStart, ARoomNotFullOrNotAllReadyIsNotStarted) {
    const struct {
        const char* what;
        int seats;
        // Guests who join, and who of them are ready or spectate.
        std::size_t ready;
        bool last_spectates;
    } cases[] = {
        {"one of three seats empty", 3, 1, false},
        {"a spectator takes no seat", 3, 2, true},
        {"full, one guest not ready", 4, 2, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        AutoStartRoom room(row.seats);
        const std::size_t guests = static_cast<std::size_t>(row.seats) - 1;
        // True for the first row alone, the one that needs an empty seat.
        if (row.seats == 3 && !row.last_spectates) {
            ASSERT_EQ(room.lobby->act(room.guests[1], room.id, "leave", player_body("来宾")).status, 200);
        }
        // Turned on before anyone readies, so every ready below is a chance for the room to start
        // wrongly.
        ASSERT_EQ(room.turn(true).status, 200);
        for (std::size_t i = 0; i < row.ready; ++i) {
            // Picks the last guest: with three seats there are two guests, so it is i = 1.
            const bool spectates = row.last_spectates && i + 1 == guests;
            const std::string body = spectates ? R"({"player":")" + room.guest_names[i] +
                                                     R"(","ready":true,"team":0,"side":255,"color":)" +
                                                     std::to_string(i + 1) + R"(,"spectator":true})"
                                               : ready_body(room.guest_names[i], static_cast<int>(i) + 1);
            // A spectator's change asks for ready again: the second says it.
            for (int times = spectates ? 2 : 1; times > 0; --times) {
                ASSERT_EQ(room.lobby->act(room.guests[i], room.id, "ready", body).status, 200);
            }
        }
        const nlohmann::json now = room.now();
        EXPECT_EQ(now.at("state"), "waiting") << now;
        // Only a start, done or failed, turns the flag off; an unmet condition leaves it on.
        EXPECT_EQ(now.at("auto_start"), true) << "still waiting for the room to fill";
        EXPECT_EQ(room.relay_requests(), 0u);
    }
}

// Computers take seats as players do: a room of host, guest and computers
// starts the moment the guest readies once the computers fill it, never
// while a seat is free; the last computer asks the guest to ready again.
TEST(LobbyAutoStart, ComputersFillTheRoomAndItStartsWhenTheGuestReadies) {
    // Three seats test a single computer filling the room, four test a second one added to a
    // first.
    for (const int seats : {3, 4}) {
        SCOPED_TRACE(std::to_string(seats) + " seats");
        AutoStartRoom room(seats, {true}, 1);
        ASSERT_EQ(room.turn(true).status, 200);
        // All but the last computer: one seat stays free.
        std::vector<int> difficulties;
        // The 3 stands for the host, the guest and the seat kept free: three seats give no
        // computer yet, four give one.
        for (int i = 0; i + 3 < seats; ++i) difficulties.push_back(protocol::difficulty_hard);
        if (!difficulties.empty()) {
            ASSERT_EQ(room.computers(difficulties).status, 200);
        }
        ASSERT_EQ(room.ready(0).status, 200);
        nlohmann::json now = room.now();
        EXPECT_EQ(now.at("state"), "waiting") << "a seat is free: " << now;
        EXPECT_EQ(now.at("auto_start"), true);

        // The earlier computers stay in the list and are sent again with the new one, since the
        // request carries the full set.
        difficulties.push_back(protocol::difficulty_easy);
        const Answer filled = room.computers(difficulties);
        ASSERT_EQ(filled.status, 200) << filled.body;
        now = room.now();
        EXPECT_EQ(now.at("state"), "waiting") << "the guest is asked to ready again: " << now;
        // Members are in order of joining, so index 1 is the guest, who was ready until the last
        // computer came in.
        EXPECT_EQ(now.at("members").at(1).at("ready"), false);
        EXPECT_EQ(room.relay_requests(), 0u);

        const Answer ready = room.ready(0);
        ASSERT_EQ(ready.status, 200) << ready.body;
        const nlohmann::json started = room.now();
        ASSERT_EQ(started.at("state"), "starting") << started;
        EXPECT_EQ(started.at("auto_start"), false);
        EXPECT_EQ(room.relay_requests(), 1u);
        EXPECT_EQ(room.events().back().at("kind"), "starting");

        // The ticket holds the two players and the computers as the host
        // set them, their random colours and starts drawn apart from the
        // players' and each other's.
        const nlohmann::json ticket = started.at("start_payload");
        ASSERT_EQ(ticket.at("players").size(), 2u);
        const nlohmann::json& computers = ticket.at("computers");
        ASSERT_EQ(computers.size(), difficulties.size()) << ticket;
        std::set<int> colours;
        std::set<int> starts;
        for (const nlohmann::json& player : ticket.at("players")) {
            colours.insert(player.at("color").get<int>());
            starts.insert(player.at("start").get<int>());
        }
        for (std::size_t i = 0; i < computers.size(); ++i) {
            EXPECT_EQ(computers[i].at("difficulty"), difficulties[i]);
            // The computers were sent with side 255, so a value within the range of real sides
            // shows that one was drawn.
            EXPECT_LE(computers[i].at("side").get<int>(), protocol::side_last);
            // The second of insert's result is false for a value already in the set, so this fails
            // on a colour shared with a player or an earlier computer.
            EXPECT_TRUE(colours.insert(computers[i].at("color").get<int>()).second) << ticket;
            EXPECT_TRUE(starts.insert(computers[i].at("start").get<int>()).second) << ticket;
        }
        // Also catches two players on one start, which the inserts for the players do not check.
        // Four seats mean two players and two computers, so all four starts of the map are used;
        // three seats use three of them.
        EXPECT_EQ(starts.size(), static_cast<std::size_t>(seats));
        EXPECT_EQ(starts.count(protocol::start_random), 0u) << ticket;
        EXPECT_EQ(colours.count(protocol::color_random), 0u) << ticket;
    }
}

TEST(LobbyAutoStart, TurnedOnInARoomFullAndReadyItStartsAtOnce) {
    // Two seats, so the host and one guest fill the room and a single ready meets the whole
    // condition.
    AutoStartRoom room(2);
    ASSERT_EQ(room.ready(0).status, 200);
    EXPECT_EQ(room.now().at("state"), "waiting") << "off: the host starts";
    // No ready follows, so the request that sets the flag must itself check the room and start it.
    ASSERT_EQ(room.turn(true).status, 200);
    EXPECT_EQ(room.now().at("state"), "starting");
    EXPECT_EQ(room.now().at("auto_start"), false);
}

TEST(LobbyAutoStart, AFailedStartTurnsItOffAndTellsTheRoomWhy) {
    // Two relays, both failing, so that the start has a second one to try before it gives up.
    AutoStartRoom room(2, {false, false});
    ASSERT_EQ(room.turn(true).status, 200);
    const Answer ready = room.ready(0);
    // The failed start does not turn the guest's own request into an error; the room learns of it
    // from the event checked below.
    ASSERT_EQ(ready.status, 200) << "the guest's ready stands: " << ready.body;
    const nlohmann::json now = room.now();
    EXPECT_EQ(now.at("state"), "waiting");
    EXPECT_EQ(now.at("auto_start"), false) << "off after the failed start";
    // The default of null lets this pass both when the key is absent and when it is present but
    // null.
    EXPECT_TRUE(now.value("start_payload", nlohmann::json()).is_null());
    EXPECT_EQ(room.relay_requests(), 2u) << "each relay was asked, as the host's start asks them";
    const nlohmann::json last = room.events().back();
    EXPECT_EQ(last.at("kind"), "changed");
    // No member is named here, unlike the event of a successful start, which carries the host's
    // name.
    EXPECT_EQ(last.at("player"), "");
    EXPECT_EQ(last.at("text"), "自动开始失败：没有可用的中继服务器，请稍后再试");

    // Nothing starts it again until the host turns it back on.
    ASSERT_EQ(room.lobby
                  ->act(room.guests[0], room.id, "ready",
                        R"({"player":"客人","ready":false,"team":0,)"
                        R"("side":255,"color":1})")
                  .status,
              200);
    // The guest went back to not ready first, so this is a real change to ready in a full room.
    // The count staying at 2 shows that no new start was tried.
    ASSERT_EQ(room.ready(0).status, 200);
    EXPECT_EQ(room.relay_requests(), 2u);
}

}  // namespace
}  // namespace vantorel::server
