// The map catalogue's routes and the host's map choice: the list, the bytes
// and previews over HTTP, every refusal of the map route, and what a change
// does to the room, its members and its ticket.

#include <gtest/gtest.h>

#include <stb_image.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "platform/digest.h"
#include "api/http_transport.h"
#include "server/lobby_service_support.h"
#include "server/map_catalogue.h"
#include "snow_valley_map/small_maps.h"

namespace vantorel::server {
namespace {

namespace gen = tools::snow_valley;

// The built-in map, the two-start fixture and the demo lobby's four-start map.
struct TestMaps {
    std::shared_ptr<const MapCatalogue> catalogue;
    std::string fixture_bytes;
    std::string four_bytes;
    std::string fixture;  // ids
    std::string four;
    std::string builtin;

    TestMaps() {
        auto maps = std::make_shared<MapCatalogue>();
        fixture_bytes = gen::compose_small_map(gen::fixture_map());
        four_bytes = gen::compose_small_map(gen::demo_maps().at(0).second);
        EXPECT_TRUE(maps->add("fixture.map", fixture_bytes));
        EXPECT_TRUE(maps->add("4_snow_corners.map", four_bytes));
        builtin = maps->maps().at(0).entry.id;
        fixture = maps->maps().at(1).entry.id;
        four = maps->maps().at(2).entry.id;
        catalogue = std::move(maps);
    }
};

std::string sha256_of(std::string_view bytes) { return to_hex(platform::sha256(bytes).value()); }

TEST(LobbyMaps, TheCatalogueItsFilesAndPreviewsComeOverHttp) {
    const TestMaps maps;
    const RunningServer server(no_update(), many_players_rooms(), many_players_server(), maps.catalogue);
    // A version 1 request and a version 2 one with a key read the same.
    const api::RequestHeaders keyed{std::string(64, 'a'), {}, {}};
    api::KeptConnection kept;
    for (const bool v2 : {false, true}) {
        const Result<std::string> listed = v2 ? api::fetch_body(kept, server.address(), "GET", "/api/maps", "", keyed)
                                              : server.fetch("GET", "/api/maps");
        ASSERT_TRUE(listed) << listed.error();
        const Result<protocol::MapsResponse> catalogue = json::decode<protocol::MapsResponse>(*listed);
        ASSERT_TRUE(catalogue) << catalogue.error();
        ASSERT_EQ(catalogue->maps.size(), 3u);
        EXPECT_EQ(catalogue->maps[0].file_name, "2_snow_valley.map");
        EXPECT_EQ(catalogue->maps[1].name, "Fixture");
        EXPECT_EQ(catalogue->maps[2].players, 4u);
    }
    const std::vector<std::pair<std::string, std::string>> files = {{maps.builtin, std::string(builtin_map_file())},
                                                                    {maps.fixture, maps.fixture_bytes},
                                                                    {maps.four, maps.four_bytes}};
    for (const auto& [id, bytes] : files) {
        const Result<std::string> file = server.fetch("GET", "/api/maps/" + id + "/file");
        ASSERT_TRUE(file) << file.error();
        EXPECT_EQ(*file, bytes);
        EXPECT_EQ(sha256_of(*file), id);
        const Result<std::string> png = server.fetch("GET", "/api/maps/" + id + "/preview.png");
        ASSERT_TRUE(png) << png.error();
        int width = 0;
        int height = 0;
        int channels = 0;
        ASSERT_TRUE(stbi_info_from_memory(reinterpret_cast<const unsigned char*>(png->data()),
                                          static_cast<int>(png->size()), &width, &height, &channels));
        const protocol::MapEntry& entry = maps.catalogue->find(id)->entry;
        EXPECT_EQ(static_cast<std::uint64_t>(width), entry.preview_width);
        EXPECT_EQ(static_cast<std::uint64_t>(height), entry.preview_height);
        EXPECT_EQ(channels, 3);
    }
    struct Case {
        std::string path;
        std::string failure;
    };
    const std::string unknown(64, '0');
    // The id with its first letter in upper case.
    std::string upper = maps.four;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'f') {
            c = static_cast<char>(c - 'a' + 'A');
            break;
        }
    }
    const Case cases[] = {
        {"/api/maps/" + unknown + "/file", "服务器返回 404: 地图不存在"},
        {"/api/maps/" + unknown + "/preview.png", "服务器返回 404: 地图不存在"},
        {"/api/maps/" + maps.four.substr(1) + "/file", "服务器返回 400: 地图编号无效"},
        {"/api/maps/" + upper + "/file", "服务器返回 400: 地图编号无效"},
        {"/api/maps/" + maps.four + "x/file", "服务器返回 400: 地图编号无效"},
        {"/api/maps/" + maps.four + "/preview.jpg", "服务器返回 404: 接口不存在"},
        {"/api/maps/" + maps.four, "服务器返回 404: 接口不存在"},
    };
    for (const Case& c : cases) {
        const Result<std::string> answer = server.fetch("GET", c.path);
        ASSERT_FALSE(answer) << c.path;
        EXPECT_EQ(answer.error(), c.failure) << c.path;
    }
}

