// The client's map download against the bundled lobby with a catalogue: the
// room's map comes, is checked and kept, and becomes the game's spawnmap.ini;
// a map the lobby does not have is said and nothing is kept.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/map_fetch.h"
#include "app/room_view.h"
#include "launcher/map_files.h"
#include "launcher/spawn_files.h"
#include "platform/files.h"
#include "server/lobby_service_support.h"
#include "server/map_catalogue.h"
#include "snow_valley_map/small_maps.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
#include "support/rooms.h"
#include "support/tickets.h"

namespace vantorel::server {
namespace {

namespace gen = tools::snow_valley;

class LobbyMapDownload : public ::testing::Test {
protected:
    LobbyMapDownload() {
        auto maps = std::make_shared<MapCatalogue>();
        EXPECT_TRUE(maps->add("4_snow_corners.map", map_bytes));
        builtin = maps->maps().at(0).entry.id;
        id = maps->maps().at(1).entry.id;
        server =
            std::make_unique<RunningServer>(no_update(), many_players_rooms(), many_players_server(), std::move(maps));
        app::LobbyApp& state = caught.app;
        state.lobby.server_address = server->address();
        state.lobby.described_address = server->address();
        state.lobby.player_key = std::string(64, 'b');
        state.outside.server_key = [](const std::string&, const std::string&) { return std::string(64, 'a'); };
        app::ServerVersion& version = state.lobby.servers[server->address()];
        version.known = app::ServerVersion::Known::v2;
        version.info = protocol::ServerInfo{2, "", "", {"identity", "events", "maps"}, std::nullopt};
    }

    void enter(const std::string& map_id) {
        protocol::Room room = test::listed_room("r", "waiting", {"A", "B"});
        room.members[0].host = true;
        room.members[1].ready = false;
        room.protocol = 2;
        room.map_id = map_id;
        room.map_name = "雪地四角";
        caught.app.lobby.nickname = "B";
        caught.app.lobby.rooms = {room};
        caught.app.lobby.selected_room_id = room.id;
        caught.app.lobby.current_room = room;
        app::follow_room_map(caught.app);
        ASSERT_TRUE(test::eventually([&] {
            app::follow_room_map(caught.app);
            return !caught.app.tasks.map_file.running();
        }));
    }

    const std::string map_bytes = gen::compose_small_map(gen::demo_maps().at(0).second);
    std::string builtin;
    std::string id;
    std::unique_ptr<RunningServer> server;
    test::CaughtApp caught;
};

TEST_F(LobbyMapDownload, TheRoomsMapIsKeptAndBecomesTheSpawnmap) {
    EXPECT_EQ(builtin, launcher::builtin_map_id()) << "the lobby's built-in map is the client's own";
    enter(id);
    ASSERT_FALSE(caught.app.room_map.error.has_value()) << *caught.app.room_map.error;
    EXPECT_EQ(caught.app.room_map.verified, id);
    EXPECT_TRUE(app::room_view(caught.app).can_ready);
    const std::string kept = launcher::map_file_path(caught.app.paths.maps_folder, id);
    EXPECT_EQ(*platform::read_file(kept), map_bytes);

    test::TempDir game;
    protocol::StartPayload ticket = test::example_ticket();
    ticket.map_id = id;
    ticket.map_file = "4_snow_corners.map";
    ASSERT_TRUE(launcher::write_spawn_files(game.path(), ticket, "B", caught.app.paths.maps_folder).ok());
    EXPECT_EQ(*platform::read_file(game / "spawnmap.ini"), map_bytes);
}

TEST_F(LobbyMapDownload, AMapTheLobbyDoesNotHaveIsSaid) {
    enter(std::string(64, '0'));
    EXPECT_EQ(caught.app.room_map.error, "服务器返回 404: 地图不存在");
    EXPECT_FALSE(app::room_view(caught.app).can_ready);
    EXPECT_FALSE(platform::path_info(caught.app.paths.maps_folder).exists);
}

}  // namespace
}  // namespace vantorel::server
