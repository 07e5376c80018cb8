// The maps in the screens, in real frames: the create window's picker and
// the host's, the room's preview with its start markers, and the textures
// the previews are drawn from; none of it for a version 1 server.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <imgui_internal.h>

#include "app/map_catalogue.h"
#include "app/ui/map_preview.h"
#include "screens_fixture.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

// A map's id keys its catalogue entry and its preview, and the room's map_id holds the same text,
// so the tests use these two constants throughout.
const std::string forest_id(64, 'a');
const std::string river_id(64, 'b');

// Hands out texture ids and remembers which are alive.
class CountingTextures : public ui::TextureMaker {
public:
    // The counter is raised before use, so the first id is 1 and a dropped id is not handed out
    // again. made therefore counts each upload, while alive shrinks again as textures are dropped.
    ImTextureID make_texture(const PreviewImage& image) override {
        sizes.push_back(image.width);
        const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(++made));
        alive.push_back(id);
        return id;
    }
    // Ids are unique, so this removes at most one entry.
    void drop_texture(ImTextureID texture) override { std::erase(alive, texture); }

    int made = 0;
    std::vector<ImTextureID> alive;
    std::vector<int> sizes;
};

// Four bytes a pixel, all of them 90: 120 by 60 gives 28800 bytes. Each call makes a new image
// object, which the texture test uses to replace a map's preview.
std::shared_ptr<const PreviewImage> image_of(int width, int height) {
    return std::make_shared<const PreviewImage>(
        PreviewImage{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height * 4), 90)});
}

// The described server speaks version 2, offers maps, and has a catalogue of two maps whose
// previews are already loaded. A test changes only what it is about, then draws.
class MapScreens : public Screens {
protected:
    void SetUp() override {
        // The base comes first: it connects the result channel and sets the nickname and the
        // runtime flag that the screens read.
        Screens::SetUp();
        app_.lobby.player_key = std::string(64, 'b');
        app_.outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
        // Version, catalogue and followed server all go under described_address; under different
        // addresses the screens would not find the maps of the server they describe.
        ServerVersion& server = app_.lobby.servers[app_.lobby.described_address];
        server.known = ServerVersion::Known::v2;
        server.info = ServerInfo{2, "北方大厅", "", {"identity", "events", "slots", "maps"}, std::nullopt};
        ServerMaps& maps = app_.maps.servers[app_.lobby.described_address];
        // The forest has three starts and the river two. The tests rely on this difference for the
        // number of markers and for the player limit of a created room.
        maps.catalogue = MapsResponse{{
            MapEntry{forest_id, "森林", "forest.map", 3, 1000, 120, 60, {{10, 10}, {60, 30}, {110, 50}}},
            MapEntry{river_id, "河流", "river.map", 2, 1000, 120, 60, {{10, 50}, {110, 10}}},
        }};
        app_.maps.followed = app_.lobby.described_address;
        app_.maps.previews[forest_id].image = image_of(120, 60);
        app_.maps.previews[river_id].image = image_of(120, 60);
    }

    // A v2 room on the forest: the player (not the host), 甲 on start 2 in
    // red (colour 1), 乙 not placed.
    Room forest_room(const std::string& host = "甲") {
        // The host flag follows the argument: forest_room("042917") makes the player the host, and
        // the default leaves that to 甲.
        Member own{"042917", 0, 0, 0, false, host == "042917", true};
        Member red{"甲", 0, 0, 1, true, host == "甲", true};
        red.start = 2;
        Member other{"乙", 0, 0, 4, false, false, true};
        other.start = 0;
        Room room = make_room("r", 3, 3, {own, red, other}, host);
        room.protocol = 2;
        room.map_id = forest_id;
        return room;
    }

    // Whether the last frame drew a vertex of this colour.
    static bool drew_colour(ImU32 colour) {
        // ImGui keeps the draw data from Render until the next NewFrame, so this must be asked
        // after a whole frame.
        const ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; list < data->CmdListsCount; ++list) {
            for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
                // The packed colour is compared whole, alpha included, so a faded vertex of the
                // same hue does not count.
                if (vertex.col == colour) return true;
            }
        }
        return false;
    }
};

