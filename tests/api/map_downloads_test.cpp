// The maps' requests against a scripted v2 server: the catalogue decoded
// strictly and bounded, a preview's bytes and their cap, the map request's
// and the create body's map.

#include <gtest/gtest.h>

#include <string>

#include "api/api_operations.h"
#include "api/http_transport.h"
#include "api/lobby_client.h"
#include "api/map_downloads.h"
#include "protocol/request_bodies.h"
#include "support/keeping_server.h"

namespace vantorel::api {
namespace {

using test::KeepingServer;
using test::ScriptServer;

const std::string key(64, 'c');
const std::string map_id(64, 'e');

std::string first_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

std::string map_json(const std::string& id, const std::string& name, const std::string& starts) {
    return R"({"id":")" + id + R"(","name":")" + name +
           R"(","file_name":"f.map","players":2,"size_bytes":10,"preview_width":8,"preview_height":4,"starts":)" +
           starts + "}";
}

// A server that answers every request with one body.
KeepingServer answering(std::string body) {
    return KeepingServer([body = std::move(body)](platform::TcpStream& connection, const std::string&, std::size_t) {
        ScriptServer::write_all(connection, KeepingServer::kept_answer(body));
        return false;
    });
}

TEST(MapDownloads, TheCatalogueIsDecodedStrictlyAndBounded) {
    LobbyClient client;
    std::string starts = "[";
    for (int i = 0; i < 12; ++i) starts += std::string(i ? "," : "") + "[" + std::to_string(i) + ",3]";
    starts += "]";
    const std::string body = R"({"maps":[)" + map_json(map_id, std::string(80, 'n'), starts) + "," +
                             map_json("../../api/rooms", "路径", "[]") + "," +
                             map_json(std::string(64, 'E'), "大写", "[]") + "]}";
    KeepingServer server = answering(body);
    const Result<protocol::MapsResponse> catalogue = client.fetch_map_catalogue(server.address(), key);
    ASSERT_TRUE(catalogue) << catalogue.error();
    ASSERT_EQ(catalogue->maps.size(), 1u) << "an entry without a map id is left out";
    const protocol::MapEntry& entry = catalogue->maps[0];
    EXPECT_EQ(entry.id, map_id);
    EXPECT_EQ(entry.name, std::string(63, 'n') + "…");
    ASSERT_EQ(entry.starts.size(), 8u) << "eight positions at most";
    EXPECT_EQ(entry.starts[7], (protocol::MapStart{7, 3}));
    const std::string sent = server.requests().back();
    EXPECT_EQ(first_line(sent), "GET /api/maps HTTP/1.1");
    EXPECT_NE(sent.find("\r\nAuthorization: Bearer " + key + "\r\n"), std::string::npos);

    struct Case {
        const char* what;
        std::string body;
    };
    const Case refused[] = {
        {"no maps", R"({"rooms":[]})"},
        {"a start of one number", R"({"maps":[)" + map_json(map_id, "n", R"([[1]])") + "]}"},
        {"a start off the grid", R"({"maps":[)" + map_json(map_id, "n", R"([[1.5,2]])") + "]}"},
        {"a negative player count",
         R"({"maps":[{"id":")" + map_id +
             R"(","name":"n","file_name":"f","players":-2,"size_bytes":1,"preview_width":1,"preview_height":1,"starts":[]}]})"},
        {"a name that is a number",
         R"({"maps":[{"id":")" + map_id +
             R"(","name":7,"file_name":"f","players":2,"size_bytes":1,"preview_width":1,"preview_height":1,"starts":[]}]})"},
    };
    for (const Case& c : refused) {
        client.close_connections();
        KeepingServer bad = answering(c.body);
        const Result<protocol::MapsResponse> answer = client.fetch_map_catalogue(bad.address(), key);
        ASSERT_FALSE(answer) << c.what;
        EXPECT_TRUE(answer.error().starts_with("服务器 JSON 无效")) << c.what << ": " << answer.error();
    }
}

TEST(MapDownloads, APreviewComesAsItsBytesWithinItsCap) {
    LobbyClient client;
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'p');
    KeepingServer server = answering(png);
    const Result<std::string> bytes = client.fetch_map_preview(server.address(), key, map_id, 4000);
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, png);
    EXPECT_EQ(first_line(server.requests().back()), "GET /api/maps/" + map_id + "/preview.png HTTP/1.1");

    client.close_connections();
    const Result<std::string> capped = client.fetch_map_preview(server.address(), key, map_id, 1000);
    ASSERT_FALSE(capped) << "a preview past its cap is refused";
    EXPECT_NE(capped.error().find("上限"), std::string::npos) << capped.error();

    // The cap follows the announced size: enough for the rows stored
    // without compression, never more than the fixed limit.
    EXPECT_GE(preview_byte_limit(8, 4), 4u * (1 + 8 * 4));
    EXPECT_LT(preview_byte_limit(8, 4), 2048u);
    EXPECT_GE(preview_byte_limit(512, 512), 512u * (1 + 512 * 4));
    EXPECT_EQ(preview_byte_limit(100000, 100000), preview_size_limit);
    EXPECT_EQ(preview_byte_limit(0, 0), preview_size_limit);
}

TEST(MapDownloads, TheMapRequestAndTheCreateBodysMap) {
    LobbyClient client;
    const std::string room =
        R"({"room":{"id":"r 1","name":"n","game":"g","mod_name":"m","mod_version":"1","map_name":"mp","map_file":"f",)"
        R"("host":"h","players":1,"max_players":2,"status":"s","region":"r","require_password":false,"state":"waiting",)"
        R"("members":[],"map_id":")" +
        map_id + R"("}})";
    KeepingServer server = answering(room);
    const ApiResult answer = client.run(request::SetRoomMap{server.address(), "r 1", "房主", map_id, key});
    ASSERT_TRUE(std::holds_alternative<result::RoomLoaded>(answer));
    EXPECT_EQ(std::get<result::RoomLoaded>(answer).room.map_id, map_id);
    const std::string sent = server.requests().back();
    EXPECT_EQ(first_line(sent), "POST /api/rooms/r%201/map HTTP/1.1");
    EXPECT_EQ(body_of(sent), R"({"player":"房主","map":")" + map_id + R"("})");

    protocol::CreateRoomRequest create{"房", "g", "m", "1", "森林", "p", 2, "自动", false};
    EXPECT_EQ(protocol::encode_create_room_body(create)->find("\"map\""), std::string::npos)
        << "no map: the body of version 1";
    create.map = map_id;
    const Result<std::string> with_map = protocol::encode_create_room_body(create);
    EXPECT_TRUE(with_map->ends_with(R"(,"require_password":false,"map":")" + map_id + R"("})")) << *with_map;
}

}  // namespace
}  // namespace vantorel::api
