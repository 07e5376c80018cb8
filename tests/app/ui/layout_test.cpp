// Where the main window puts things, at 100 % and 150 %, read back from
// real frames: the room table's columns within the pane from the first
// frame on, a details panel that keeps its width, buttons that keep theirs,
// floating windows below the top bar, and texts drawn with their own glyphs
// in the first frame that shows them.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/chat_log.h"
#include "app/ui/chat_pane.h"
#include "drawn_glyphs.h"
#include "headless_ui.h"
#include "support/app_fixtures.h"

namespace vantorel::app {
namespace {

using namespace protocol;
using test::glyph_origins;
using test::HeadlessUi;

std::string repeated(const std::string& character, int count) {
    std::string text;
    for (int index = 0; index < count; ++index) text += character;
    return text;
}

// A version 2 room whose texts are as long as the server takes: 64 code
// points each, the name of 名, the others of 长.
Room limit_room(const std::string& id) {
    Room room;
    room.id = id;
    room.name = repeated("名", 64);
    for (std::string* text : {&room.game, &room.mod_name, &room.mod_version, &room.map_name, &room.host}) {
        *text = repeated("长", 64);
    }
    room.players = 1;
    room.max_players = 4;
    room.state = "waiting";
    room.protocol = 2;
    return room;
}

Room short_room(const std::string& id) {
    Room room = limit_room(id);
    room.name = "甲房间";
    room.game = "乙";
    room.mod_name = "丙";
    room.mod_version = "丁";
    room.map_name = "戊";
    room.host = "己";
    room.protocol.reset();
    return room;
}

// The toolkit's window whose name holds the text, the shortest such name
// (a child, not the windows inside it).
const ImGuiWindow* window_named(const std::string& part) {
    const ImGuiWindow* found = nullptr;
    for (const ImGuiWindow* window : GImGui->Windows) {
        const std::string name = window->Name;
        if (name.find(part) == std::string::npos) continue;
        if (found == nullptr || name.size() < std::string(found->Name).size()) found = window;
    }
    return found;
}

// Where the character was drawn in every draw list whose window's name holds the text.
std::vector<ImVec2> drawn_in(const std::string& window, const ImFont& font, ImWchar character) {
    std::vector<ImVec2> origins;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int index = 0; index < data->CmdListsCount; ++index) {
        const ImDrawList* list = data->CmdLists[index];
        if (list->_OwnerName == nullptr || std::string(list->_OwnerName).find(window) == std::string::npos) continue;
        const std::vector<ImVec2> here = glyph_origins(*list, font, character);
        origins.insert(origins.end(), here.begin(), here.end());
    }
    return origins;
}

class Layout : public ::testing::TestWithParam<float> {
protected:
    Layout() : ui_(GetParam()) {}

    float px(float logical) const { return logical * GetParam(); }
    // A version 2 server with slots and game settings.
    void serve_slots(const std::string& name = "") {
        app_.lobby.player_key = std::string(64, 'b');
        app_.outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
        ServerVersion& server = app_.lobby.servers[app_.lobby.described_address];
        server.known = ServerVersion::Known::v2;
        server.info = ServerInfo{2, name, "", {"identity", "events", "chat", "slots", "options"}, std::nullopt};
    }
    const ImFont& body() { return *ui_.ui().fonts.body; }