TEST_F(MapScreens, ThePickerListsTheCatalogueAndTheChoiceIsCreated) {
    app_.windows.create_room = true;
    app_.create_form.map_id = forest_id;
    for (const float scale : {1.0f, 1.5f}) {
        test::HeadlessUi ui(scale);
        ui.warm_up(app_);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ASSERT_TRUE(ui.exists("森林")) << scale;
        ASSERT_TRUE(ui.exists("河流")) << scale;
        EXPECT_FALSE(ui.exists("地图")) << "the picker in place of the map's name, " << scale;
        // Only the right and bottom edges are compared, the sides on which a larger scale pushes
        // widgets out of the window.
        for (const char* widget : {"森林", "河流", "创建", "取消", "最大人数"}) {
            EXPECT_LE(ui.widget(widget).max.x, display.x) << widget << " " << scale;
            EXPECT_LE(ui.widget(widget).max.y, display.y) << widget << " " << scale;
        }
        // The one pixel lets neighbouring rows touch, but two maps side by side would fail.
        EXPECT_LT(ui.widget("森林").max.y, ui.widget("河流").min.y + 1) << "one map a row";
    }
    // The scaled interfaces are gone by now; none of their contexts may be left current when the
    // fixture's own ui_ draws next.
    ImGui::SetCurrentContext(nullptr);
    ui_.warm_up(app_);
    ui_.click(app_, "河流");
    EXPECT_EQ(app_.create_form.map_id, river_id);
    // Eight is more than the river's two starts, and the request below still carries 2. It is set
    // after the map was chosen, so a limit applied only at that click would not be enough.
    app_.create_form.max_players = 8;
    ui_.click(app_, "创建");
    const std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    // std::get throws for any other alternative, so this line also checks the kind of the request.
    const auto& create = std::get<request::CreateRoom>(requests[0]);
    EXPECT_EQ(create.room.map, river_id);
    EXPECT_EQ(create.room.map_name, "河流");
    EXPECT_EQ(create.room.max_players, 2u);
}

TEST_F(MapScreens, AVersion1ServerKeepsTodaysCreateWindow) {
    // Only the version changes. The catalogue, the previews and the form's map_id stay filled, so
    // the old window must come from the version and not from missing maps.
    app_.lobby.servers[app_.lobby.described_address] = ServerVersion{ServerVersion::Known::v1, std::nullopt, false};
    app_.windows.create_room = true;
    app_.create_form.map_id = forest_id;
    ui_.warm_up(app_);
    EXPECT_TRUE(ui_.exists("地图")) << "the map's name as a text";
    EXPECT_FALSE(ui_.exists("森林"));
    ui_.click(app_, "创建");
    const std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& create = std::get<request::CreateRoom>(requests[0]);
    EXPECT_FALSE(create.room.map);
    EXPECT_EQ(create.room.map_name, "随机地图");
    // The fixture's server_key would give a text for any address, so an empty key shows that none
    // was put in for a version 1 server.
    EXPECT_EQ(create.server_key, "");
}

TEST_F(MapScreens, AFreeMarkerPicksItsStartATakenOneShowsItsPlayer) {
    in_room(forest_room());
    for (const int start : {1, 2, 3}) ASSERT_TRUE(ui_.exists("起始位置 " + std::to_string(start))) << start;
    EXPECT_FALSE(ui_.exists("起始位置 4")) << "one marker per start of the map";
    EXPECT_TRUE(ui_.enabled("起始位置 1"));
    EXPECT_FALSE(ui_.enabled("起始位置 2")) << "taken by 甲";
    EXPECT_TRUE(ui_.enabled("起始位置 3")) << "start 0 is random, no position";
    EXPECT_TRUE(drew_colour(ui::player_colour(1))) << "the taken marker in 甲's red";

    ui_.click(app_, "起始位置 2");
    // sent() hands the caught requests over and empties the store, so the next call sees only what
    // the click on start 3 causes.
    EXPECT_TRUE(sent().empty()) << "a taken marker is not clickable";
    ui_.click(app_, "起始位置 3");
    const std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& ready = std::get<request::SetReady>(requests[0]);
    EXPECT_EQ(ready.room_id, "r");
    // The nickname goes out with its spaces although the member is listed as "042917"; the two
    // still have to be matched as the same player.
    EXPECT_EQ(ready.player, " 042917 ");
    EXPECT_EQ(ready.start, 3);
    EXPECT_EQ(ready.server_key, "key(lobby:9001)");

    // Markers sit on their starts: the first left of and above the third.
    const test::Widget first = ui_.widget("起始位置 1");
    const test::Widget third = ui_.widget("起始位置 3");
    // Starts 1 and 3 lie at (10, 10) and (110, 50), apart on both axes, so a marker drawn with x
    // and y exchanged or at a fixed place would fail one of the comparisons.
    EXPECT_LT(first.max.x, third.min.x);
    EXPECT_LT(first.max.y, third.min.y);
}