std::string map_body(const std::string& player, const std::string& map) {
    return nlohmann::json{{"player", player}, {"map", map}}.dump();
}

std::string create_with_map(const std::string& host, const std::string& map, int max_players) {
    nlohmann::json body = nlohmann::json::parse(create_body(host));
    body["map"] = map;
    body["max_players"] = max_players;
    return body.dump();
}

nlohmann::json room_in(const Answer& answer) { return nlohmann::json::parse(answer.body).at("room"); }

std::string ready_with_start(const std::string& player, int start) {
    nlohmann::json body = nlohmann::json::parse(ready_body(player, 1));
    body["start"] = start;
    return body.dump();
}

// A v2 room of a host, a ready guest and a third member, on a lobby of the test maps.
struct MapRoom {
    TestMaps maps;
    Lobby lobby{Lobby::relaxed(), {}, maps.catalogue};
    Client host = v2_player('1');
    Client guest = v2_player('2', "198.51.100.2");
    Client third = v2_player('3', "198.51.100.3");
    std::string id;

    MapRoom() {
        const Answer created = lobby.send(host, "POST", "/api/rooms", create_with_map("主机", maps.four, 8));
        EXPECT_EQ(created.status, 200) << created.body;
        id = room_in(created).at("id").get<std::string>();
        EXPECT_EQ(lobby.act(guest, id, "join", player_body("客人")).status, 200);
        EXPECT_EQ(lobby.act(guest, id, "ready", ready_body("客人", 1)).status, 200);
    }
    Answer choose(const Client& client, const std::string& player, const std::string& map) {
        return lobby.act(client, id, "map", map_body(player, map));
    }
};

TEST(LobbyMaps, ACreateMayNameItsMap) {
    MapRoom room;
    const Answer listed = room.lobby.send(room.host, "GET", "/api/rooms");
    const nlohmann::json made = nlohmann::json::parse(listed.body).at("rooms").at(0);
    EXPECT_EQ(made.at("map_id"), room.maps.four);
    EXPECT_EQ(made.at("map_name"), "四方雪原");
    EXPECT_EQ(made.at("map_file"), "4_snow_corners.map");
    // Members beyond the map's starts may join to watch.
    EXPECT_EQ(made.at("max_players"), 8);
    // Unknown maps are refused; a version 1 create plays the built-in map.
    EXPECT_EQ(error_text(room.lobby.send(v2_player('4', "198.51.100.4"), "POST", "/api/rooms",
                                         create_with_map("别人", std::string(64, 'e'), 4))),
              "404 地图不存在");
    const Answer v1 = room.lobby.send(v1_player, "POST", "/api/rooms", create_with_map("老玩家", room.maps.four, 4));
    ASSERT_EQ(v1.status, 200) << v1.body;
    EXPECT_FALSE(room_in(v1).contains("map_id"));
    EXPECT_EQ(room_in(v1).at("map_file"), "2_snow_valley.map");
    EXPECT_EQ(room_in(v1).at("max_players"), 4);
}