    HeadlessUi ui_;
    test::CaughtApp caught_;
    LobbyApp& app_ = caught_.app;
};

// Rooms whose texts are all at their limits, beside the wide panel: every
// name keeps eight characters at least and every "加入" is whole, inside
// the pane, and each text column keeps its header's first character in
// sight, left of "操作".
TEST_P(Layout, LimitLengthTextsShareTheWidePane) {
    serve_slots();
    app_.lobby.rooms = {limit_room("a"), limit_room("b"), short_room("c")};
    app_.lobby.selected_room_id = "a";
    ui_.warm_up(app_);
    ui_.frame(app_);  // the new characters are baked by now
    const ImGuiWindow* pane = window_named("房间表");
    ASSERT_NE(pane, nullptr);
    const ImRect visible = pane->InnerClipRect;
    EXPECT_LT(visible.Max.x, ImGui::GetIO().DisplaySize.x - px(500)) << "the wide panel";

    std::map<float, int> names_per_row;
    for (const ImVec2 origin : drawn_in("房间表", body(), u'名')) {
        if (origin.x + body().FontSize <= visible.Max.x) ++names_per_row[origin.y];
    }
    // The header's "房间名称" holds one 名 too.
    std::erase_if(names_per_row, [](const auto& row) { return row.second == 1; });
    ASSERT_EQ(names_per_row.size(), 2u);
    for (const auto& [row, count] : names_per_row) EXPECT_GE(count, 8) << "row at " << row;

    const std::vector<ImVec2> join_ends = drawn_in("房间表", body(), u'入');
    ASSERT_EQ(join_ends.size(), 3u);
    for (std::size_t row = 0; row < 3; ++row) {
        const test::Widget join = ui_.widget("加入", row);
        EXPECT_GE(join.min.x, visible.Min.x) << "row " << row;
        EXPECT_LE(join.max.x, visible.Max.x) << "row " << row;
        EXPECT_LE(join_ends[row].x + body().FontSize, visible.Max.x) << "row " << row;
    }

    const float action_x = drawn_in("房间表", body(), u'操').at(0).x;
    float left = visible.Min.x;
    for (const ImWchar header : {u'房', u'游', u'M', u'版', u'地', u'人'}) {
        const std::vector<ImVec2> drawn = drawn_in("房间表", body(), header);
        ASSERT_FALSE(drawn.empty()) << static_cast<int>(header);
        const ImVec2 first = *std::min_element(drawn.begin(), drawn.end(), [](ImVec2 a, ImVec2 b) {
            return a.y < b.y || (a.y == b.y && a.x < b.x);
        });
        EXPECT_GT(first.x, left) << static_cast<int>(header);
        EXPECT_LT(first.x, action_x) << static_cast<int>(header);
        left = first.x;
    }
}

// At the window's minimum size the wide panel leaves the table little room:
// the version, then the mod, then the game give way, so that the map and the
// host still show a few characters each, and every "加入" stays whole.
TEST_P(Layout, AtTheMinimumSizeTheLeastNeededColumnsGiveWay) {
    serve_slots();
    app_.lobby.rooms = {limit_room("a"), limit_room("b"), short_room("c")};
    ui_.resize(ImVec2(900, 560));
    ui_.warm_up(app_);
    ui_.frame(app_);
    const ImGuiWindow* pane = window_named("房间表");
    ASSERT_NE(pane, nullptr);
    const ImRect visible = pane->InnerClipRect;
    for (const ImWchar hidden : {u'版', u'M'}) EXPECT_TRUE(drawn_in("房间表", body(), hidden).empty()) << hidden;
    for (const ImWchar header : {u'地', u'主'}) {
        EXPECT_FALSE(drawn_in("房间表", body(), header).empty()) << static_cast<int>(header);
    }
    // The shown columns (the map's and the host's at least) hold two
    // characters or more of each long text.
    std::map<float, int> long_per_row;
    for (const ImVec2 origin : drawn_in("房间表", body(), u'长')) {
        if (origin.x + body().FontSize <= visible.Max.x) ++long_per_row[origin.y];
    }
    ASSERT_EQ(long_per_row.size(), 2u);
    for (const auto& [row, count] : long_per_row) EXPECT_GE(count, 4) << "row at " << row;
    for (std::size_t row = 0; row < 3; ++row) {
        const test::Widget join = ui_.widget("加入", row);
        EXPECT_GE(join.min.x, visible.Min.x) << "row " << row;
        EXPECT_LE(join.max.x, visible.Max.x) << "row " << row;
    }
}

// The first frame that draws the table draws it as every later one does:
// each header and every "加入" in its place, short texts and long,
// characters baked or not yet.
TEST_P(Layout, TheTableIsLaidOutRightFromItsFirstFrame) {
    app_.lobby.rooms = {short_room("a"), limit_room("b"), short_room("c")};
    ui_.frame(app_);
    const auto measure = [&] {
        std::vector<float> edges;
        for (std::size_t row = 0; row < 3; ++row) edges.push_back(ui_.widget("加入", row).min.x);
        for (const ImWchar header : {u'游', u'M', u'版', u'地', u'人', u'操'}) {
            const std::vector<ImVec2> drawn = drawn_in("房间表", body(), header);
            EXPECT_FALSE(drawn.empty()) << static_cast<int>(header);
            if (!drawn.empty()) edges.push_back(drawn.front().x);
        }
        return edges;
    };
    const std::vector<float> first = measure();
    for (int frame = 0; frame < 4; ++frame) ui_.frame(app_);
    const std::vector<float> later = measure();
    ASSERT_EQ(first.size(), later.size());
    for (std::size_t index = 0; index < first.size(); ++index) EXPECT_FLOAT_EQ(first[index], later[index]) << index;
}

// On a server with slots the panel is wide before any room is selected, and
// stays as it is whichever room, version 1 or 2, is selected; on a version
// 1 server it is the narrow one.
TEST_P(Layout, ThePanelsWidthFollowsTheServerNotTheSelection) {
    serve_slots();
    app_.lobby.rooms = {limit_room("a"), short_room("b")};
    ui_.warm_up(app_);
    const float join_x = ui_.widget("加入").min.x;
    EXPECT_LT(ui_.widget("加入").max.x, ImGui::GetIO().DisplaySize.x - px(500));
    for (const std::string& name : {app_.lobby.rooms[0].name, app_.lobby.rooms[1].name}) {
        ui_.click(app_, name);
        ui_.warm_up(app_);
        ASSERT_TRUE(app_.lobby.selected_room_id.has_value());
        EXPECT_FLOAT_EQ(ui_.widget("加入").min.x, join_x) << *app_.lobby.selected_room_id;
    }
    app_.lobby.servers[app_.lobby.described_address] = ServerVersion{ServerVersion::Known::v1, std::nullopt, false};
    ui_.warm_up(app_);
    EXPECT_GT(ui_.widget("加入").min.x, join_x);
    EXPECT_GT(ui_.widget("加入").max.x, ImGui::GetIO().DisplaySize.x - px(250) - px(120));
}

// "准备" and "取消准备" are one width, so "离开房间" beside them stays where
// it was; so are "屏蔽" and "取消屏蔽".
TEST_P(Layout, ButtonsThatToggleKeepTheirWidth) {
    serve_slots();
    app_.lobby.nickname = "042917";
    Room room = limit_room("a");
    room.members = {Member{"甲", 1, 0, 1, true, true, true}, Member{"042917", 2, 0, 2, false, false, true}};
    for (Member& member : room.members) {
        member.start = 0;
        member.spectator = false;
    }
    room.host = "甲";
    app_.lobby.rooms = {room};
    app_.lobby.selected_room_id = room.id;
    app_.lobby.current_room = room;
    ui_.warm_up(app_);
    ASSERT_TRUE(ui_.exists("准备"));
    const test::Widget ready = ui_.widget("准备");
    const test::Widget leave = ui_.widget("离开房间");
    EXPECT_FLOAT_EQ(leave.min.y, ready.min.y) << "side by side";
    app_.lobby.current_room->members[1].ready = true;
    ui_.warm_up(app_);
    ASSERT_TRUE(ui_.exists("取消准备"));
    EXPECT_FLOAT_EQ(ui_.widget("取消准备").max.x - ui_.widget("取消准备").min.x, ready.max.x - ready.min.x);
    EXPECT_FLOAT_EQ(ui_.widget("离开房间").min.x, leave.min.x);

    ui_.draw_part([](LobbyApp& app, ui::Ui& ui) { ui::draw_mute_button(app, ui, "甲"); });
    ui_.warm_up(app_);
    const test::Widget mute = ui_.widget("屏蔽");
    ui_.click(app_, "屏蔽");
    ui_.frame(app_);
    ASSERT_TRUE(ui_.exists("取消屏蔽"));
    EXPECT_FLOAT_EQ(ui_.widget("取消屏蔽").max.x - ui_.widget("取消屏蔽").min.x, mute.max.x - mute.min.x);
}

// "创建房间", "设置", "软件更新" and "启动游戏失败" open below the top bar.
TEST_P(Layout, FloatingWindowsOpenBelowTheTopBar) {
    app_.windows.create_room = true;
    app_.windows.settings = true;
    app_.windows.update = true;
    app_.launch.error = "启动失败";
    ui_.warm_up(app_);
    const ImGuiWindow* top_bar = window_named("top bar");
    ASSERT_NE(top_bar, nullptr);
    const float bottom = top_bar->Pos.y + top_bar->Size.y;
    EXPECT_GE(bottom, px(68));
    for (const char* title : {"创建房间", "设置", "软件更新", "启动游戏失败"}) {
        const ImGuiWindow* window = ImGui::FindWindowByName(title);
        ASSERT_NE(window, nullptr) << title;
        EXPECT_GE(window->Pos.y, bottom) << title;
        EXPECT_LT(window->Pos.y, bottom + px(40)) << title;
    }
}

// The stored nickname's characters, outside the start-up set, are in the
// first frame's atlas: its first frame draws them, and no stand-in glyph.
TEST_P(Layout, TheFirstFrameDrawsTheNickname) {
    app_.lobby.nickname = "二丫";
    HeadlessUi ui(GetParam(), ImVec2(1180, 720), app_.lobby.nickname);
    ui.frame(app_);
    const ImFont& font = *ui.ui().fonts.body;
    EXPECT_EQ(drawn_in("top bar", font, u'二').size(), 1u);
    EXPECT_EQ(drawn_in("top bar", font, u'丫').size(), 1u);
    EXPECT_TRUE(drawn_in("top bar", font, font.FallbackChar).empty());
}

// The server's name and message, once they come, show only when their
// characters are baked: never with stand-in glyphs, and what follows them
// stays put.
TEST_P(Layout, TheServersNameShowsWithItsOwnGlyphs) {
    app_.lobby.rooms = {short_room("a")};
    ui_.warm_up(app_);
    const float nickname_x = ui_.widget("昵称输入").min.x;
    serve_slots("二号大厅");
    app_.lobby.servers[app_.lobby.described_address].info->motd = "欢迎！三楼";
    ui_.frame(app_);
    const float join_y = ui_.widget("加入").min.y;
    for (const char* window : {"top bar", "lobby"}) {
        EXPECT_TRUE(drawn_in(window, body(), body().FallbackChar).empty()) << window << ": no stand-in glyphs";
    }
    EXPECT_TRUE(drawn_in("top bar", body(), u'二').empty()) << "not baked yet";
    EXPECT_TRUE(drawn_in("lobby", body(), u'三').empty()) << "not baked yet";
    EXPECT_FLOAT_EQ(ui_.widget("昵称输入").min.x, nickname_x);
    ui_.frame(app_);
    EXPECT_EQ(drawn_in("top bar", body(), u'二').size(), 1u);
    EXPECT_EQ(drawn_in("lobby", body(), u'三').size(), 1u);
    for (const char* window : {"top bar", "lobby"}) {
        EXPECT_TRUE(drawn_in(window, body(), body().FallbackChar).empty()) << window;
    }
    EXPECT_FLOAT_EQ(ui_.widget("昵称输入").min.x, nickname_x);
    EXPECT_FLOAT_EQ(ui_.widget("加入").min.y, join_y);
}

INSTANTIATE_TEST_SUITE_P(Scales, Layout, ::testing::Values(1.0f, 1.5f), [](const auto& info) {
    return info.param == 1.0f ? std::string("At100Percent") : std::string("At150Percent");
});

}  // namespace
}  // namespace vantorel::app