TEST_F(MapScreens, MarkersOfARoomThePlayerIsNotInAreNotClickable) {
    Room room = forest_room();
    app_.lobby.rooms = {room};
    // The member list holds "042917", but current_room stays empty. The markers have to go by the
    // room the player is in, not by a name found in the list.
    app_.lobby.selected_room_id = room.id;
    ui_.warm_up(app_);
    ASSERT_TRUE(ui_.exists("起始位置 1"));
    EXPECT_FALSE(ui_.enabled("起始位置 1"));
    ui_.click(app_, "起始位置 1");
    EXPECT_TRUE(sent().empty());
    // A spectator does not take a position either.
    room.members[0].spectator = true;
    in_room(room);
    EXPECT_FALSE(ui_.enabled("起始位置 1"));
}

TEST_F(MapScreens, TheHostChangesTheRoomsMap) {
    in_room(forest_room("042917"));
    ASSERT_TRUE(ui_.exists(ui::change_map_text));
    ui_.click(app_, ui::change_map_text);
    // The click opens the picker, and one more frame draws it before its rows are looked for.
    ui_.frame(app_);
    ASSERT_TRUE(ui_.exists("河流"));
    // Choosing a row sends nothing yet: after both clicks there is a single request, with the
    // river's id.
    ui_.click(app_, "河流");
    ui_.click(app_, "确定");
    const std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& map = std::get<request::SetRoomMap>(requests[0]);
    EXPECT_EQ(map.map_id, river_id);
    EXPECT_EQ(map.room_id, "r");
    ui_.frame(app_);
    EXPECT_FALSE(ui_.exists("确定")) << "the picker closes";

    in_room(forest_room("甲"));
    EXPECT_FALSE(ui_.exists(ui::change_map_text)) << "for the host only";
}

TEST_F(MapScreens, OneTextureAMapWhileItsPreviewShows) {
    CountingTextures maker;
    // Declared after the maker and so destroyed before it, while the maker it was given still
    // exists.
    ui::PreviewTextures textures(maker);
    ui_.ui().previews = &textures;
    // end_frame closes the count of what was shown, and a texture not asked for since the last
    // call is dropped there. It has to follow each frame.
    const auto frame = [&] {
        ui_.frame(app_);
        textures.end_frame();
    };
    in_room(forest_room());
    // in_room draws its frames without the lambda, so they are closed here as one.
    textures.end_frame();
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(maker.made, 1) << "made once, kept while shown";
    EXPECT_EQ(maker.alive.size(), 1u);
    EXPECT_EQ(maker.sizes, std::vector<int>{120});

    // The create window's picker shows the river's beside the room's.
    app_.windows.create_room = true;
    app_.create_form.map_id = river_id;
    frame();
    EXPECT_EQ(maker.alive.size(), 2u);
    app_.windows.create_room = false;
    frame();
    EXPECT_EQ(maker.alive.size(), 1u) << "dropped once not shown";

    // A new image of the same map takes the old texture's place.
    app_.maps.previews[forest_id].image = image_of(60, 30);
    frame();
    EXPECT_EQ(maker.alive.size(), 1u);
    EXPECT_EQ(maker.sizes.back(), 60);
    // Without a selected room the preview is not drawn, even though current_room is still set.
    app_.lobby.selected_room_id.reset();
    frame();
    EXPECT_TRUE(maker.alive.empty());
    // ui_ outlives this test's local textures, so the pointer must not stay behind.
    ui_.ui().previews = nullptr;
}

// The window the panel's child of the name is, as the last frame drew it.
const ImGuiWindow* child_window(const std::string& name, const std::string& inside = "") {
    for (const ImGuiWindow* window : GImGui->Windows) {
        const std::string full = window->Name;
        const std::size_t at = full.rfind("/" + name + "_");
        // ImGui names a child window after its parent, a slash, its own name and an id. A further
        // slash after the match means a deeper child: "x/details_1/slot room_2" is found for "slot
        // room" but not for "details".
        if (at != std::string::npos && full.find('/', at + 1) == std::string::npos &&
            full.find(inside) != std::string::npos) {
            return window;
        }
    }
    return nullptr;
}

