// The player's room's map: fetched from a loopback server when the client
// does not hold it, kept only once checked, and "准备" only with it.

#include "app/map_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/actions.h"
#include "app/room_view.h"
#include "launcher/map_files.h"
#include "platform/files.h"
#include "platform/socket.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
#include "support/rooms.h"
#include "support/script_server.h"

namespace vantorel::app {
namespace {

using std::chrono::milliseconds;
using test::ScriptServer;

const std::string map_bytes = "[Basic]\r\nName=山谷\r\nPlayers=2\r\n[Map]\r\nSize=0,0,50,50\r\n";
const std::string other_bytes = "[Basic]\r\nName=别的地图\r\n";

std::string map_answer(const std::string& body) {
    return ScriptServer::http_answer("HTTP/1.1 200 OK", body,
                                     "Content-Length: " + std::to_string(body.size()) + "\r\n");
}

// Player B in a version 2 room of a server that lists maps, at the loopback
// server's address; the room names the map.
class MapFetch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::path_info(app().paths.maps_folder).exists == false); }

    LobbyApp& app() { return caught_.app; }

    void serve(ScriptServer& server, std::vector<std::string> features = {"identity", "events", "maps"}) {
        app().lobby.server_address = server.address();
        app().lobby.described_address = server.address();
        app().lobby.player_key = std::string(64, 'b');
        app().outside.server_key = [](const std::string&, const std::string&) { return std::string(64, 'k'); };
        ServerVersion& version = app().lobby.servers[server.address()];
        version.known = ServerVersion::Known::v2;
        version.info = protocol::ServerInfo{2, "北方大厅", "", std::move(features), std::nullopt};
    }
    void enter(const std::string& map_id) {
        protocol::Room room = test::listed_room("r", "waiting", {"A", "B"});
        room.members[0].host = true;
        room.members[1].ready = false;
        room.protocol = 2;
        room.map_id = map_id;
        room.map_name = "山谷";
        app().lobby.nickname = "B";
        app().lobby.rooms = {room};
        app().lobby.selected_room_id = room.id;
        app().lobby.current_room = room;
    }
    // Runs the frame step until the fetch it starts has ended.
    void settle() {
        follow_room_map(app());
        ASSERT_TRUE(test::eventually([&] {
            follow_room_map(app());
            return !app().tasks.map_file.running();
        }));
    }
    std::vector<std::string> kept() const {
        Result<std::vector<std::string>> names = platform::list_folder(caught_.app.paths.maps_folder);
        return names ? *names : std::vector<std::string>{};
    }

    test::CaughtApp caught_;
    const std::string id = launcher::map_id_of(map_bytes);
};

TEST_F(MapFetch, FetchesChecksAndKeepsTheMapAndReadyWaitsForIt) {
    ScriptServer server(ScriptServer::answer(map_answer(map_bytes)));
    serve(server);
    enter(id);
    EXPECT_FALSE(room_view(app()).can_ready);
    toggle_ready(app(), "r");
    EXPECT_TRUE(caught_.sent().empty()) << "no ready without the map";

    settle();
    EXPECT_EQ(app().room_map.verified, id);
    EXPECT_FALSE(app().room_map.error.has_value());
    EXPECT_EQ(kept(), std::vector<std::string>{id + ".map"});
    EXPECT_EQ(*platform::read_file(launcher::map_file_path(app().paths.maps_folder, id)), map_bytes);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(server.requests()[0].starts_with("GET /api/maps/" + id + "/file HTTP/1.1\r\n"));
    EXPECT_TRUE(room_view(app()).can_ready);
    EXPECT_EQ(room_map_line(app()), "");
    toggle_ready(app(), "r");
    const std::vector<api::ApiRequest> sent = caught_.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::get<api::request::SetReady>(sent[0]).ready);

    // The host picks another map: not held, so no ready until it comes; a
    // player who is ready may still take it back.
    enter(launcher::map_id_of(other_bytes));
    EXPECT_FALSE(room_view(app()).can_ready);
    app().lobby.current_room->members[1].ready = true;
    EXPECT_TRUE(room_view(app()).can_ready);
}

TEST_F(MapFetch, TheHostStartsOnlyWithTheMap) {
    ScriptServer server(ScriptServer::answer(map_answer(map_bytes)));
    serve(server);
    enter(id);
    app().lobby.nickname = "A";
    app().launch.runtime_ready = true;
    app().lobby.current_room->members[1].ready = true;
    EXPECT_FALSE(room_view(app()).can_start);
    settle();
    EXPECT_TRUE(room_view(app()).can_start);
}

TEST_F(MapFetch, BytesThatAreNotTheMapAreNotKeptAndARetryFetchesAgain) {
    ScriptServer server(ScriptServer::answer(map_answer(other_bytes)));
    serve(server);
    enter(id);
    settle();
    ASSERT_TRUE(app().room_map.error.has_value());
    EXPECT_EQ(room_map_line(app()), "地图下载失败: 下载的地图文件校验失败");
    EXPECT_TRUE(kept().empty());
    EXPECT_FALSE(room_view(app()).can_ready);

    // Not again by itself, only when the player asks.
    for (int frame = 0; frame < 5; ++frame) follow_room_map(app());
    EXPECT_FALSE(app().tasks.map_file.running());
    EXPECT_EQ(server.requests().size(), 1u);
    retry_map_download(app());
    settle();
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_TRUE(app().room_map.error.has_value());
}

