// The maps in the frame steps: the catalogue fetched per server on a task of
// its own and again when the server changes, the previews of the maps in
// view fetched and decoded off the interface thread, the built-in map's from
// the client itself, and the map in the requests.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "api/map_downloads.h"
#include "app/actions.h"
#include "app/map_catalogue.h"
#include "support/app_fixtures.h"
#include "support/png_fixture.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

// 64 lowercase letters, the length the built-in map's id has too. The letters differ so that a
// mix-up of the two maps shows in each comparison.
const std::string forest_id(64, 'a');
const std::string river_id(64, 'b');

// Both maps announce an 8 x 4 preview, the size from which the download's limit and the check of
// the decoded image follow. Only id, name and number of players differ.
MapEntry entry(const std::string& id, const std::string& name, std::uint64_t players) {
    return MapEntry{id, name, name + ".map", players, 1000, 8, 4, {{1, 1}, {6, 2}}};
}

// What the stand-ins for the downloads were asked, from their threads.
struct Asked {
    std::mutex mutex;
    // An entry is the server's address, a space and the key sent to it, so one comparison checks
    // both.
    std::vector<std::string> catalogues;  // server
    std::vector<std::string> previews;    // map id
    std::vector<std::thread::id> threads;
};

class MapCatalogue : public ::testing::Test {
protected:
    void SetUp() override {
        speak_v2("lobby:9001");
        app_.lobby.player_key = std::string(64, 'b');
        // The key spells out the address it was made for, so a request that carries another
        // server's key is noticed.
        app_.outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
        // Captures a copy of the shared pointer, not the fixture: a task still running when the
        // test ends writes to a record that is still alive.
        app_.outside.fetch_maps = [asked = asked_](const std::string& server, const std::string& key) {
            const std::lock_guard lock(asked->mutex);
            asked->catalogues.push_back(server + " " + key);
            asked->threads.push_back(std::this_thread::get_id());
            // The order counts: the create form takes the first entry, the forest, when the
            // built-in map is not listed.
            return Result<MapsResponse>(MapsResponse{{entry(forest_id, "森林", 4), entry(river_id, "河流", 2)}});
        };
        app_.outside.fetch_map_preview = [asked = asked_](const std::string&, const std::string&,
                                                          const std::string& map_id,
                                                          std::size_t max_bytes) -> Result<std::string> {
            const std::lock_guard lock(asked->mutex);
            asked->previews.push_back(map_id);
            asked->threads.push_back(std::this_thread::get_id());
            // Checked on the task's thread for both maps: the cap comes from the size the
            // catalogue announced, not from a fixed number.
            EXPECT_EQ(max_bytes, preview_byte_limit(8, 4));
            // A whole, readable PNG, so the only ground for refusing it is its width of 9 where 8
            // was announced.
            if (map_id == river_id) return test::rgb_png(9, 4);  // not the announced 8 x 4
            return test::rgb_png(8, 4);
        };
    }
    // Makes the address a server whose version is already known, so no version request has to come
    // first. The "maps" feature is what allows the catalogue to be fetched.
    void speak_v2(const std::string& address) {
        ServerVersion& server = app_.lobby.servers[address];
        server.known = ServerVersion::Known::v2;
        server.info = ServerInfo{2, "北方大厅", "", {"identity", "maps"}, std::nullopt};
    }
    // Frame steps until the condition holds, for at most five seconds.
    bool steps_until(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            // Each pass moves the app's clock by 16 ms but sleeps only 5, so the two clocks are
            // not the same. The condition is tested after the step and sees what that step took
            // in.
            follow_maps(app_, now_ += 16);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Returns a copy made under the lock, so the caller can compare it while tasks go on writing.
    std::vector<std::string> catalogues_asked() {
        const std::lock_guard lock(asked_->mutex);
        return asked_->catalogues;
    }
    std::vector<std::string> previews_asked() {
        const std::lock_guard lock(asked_->mutex);
        return asked_->previews;
    }

    test::CaughtApp caught_;
    // Refers into caught_, which therefore has to be declared before it.
    LobbyApp& app_ = caught_.app;
    std::shared_ptr<Asked> asked_ = std::make_shared<Asked>();
    std::uint64_t now_ = 1000;
};

TEST_F(MapCatalogue, EachServerIsAskedOnceAndAgainWhenFollowedAnew) {
    ASSERT_TRUE(steps_until([&] { return map_catalogue(app_) != nullptr; }));
    EXPECT_EQ(map_catalogue(app_)->maps.size(), 2u);
    // Twenty more frames, 320 ms on the app's clock: a catalogue already held must not be asked
    // for again.
    for (int frame = 0; frame < 20; ++frame) follow_maps(app_, now_ += 16);
    EXPECT_EQ(catalogues_asked(), std::vector<std::string>{"lobby:9001 key(lobby:9001)"});
    {
        const std::lock_guard lock(asked_->mutex);
        // The first entry is the catalogue's fetch, since a preview's limit needs the size the
        // catalogue gives.
        EXPECT_NE(asked_->threads.front(), std::this_thread::get_id()) << "never on the interface thread";
    }

    // Another server: its own catalogue; back again: asked anew.
    app_.lobby.described_address = "north:9001";
    speak_v2("north:9001");
    // Checked before any frame step: the first server's maps must not show under the new address
    // even for one frame.
    EXPECT_EQ(map_catalogue(app_), nullptr);
    ASSERT_TRUE(steps_until([&] { return map_catalogue(app_) != nullptr; }));
    app_.lobby.described_address = "lobby:9001";
    // Waits for the third request, not for a catalogue: a list left from the first visit would
    // meet that condition without proving a new fetch.
    ASSERT_TRUE(steps_until([&] { return catalogues_asked().size() == 3; }));
    EXPECT_EQ(catalogues_asked()[1], "north:9001 key(north:9001)");
    EXPECT_EQ(catalogues_asked()[2], "lobby:9001 key(lobby:9001)");
}

TEST_F(MapCatalogue, NoCatalogueFromAServerWithoutMaps) {
    // Still a version 2 server with its info known; only the feature is gone. The second half of
    // the test takes the version away as well.
    app_.lobby.servers["lobby:9001"].info->features = {"identity"};
    for (int frame = 0; frame < 20; ++frame) follow_maps(app_, now_ += 16);
    app_.lobby.servers["lobby:9001"] = ServerVersion{ServerVersion::Known::v1, std::nullopt, false};
    for (int frame = 0; frame < 20; ++frame) follow_maps(app_, now_ += 16);
    // Time for a wrongly started task to leave its mark; without it the empty list could just mean
    // that the task had not run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    follow_maps(app_, now_ += 16);
    EXPECT_TRUE(catalogues_asked().empty());
    EXPECT_EQ(map_catalogue(app_), nullptr);
}

TEST_F(MapCatalogue, TheFormsChoiceIsPreviewedAndGoesIntoTheCreateRequest) {
    // With the form open its chosen map counts as in view, which is what gets the preview fetched;
    // no room is selected here.
    app_.windows.create_room = true;
    ASSERT_TRUE(steps_until([&] { return map_catalogue(app_) != nullptr; }));
    EXPECT_EQ(app_.create_form.map_id, forest_id) << "the first map when the built-in one is not listed";
    ASSERT_TRUE(steps_until([&] {
        // Null until there is something to tell about this map, so the pointer is tested before
        // the image.
        const MapPreview* preview = map_preview(app_, forest_id);
        return preview != nullptr && preview->image;
    }));
    EXPECT_EQ(map_preview(app_, forest_id)->image->width, 8);

    // A preview that is not what the catalogue says is refused with its text.
    app_.create_form.map_id = river_id;
    ASSERT_TRUE(steps_until([&] {
        const MapPreview* preview = map_preview(app_, river_id);
        return preview != nullptr && preview->error;
    }));
    EXPECT_EQ(*map_preview(app_, river_id)->error, preview_size_mismatch_text);
    // Order and number both count: the frames spent waiting for the river's preview must not fetch
    // the forest's again.
    EXPECT_EQ(previews_asked(), (std::vector<std::string>{forest_id, river_id})) << "each once";

    app_.lobby.nickname = "甲";
    // More than the river map takes: the 6 asked for here has to leave as 2 in the request.
    app_.create_form.max_players = 6;
    create_room(app_);
    const std::vector<ApiRequest> requests = caught_.sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& create = std::get<request::CreateRoom>(requests[0]);
    EXPECT_EQ(create.room.map, river_id);
    EXPECT_EQ(create.room.map_name, "河流");
    EXPECT_EQ(create.room.max_players, 2u) << "no more than the map's positions";
    EXPECT_EQ(create.server_key, "key(lobby:9001)");
}

TEST_F(MapCatalogue, ARoomOnTheBuiltInMapShowsItsPreviewWithoutADownload) {
    Room room;
    room.id = "r";
    room.protocol = 2;
    room.map_id = std::string(builtin_map_id());
    app_.lobby.rooms = {room};
    // The selected room brings its map into view here; the create form stays closed.
    app_.lobby.selected_room_id = "r";
    ASSERT_TRUE(steps_until([&] {
        const MapPreview* preview = map_preview(app_, builtin_map_id());
        // Either outcome ends the wait, so a failed decode is reported with its own text instead
        // of as a timeout after five seconds.
        return preview != nullptr && (preview->image || preview->error);
    }));
    // The error is read only when the check fails, and then it is there, because the wait ended
    // with an image or an error.
    ASSERT_TRUE(map_preview(app_, builtin_map_id())->image) << *map_preview(app_, builtin_map_id())->error;
    EXPECT_EQ(map_preview(app_, builtin_map_id())->image->width, 111);
    EXPECT_TRUE(previews_asked().empty());
}

TEST_F(MapCatalogue, TheHostsChoiceGoesAsTheMapRequest) {
    ASSERT_TRUE(steps_until([&] { return map_catalogue(app_) != nullptr; }));
    Room room;
    // The space is on purpose: the id has to reach the request unchanged, as "r 1".
    room.id = "r 1";
    room.protocol = 2;
    room.host = "甲";
    room.map_id = forest_id;
    room.members = {Member{"甲", 0, 0, 0, true, true, true}};
    // The same name as the room's host, which makes this player the one who may choose the map.
    app_.lobby.nickname = "甲";
    app_.lobby.current_room = room;
    open_room_map_picker(app_);
    EXPECT_TRUE(app_.windows.room_map);
    EXPECT_EQ(app_.maps.room_choice, forest_id) << "the room's own map first";
    // The picker opened on the forest, the room's present map, so confirming it changes nothing
    // and must send nothing.
    choose_room_map(app_, "r 1");
    EXPECT_TRUE(caught_.sent().empty()) << "the same map is not sent again";
    open_room_map_picker(app_);
    app_.maps.room_choice = river_id;
    choose_room_map(app_, "r 1");
    EXPECT_FALSE(app_.windows.room_map);
    const std::vector<ApiRequest> requests = caught_.sent();
    ASSERT_EQ(requests.size(), 1u);
    // std::get throws if the request is of another kind, so this line checks the kind as well.
    const auto& map = std::get<request::SetRoomMap>(requests[0]);
    EXPECT_EQ(map.room_id, "r 1");
    EXPECT_EQ(map.player, "甲");
    EXPECT_EQ(map.map_id, river_id);
    EXPECT_EQ(map.server_key, "key(lobby:9001)");
}

}  // namespace
}  // namespace vantorel::app
