// The window from its minimum size to its full size, at 100 % and 150 %:
// each control of the top bar whole inside the window and inside the bar,
// none over another, read back from the frame's widgets and draw lists; how
// a bar's controls give way and go to another row; the floating windows and
// the waiting room at the minimum size, every control within reach.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/map_catalogue.h"
#include "app/ui/bar_layout.h"
#include "common/text.h"
#include "drawn_glyphs.h"
#include "screens_fixture.h"

namespace vantorel::app {
namespace {

using namespace protocol;
using test::glyph_origins;
using test::window_list;

// The child window whose name holds this one's.
ImGuiWindow* child_window(const char* name) {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (std::string(window->Name).find(name) != std::string::npos) return window;
    }
    return nullptr;
}

ImWchar first_character(std::string_view text) {
    std::size_t index = 0;
    return static_cast<ImWchar>(next_code_point(text, index));
}

// What the bar shows besides its fixed controls, the widest first.
struct BarState {
    const char* what;
    bool version_2 = false;      // the server's name has come
    bool update = false;         // a new version, with its mark
    bool runtime_ready = false;  // the label, or the install button
};

const BarState bar_states[] = {
    {"a new version, the server's name and the install button", true, true, false},
    {"nothing come yet, the install button", false, false, false},
    {"the runtime ready", false, false, true},
};

class SmallWindow : public Screens, public ::testing::WithParamInterface<float> {
protected:
    void show(const BarState& state) {
        app_.lobby.server_address = "lobby.example-games.net:9001";
        app_.lobby.nickname = "玩家042917";
        app_.launch.runtime_ready = state.runtime_ready;
        ServerVersion& server = app_.lobby.servers[app_.lobby.described_address];
        server.known = state.version_2 ? ServerVersion::Known::v2 : ServerVersion::Known::v1;
        if (state.version_2) {
            server.info = ServerInfo{2, "北方大厅·周末联赛服务器", "", {}, std::nullopt};
            app_.lobby.player_key = std::string(64, 'b');
            app_.outside.server_key = [](const std::string&, const std::string& address) {
                return "key(" + address + ")";
            };
        }
        if (state.update)
            app_.update.info = UpdateResponse{"10.20.300", "http://h/u.exe", std::string(64, 'a'), 0, "", "", ""};
    }
};

// Every control of the bar, at each width and scale, lies whole inside the
// window and inside the bar, none over another; the lobby starts below it.
TEST_P(SmallWindow, TopBarControlsAreWholeInsideTheWindowAtEveryWidth) {
    const float scale = GetParam();
    for (const BarState& state : bar_states) {
        show(state);
        for (const float width : {900.0f, 1028.0f, 1180.0f}) {
            SCOPED_TRACE(std::string(state.what) + ", " + std::to_string(static_cast<int>(width)) + " px wide");
            test::HeadlessUi ui(scale, ImVec2(width, 560));
            ui.warm_up(app_);
            ui.frame(app_);  // the characters met are baked by now
            const float right = ImGui::GetIO().DisplaySize.x;
            const ImGuiWindow* bar = child_window("top bar");
            ASSERT_NE(bar, nullptr);
            const float bar_bottom = bar->Pos.y + bar->Size.y;

            std::vector<std::string> controls = {"服务器地址", "昵称输入", "刷新", "创建房间", "设置"};
            if (!state.runtime_ready) controls.emplace_back("安装运行库");
            controls.emplace_back(state.update ? "更新 10.20.300" : "更新");
            std::vector<test::Widget> placed;
            for (const std::string& control : controls) {
                ASSERT_TRUE(ui.exists(control)) << control;
                const test::Widget widget = ui.widget(control);
                EXPECT_GE(widget.min.x, 0) << control;
                EXPECT_LE(widget.max.x, right) << control;
                EXPECT_GE(widget.min.y, bar->Pos.y) << control;
                EXPECT_LE(widget.max.y, bar_bottom) << control;
                for (const test::Widget& other : placed) {
                    const bool apart = widget.min.x >= other.max.x || other.min.x >= widget.max.x ||
                                       widget.min.y >= other.max.y || other.min.y >= widget.max.y;
                    EXPECT_TRUE(apart) << control << " lies over another control";
                }
                placed.push_back(widget);
            }

            // The labels are drawn, and nothing of the bar passes the window's edge.
            const ImDrawList* list = window_list("top bar");
            ASSERT_NE(list, nullptr);
            const ui::Fonts& fonts = ui.ui().fonts;
            struct Text {
                const char* text;
                const ImFont* font;
            };
            std::vector<Text> texts = {{"Vantorel", fonts.title},
                                       {"服务器", fonts.body},
                                       {"昵称", fonts.body},
                                       {"ONLINE", fonts.small}};
            if (state.runtime_ready) texts.push_back({"运行库已就绪", fonts.body});
            if (state.update) texts.push_back({"●", fonts.body});
            // The server's name gives way first: at full size it is shown.
            if (state.version_2 && width == 1180) texts.push_back({"北方大厅", fonts.body});
            for (const Text& text : texts) {
                EXPECT_FALSE(glyph_origins(*list, *text.font, first_character(text.text)).empty()) << text.text;
            }
            for (const ImDrawVert& vertex : list->VtxBuffer) {
                ASSERT_GE(vertex.pos.x, 0);
                ASSERT_LE(vertex.pos.x, right);
                ASSERT_LE(vertex.pos.y, bar_bottom);
            }
            const ImDrawList* lobby = window_list("lobby");
            ASSERT_NE(lobby, nullptr);
            const std::vector<ImVec2> heading = glyph_origins(*lobby, *fonts.heading, first_character("游戏大厅"));
            ASSERT_FALSE(heading.empty());
            EXPECT_GE(heading.front().y, bar_bottom) << "the lobby starts below the bar";
        }
        ImGui::SetCurrentContext(nullptr);
        app_.update.info.reset();
        app_.lobby.servers.clear();
    }
}

// A second row only where one row cannot hold the controls; at full size one row.
TEST_P(SmallWindow, TopBarHasOneRowAtFullSizeAndTwoAtMost) {
    show(bar_states[0]);
    test::HeadlessUi ui(GetParam(), ImVec2(1180, 720));
    ui.warm_up(app_);
    ui.frame(app_);
    const float row = ui.widget("刷新").min.y;
    for (const char* control : {"服务器地址", "昵称输入", "创建房间", "设置", "安装运行库", "更新 10.20.300"}) {
        EXPECT_FLOAT_EQ(ui.widget(control).min.y, row) << control;
    }
    const float one_row = child_window("top bar")->Size.y;
    EXPECT_FLOAT_EQ(one_row, ui.ui().px(68));
    ui.resize(ImVec2(900, 560));
    ui.frame(app_);
    ui.frame(app_);
    // Two rows at most, and the room details keep the rest of the window.
    EXPECT_LE(child_window("top bar")->Size.y, one_row + ui.ui().px(20));
    EXPECT_EQ(ui.widget("服务器地址").min.y, row) << "the fields stay on the first row";
    EXPECT_GT(ui.widget("更新 10.20.300").min.y, ui.widget("刷新").max.y) << "the last control on a second row";
}

// Whether the server's name has come and whether the runtime is ready move
// no control of the bar under the player's pointer, at any width.
TEST_P(SmallWindow, TopBarControlsStayWhereTheyAre) {
    for (const float width : {900.0f, 1028.0f, 1180.0f}) {
        SCOPED_TRACE(width);
        std::vector<float> places;
        for (const bool named : {false, true}) {
            for (const bool ready : {false, true}) {
                show(BarState{"", named, false, ready});
                test::HeadlessUi ui(GetParam(), ImVec2(width, 560));
                ui.warm_up(app_);
                ui.frame(app_);
                std::vector<float> now;
                for (const char* control : {"昵称输入", "刷新", "创建房间", "设置", "更新"}) {
                    now.push_back(ui.widget(control).min.x);
                    now.push_back(ui.widget(control).min.y);
                }
                if (places.empty()) places = now;
                EXPECT_EQ(now, places) << (named ? "named" : "no name") << (ready ? ", ready" : ", not ready");
                ImGui::SetCurrentContext(nullptr);
                app_.lobby.servers.clear();
            }
        }
    }
}

// The floating windows at the window's minimum size end above its bottom
// edge; what they hold beyond it scrolls into sight, down to the last button.
TEST_P(SmallWindow, FloatingWindowsEndAboveTheBottomAtTheMinimumSize) {
    // The tallest form: a server with maps, whose picker shows their list and preview.
    app_.lobby.player_key = std::string(64, 'b');
    app_.outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
    ServerVersion& server = app_.lobby.servers[app_.lobby.described_address];
    server.known = ServerVersion::Known::v2;
    server.info = ServerInfo{2, "北方大厅", "", {"identity", "events", "slots", "maps"}, std::nullopt};
    ServerMaps& maps = app_.maps.servers[app_.lobby.described_address];
    maps.catalogue = MapsResponse{{
        MapEntry{std::string(64, 'a'), "森林", "forest.map", 3, 1000, 120, 60, {{10, 10}, {60, 30}, {110, 50}}},
        MapEntry{std::string(64, 'b'), "河流", "river.map", 2, 1000, 120, 60, {{10, 50}, {110, 10}}},
    }};
    app_.maps.followed = app_.lobby.described_address;
    struct Floating {
        const char* title;
        bool Windows::*shown;
        const char* last_button;
    };
    const Floating windows[] = {{"创建房间", &Windows::create_room, "取消"},
                                {"设置", &Windows::settings, "关闭"},
                                {"软件更新", &Windows::update, "立即检查"}};
    for (const Floating& floating : windows) {
        SCOPED_TRACE(floating.title);
        app_.windows = {};
        app_.windows.*floating.shown = true;
        test::HeadlessUi ui(GetParam(), ImVec2(900, 560));
        ui.warm_up(app_);
        ui.frame(app_);
        const float bottom = ImGui::GetIO().DisplaySize.y;
        const ImGuiWindow* window = ImGui::FindWindowByName(floating.title);
        ASSERT_NE(window, nullptr);
        EXPECT_LE(window->Pos.y + window->Size.y, bottom);
        // Wheeled to its end, its last button shows whole inside it and the window.
        ui.wheel(app_, ImVec2(window->Pos.x + window->Size.x / 2, window->Pos.y + window->Size.y - 10), -50);
        ui.frame(app_);
        ASSERT_TRUE(ui.exists(floating.last_button));
        const test::Widget last = ui.widget(floating.last_button);
        EXPECT_LE(last.max.y, window->Pos.y + window->Size.y) << "inside its window";
        EXPECT_LE(last.max.y, bottom) << "inside the main window";
        ImGui::SetCurrentContext(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, SmallWindow, ::testing::Values(1.0f, 1.5f));

using ui::BarItem;
using ui::lay_out_bar;

// Items that fit keep the width they would like; where the row is short,
// the item that gives way first shrinks first; below their narrowest, the
// next item starts a row of its own; the last item may sit at the right end.
TEST(BarLayout, FieldsGiveWayThenItemsWrap) {
    const BarItem items[] = {
        {100, 100, 0, 0, false},   // fixed
        {200, 120, 10, 1, false},  // gives way second
        {80, 0, 0, 2, false},      // gives way first, its spacing its own
        {50, 50, 10, 0, true},     // at the right end
    };
    struct Case {
        float width;
        float second;
        float third;
        int rows;
        float last_x;
    };
    const Case cases[] = {
        {600, 200, 80, 1, 550},  // room to spare: all at full width, the last one at the right end
        {420, 200, 50, 1, 370},  // the third gives way first
        {370, 200, 0, 1, 320},   // until it is gone
        {330, 160, 0, 1, 280},   // then the second shrinks
        {290, 120, 0, 1, 240},   // to its narrowest, which still fits
        {250, 140, 0, 2, 200},   // no more: the last item goes to a row of its own, the second grows back
    };
    for (const Case& want : cases) {
        SCOPED_TRACE(want.width);
        const ui::BarLayout layout = lay_out_bar(items, want.width);
        EXPECT_EQ(layout.rows, want.rows);
        EXPECT_FLOAT_EQ(layout.items[0].x, 0);
        EXPECT_FLOAT_EQ(layout.items[1].x, 110);
        EXPECT_FLOAT_EQ(layout.items[1].width, want.second);
        EXPECT_FLOAT_EQ(layout.items[2].width, want.third);
        EXPECT_FLOAT_EQ(layout.items[3].x, want.last_x);
        EXPECT_EQ(layout.items[3].row, want.rows - 1);
        for (const ui::PlacedItem& placed : layout.items) EXPECT_LE(placed.x + placed.width, want.width);
    }
}

}  // namespace
}  // namespace vantorel::app