// The catalogue says how large the map is: a file that comes larger is cut
// off at that size, before its bytes are read, and never kept.
TEST_F(MapFetch, TheCataloguesSizeBoundsTheDownload) {
    ScriptServer server(ScriptServer::answer(map_answer(map_bytes)));
    serve(server);
    protocol::MapEntry listed{id, "山谷", "2_valley.map", 2, map_bytes.size() - 1, 10, 10, {}};
    app().maps.followed = server.address();
    app().maps.servers[server.address()].catalogue = protocol::MapsResponse{{listed}};
    enter(id);
    settle();
    ASSERT_TRUE(app().room_map.error.has_value());
    EXPECT_EQ(*app().room_map.error, "响应超过 " + std::to_string(map_bytes.size() - 1) + " 字节的上限");
    EXPECT_TRUE(kept().empty());
}

TEST_F(MapFetch, AStalledDownloadEndsAndSaysSo) {
    ScriptServer server([](platform::TcpStream& connection, const std::string&) {
        ScriptServer::write_all(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n[Basic]");
        std::this_thread::sleep_for(milliseconds(2000));
    });
    serve(server);
    app().room_map.limits.silence = milliseconds(300);
    enter(id);
    follow_room_map(app());
    EXPECT_EQ(room_map_line(app()).substr(0, std::string("正在").size()), "正在");
    settle();
    ASSERT_TRUE(app().room_map.error.has_value());
    EXPECT_EQ(*app().room_map.error, "读取响应失败: " + platform::timed_out_error_text());
    EXPECT_TRUE(kept().empty());
}

// A file already there counts once its hash is checked: the right one is
// used without a request, a changed one is fetched again and replaced.
TEST_F(MapFetch, AKeptFileIsCheckedBeforeUse) {
    ScriptServer server(ScriptServer::answer(map_answer(map_bytes)));
    serve(server);
    ASSERT_TRUE(launcher::keep_map(app().paths.maps_folder, id, map_bytes).ok());
    enter(id);
    settle();
    EXPECT_EQ(app().room_map.verified, id);
    EXPECT_TRUE(server.requests().empty());

    app().room_map = RoomMap();
    ASSERT_TRUE(platform::write_file(launcher::map_file_path(app().paths.maps_folder, id), "changed").ok());
    settle();
    EXPECT_EQ(app().room_map.verified, id);
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(*platform::read_file(launcher::map_file_path(app().paths.maps_folder, id)), map_bytes);
}

// No fetch where none can or need be: a bad id, a server without maps, the
// built-in map, a room without a map id.
TEST_F(MapFetch, NoFetchForABadIdAServerWithoutMapsOrTheBuiltInMap) {
    ScriptServer server(ScriptServer::answer(map_answer(map_bytes)));
    serve(server);
    for (const std::string& bad : {std::string("../../vantorel.settings.json"), std::string(64, 'A')}) {
        app().room_map = RoomMap();
        enter(bad);
        settle();
        EXPECT_EQ(app().room_map.error, "地图编号无效") << bad;
        EXPECT_FALSE(room_view(app()).can_ready);
    }

    serve(server, {"identity", "events"});
    app().room_map = RoomMap();
    enter(id);
    settle();
    EXPECT_EQ(app().room_map.error, "缺少地图文件，此服务器不提供地图下载");

    for (const std::optional<std::string>& none :
         {std::optional<std::string>(launcher::builtin_map_id()), std::optional<std::string>()}) {
        app().room_map = RoomMap();
        enter("");
        app().lobby.current_room->map_id = none;
        follow_room_map(app());
        EXPECT_FALSE(app().tasks.map_file.running());
        EXPECT_TRUE(room_view(app()).can_ready);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(kept().empty());
    Result<std::vector<std::string>> home = platform::list_folder(caught_.files.path());
    ASSERT_TRUE(home.ok());
    EXPECT_TRUE(home->empty()) << "nothing written beside the maps folder either";
}

// The host picks another map while the first still comes: that download
// ends, keeps nothing, and the new map is fetched.
TEST_F(MapFetch, AnotherMapEndsTheDownloadUnderWay) {
    const std::string other = launcher::map_id_of(other_bytes);
    const std::string first(200 * 1024, 'x');
    ScriptServer server([&](platform::TcpStream& connection, const std::string& request) {
        if (request.find(id) == std::string::npos) {
            ScriptServer::write_all(connection, map_answer(other_bytes));
            return;
        }
        const std::string answer = map_answer(first);
        ScriptServer::write_all(connection, answer.substr(0, answer.size() / 2));
        std::this_thread::sleep_for(milliseconds(600));
        ScriptServer::write_all(connection, answer.substr(answer.size() / 2));
    });
    serve(server);
    enter(id);
    follow_room_map(app());
    ASSERT_TRUE(test::eventually([&] { return app().tasks.map_file.progress().percent > 0; }));
    EXPECT_EQ(room_map_line(app()).substr(0, std::string("正在下载地图 山谷 … ").size()), "正在下载地图 山谷 … ");

    enter(other);
    settle();
    EXPECT_EQ(app().room_map.verified, other);
    EXPECT_FALSE(app().room_map.error.has_value());
    EXPECT_EQ(server.requests().size(), 2u);
    // The first download, left to itself, has ended by the time its server
    // has let go, and kept nothing.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(kept(), std::vector<std::string>{other + ".map"});
}

}  // namespace
}  // namespace vantorel::app