// While the room's map is not the player's yet, its line (and below it the
// bar, or "重试下载" once the download failed) stands between the panel's
// scrolled part and the actions, which stay whole inside the details
// panel: at 100 % and 150 %, at the window's first size and its minimum.
TEST_F(MapScreens, TheRoomsMapLineKeepsTheActionsInThePanel) {
    app_.room_map.wanted = forest_id;
    in_room(forest_room());
    // The worker waits on this promise, which holds the download in its running state through the
    // first round. If an ASSERT leaves the test early, the promise's destructor ends the wait too.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(app_.tasks.map_file.start(
        [released](TaskProgress&) {
            released.wait();
            return MapFetched{forest_id, fail("已取消")};
        },
        40, "正在下载地图 森林 … 40%"));
    // Downloading has to come first: the promise can be fulfilled only once, and the task does not
    // run again afterwards.
    for (const bool failed : {false, true}) {
        if (failed) {
            release.set_value();
            while (!app_.tasks.map_file.take_outcome()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // The loop above took the outcome itself, so the error the panel shows is put in by
            // hand.
            app_.room_map.error = "下载的地图文件校验失败";
        }
        for (const ImVec2 size : {ImVec2(1180, 720), ImVec2(900, 560)}) {
            for (const float scale : {1.0f, 1.5f}) {
                SCOPED_TRACE(std::string(failed ? "failed" : "downloading") + " at " + std::to_string(scale) + ", " +
                             std::to_string(size.x));
                test::HeadlessUi ui(scale, size);
                ui.warm_up(app_);
                const ImGuiWindow* details = child_window("details");
                const ImGuiWindow* scrolled = child_window("slot room", "/details_");
                ASSERT_NE(details, nullptr);
                ASSERT_NE(scrolled, nullptr);
                // The lowest line a widget may reach: the panel's bottom edge less its padding.
                const float panel_foot = details->Pos.y + details->Size.y - details->WindowPadding.y;
                float above = scrolled->Pos.y + scrolled->Size.y + ui.ui().px(6);
                EXPECT_EQ(ui.exists("重试下载"), failed);
                if (failed) {
                    EXPECT_GE(ui.widget("重试下载").min.y, above);
                    // The retry button now sets the upper limit, so the actions must lie below it
                    // and not merely below the scrolled part.
                    above = ui.widget("重试下载").max.y;
                }
                for (const char* action : {"准备", "离开房间"}) {
                    EXPECT_GE(ui.widget(action).min.y, above) << action;
                    EXPECT_LE(ui.widget(action).max.y, panel_foot) << action << " cut at the panel's foot";
                }
            }
        }
    }
    ImGui::SetCurrentContext(nullptr);
}

// The panel's scrolled part keeps its width when it starts to scroll: as
// members join until the rows pass the panel's foot, or as the window is
// made shorter, no frame shows a sideways bar, at 100 % and 150 %.
TEST_F(MapScreens, TheRoomsPanelShowsNoSidewaysBarAsItStartsToScroll) {
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        in_room(forest_room());
        // Tall enough that the first members fit without a scrollbar, which the ASSERT below
        // confirms.
        test::HeadlessUi ui(scale, ImVec2(1180, 1400));
        ui.warm_up(app_);
        const ImGuiWindow* scrolled = nullptr;
        const auto sideways = [&] {
            ui.frame(app_);
            scrolled = child_window("slot room", "/details_");
            // A missing window counts as a failure, so once the ASSERT has passed, scrolled can be
            // read.
            return scrolled == nullptr || scrolled->ScrollbarX;
        };
        ASSERT_FALSE(sideways());
        ASSERT_LT(scrolled->ContentSize.y, scrolled->Size.y) << "all in sight at first";
        int joined = 0;
        // One member and one frame at a time, so the very frame in which the rows pass the foot is
        // looked at. The bound of 100 ends the loop if they never do.
        while (scrolled->ContentSize.y <= scrolled->Size.y && joined < 100) {
            app_.lobby.current_room->members.push_back(Member{"客" + std::to_string(++joined), 0, 0, 5, false});
            EXPECT_FALSE(sideways()) << joined << " joined";
        }
        // ImGui lays a window out with the content size measured in the frame before, so a bar can
        // come a frame late.
        for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(sideways()) << "scrolling, frame " << frame;

        in_room(forest_room());
        // in_room warms up only the fixture's ui_, so this interface needs its own frames with the
        // three members before it is made shorter.
        ui.warm_up(app_);
        ui.resize(ImVec2(1180, 560));
        for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(sideways()) << "made shorter, frame " << frame;
    }
    ImGui::SetCurrentContext(nullptr);
}

}  // namespace
}  // namespace vantorel::app