TEST(LobbyMaps, EveryRefusalOfTheMapRouteCarriesItsText) {
    MapRoom room;
    ASSERT_EQ(room.lobby.act(room.third, room.id, "join", player_body("第三")).status, 200);
    const std::string v1_room = room.lobby.create(v1_player, "老玩家");
    struct Case {
        std::string what;
        Client client;
        std::string room_id;
        std::string body;
        std::string refusal;
    };
    const Case cases[] = {
        {"a guest", room.guest, room.id, map_body("客人", room.maps.builtin), "403 只有房主可以选择地图"},
        {"another key as the host", room.guest, room.id, map_body("主机", room.maps.builtin),
         "403 无权以该玩家的身份操作"},
        {"a stranger", v2_player('5', "198.51.100.5"), room.id, map_body("路人", room.maps.builtin),
         "404 玩家不在房间中"},
        {"an unknown map", room.host, room.id, map_body("主机", std::string(64, 'e')), "404 地图不存在"},
        {"a map with fewer starts than members", room.host, room.id, map_body("主机", room.maps.fixture),
         "409 此地图只有 2 个出生点，但有 3 名玩家"},
        {"an unknown room", room.host, "nope-1", map_body("主机", room.maps.builtin), "404 房间不存在"},
        {"a version 1 room", v2_player('6', "198.51.100.6"), v1_room, map_body("老玩家", room.maps.four),
         "409 该房间需要新版客户端，请更新 Vantorel"},
        {"a version 1 request", v1_player, room.id, map_body("主机", room.maps.builtin), "404 接口不存在"},
        {"a body without the map", room.host, room.id, player_body("主机"), "400 请求内容无效: missing field `map`"},
    };
    for (const Case& c : cases) {
        const std::string refusal = error_text(room.lobby.act(c.client, c.room_id, "map", c.body));
        EXPECT_TRUE(refusal.starts_with(c.refusal)) << c.what << ": " << refusal;
    }
    // None of them changed the room.
    const nlohmann::json now = room_in(room.lobby.act(room.host, room.id, "map", map_body("主机", room.maps.four)));
    EXPECT_EQ(now.at("map_id"), room.maps.four);
    EXPECT_TRUE(now.at("members").at(1).at("ready").get<bool>());

    // While the game starts, the map stays.
    ASSERT_EQ(room.lobby.act(room.third, room.id, "ready", ready_body("第三", 2)).status, 200);
    ASSERT_EQ(room.lobby.act(room.host, room.id, "start", player_body("主机")).status, 200);
    EXPECT_EQ(error_text(room.choose(room.host, "主机", room.maps.builtin)), "409 游戏已开始，不能更换地图");
}

TEST(LobbyMaps, AChangeUnreadiesTheOthersIsAnEventAndGoesIntoTheTicket) {
    MapRoom room;
    const Answer changed = room.choose(room.host, "主机", room.maps.fixture);
    ASSERT_EQ(changed.status, 200) << changed.body;
    const nlohmann::json after = room_in(changed);
    EXPECT_EQ(after.at("map_id"), room.maps.fixture);
    EXPECT_EQ(after.at("map_name"), "Fixture");
    EXPECT_EQ(after.at("map_file"), "fixture.map");
    EXPECT_TRUE(after.at("members").at(0).at("ready").get<bool>()) << "the host stays ready";
    EXPECT_FALSE(after.at("members").at(1).at("ready").get<bool>());
    // The fixture's two starts are what the slot rules count now.
    EXPECT_EQ(error_text(room.lobby.act(room.guest, room.id, "ready", ready_with_start("客人", 3))),
              "409 此地图只有 2 个出生点，没有出生点 3");
    EXPECT_EQ(room.lobby.act(room.guest, room.id, "ready", ready_with_start("客人", 2)).status, 200);
    // Back on the four-start map, start 4 is there; on the fixture again, it
    // is not, and becomes random.
    room.choose(room.host, "主机", room.maps.four);
    ASSERT_EQ(room.lobby.act(room.guest, room.id, "ready", ready_with_start("客人", 4)).status, 200);
    const nlohmann::json smaller = room_in(room.choose(room.host, "主机", room.maps.fixture));
    EXPECT_EQ(smaller.at("members").at(1).at("start"), 0);
    room.choose(room.host, "主机", room.maps.four);

    const Answer events = room.lobby.send(room.guest, "GET", "/api/rooms/" + room.id + "/events?after=0");
    const Result<protocol::EventsResponse> decoded = protocol::decode_events_response(events.body);
    ASSERT_TRUE(decoded) << decoded.error();
    std::vector<std::string> changes;
    for (const protocol::Event& event : decoded->events) {
        if (event.kind == protocol::event_kind::changed) changes.push_back(event.player);
    }
    // The guest's ready, then the host's maps and the guest's starts between them.
    EXPECT_EQ(changes, (std::vector<std::string>{"客人", "主机", "客人", "主机", "客人", "主机", "主机"}));

    ASSERT_EQ(room.lobby.act(room.guest, room.id, "ready", ready_body("客人", 1)).status, 200);
    const Answer started = room.lobby.act(room.host, room.id, "start", player_body("主机"));
    ASSERT_EQ(started.status, 200) << started.body;
    const nlohmann::json ticket = room_in(started).at("start_payload");
    EXPECT_EQ(ticket.at("map_id"), room.maps.four);
    EXPECT_EQ(ticket.at("map_file"), "4_snow_corners.map");
    EXPECT_EQ(ticket.at("map_name"), "四方雪原");
    // Version 1 clients listing the rooms never see the v2 key.
    const Answer v1_list = room.lobby.send(v1_player, "GET", "/api/rooms");
    EXPECT_EQ(v1_list.body.find("map_id"), std::string::npos) << v1_list.body;
}

TEST(LobbyMaps, AMapChangeOverHttpUnreadiesTheGuestAndARefusalKeepsTheRoom) {
    const TestMaps maps;
    const RunningServer server(no_update(), many_players_rooms(), many_players_server(), maps.catalogue);
    const api::RequestHeaders host{std::string(64, 'a'), {}, {}};
    const api::RequestHeaders guest{std::string(64, 'b'), {}, {}};
    api::KeptConnection kept;
    const auto post = [&](const api::RequestHeaders& who, const std::string& path, const std::string& body) {
        return api::fetch_body(kept, server.address(), "POST", path, body, who);
    };
    const Result<std::string> created = post(host, "/api/rooms", create_with_map("主机", maps.four, 4));
    ASSERT_TRUE(created) << created.error();
    const std::string id = nlohmann::json::parse(*created).at("room").at("id").get<std::string>();
    const std::string room = "/api/rooms/" + id;
    ASSERT_TRUE(post(guest, room + "/join", player_body("客人")));
    ASSERT_TRUE(post(guest, room + "/ready", ready_body("客人", 1)));

    const Result<std::string> by_guest = post(guest, room + "/map", map_body("客人", maps.fixture));
    ASSERT_FALSE(by_guest);
    EXPECT_EQ(by_guest.error(), "服务器返回 403: 只有房主可以选择地图");
    const Result<std::string> changed = post(host, room + "/map", map_body("主机", maps.fixture));
    ASSERT_TRUE(changed) << changed.error();
    const nlohmann::json after = nlohmann::json::parse(*changed).at("room");
    EXPECT_EQ(after.at("map_id"), maps.fixture);
    EXPECT_EQ(after.at("map_file"), "fixture.map");
    EXPECT_FALSE(after.at("members").at(1).at("ready").get<bool>());
}

TEST(LobbyMaps, DownloadsTakeNothingFromTheShareOfRequestsThatChangeRooms) {
    const TestMaps maps;
    LobbyPolicy policy = Lobby::relaxed();
    policy.requests_per_address = RateLimit{1, 1};
    policy.identity.requests_per_id = RateLimit{1, 1};
    Lobby lobby(policy, {}, maps.catalogue);
    for (const Client& client : {v1_player, v2_player('1')}) {
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(lobby.send(client, "GET", "/api/maps/" + maps.four + "/file").status, 200);
            EXPECT_EQ(lobby.send(client, "GET", "/api/maps").status, 200);
        }
    }
    EXPECT_EQ(lobby.send(v1_player, "POST", "/api/rooms", create_body("老玩家")).status, 200);
    EXPECT_EQ(lobby.send(v2_player('1'), "POST", "/api/rooms", create_body("主机")).status, 200);
}

}  // namespace
}  // namespace vantorel::server
