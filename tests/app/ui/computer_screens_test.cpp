// The waiting room's computer players on a server with "computers": the
// host adds one of each difficulty, changes each value of a computer's row
// and removes it, each as the computers request with the whole list; values
// anyone holds are taken in every list; the others read the rows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/actions.h"
#include "app/room_view.h"
#include "app/ui/screens.h"
#include "drawn_glyphs.h"
#include "protocol/game_options.h"
#include "protocol/lobby_values.h"
#include "screens_fixture.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

Member slot_member(std::string name, std::uint8_t color, std::uint8_t start, bool ready, bool host) {
    Member member{std::move(name), 0, side_random, color, ready, host, true};
    member.start = start;
    member.spectator = false;
    return member;
}

class ComputerScreens : public Screens {
protected:
    void SetUp() override {
        Screens::SetUp();
        app_.lobby.player_key = std::string(64, 'b');
        app_.outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
        speak({"identity", "events", "slots", "options", "computers"});
    }
    // The player (random colour and start) and 乙 (blue, start 2, ready),
    // with one computer: hard, Germany, sky blue, team A, start 3. The
    // player hosts it, or 乙 does.
    Room computer_room(bool player_hosts = true, std::uint64_t max_players = 4) {
        std::vector<Member> members = {slot_member("042917", color_random, start_random, player_hosts, player_hosts),
                                       slot_member("乙", 2, 2, true, !player_hosts)};
        if (!player_hosts) std::swap(members[0], members[1]);
        Room room = make_room("r", 2, max_players, std::move(members), player_hosts ? "042917" : "乙");
        room.protocol = 2;
        room.seq = 4;
        room.computers = {Computer{difficulty_hard, 3, 5, 1, 3}};
        return room;
    }
    // The computers request, the only request sent since the last.
    std::vector<Computer> sent_computers() {
        const std::vector<ApiRequest> requests = sent();
        EXPECT_EQ(requests.size(), 1u);
        if (requests.size() != 1) return {};
        const auto* set = std::get_if<request::SetComputers>(&requests[0]);
        EXPECT_NE(set, nullptr);
        if (set == nullptr) return {};
        EXPECT_EQ(set->room_id, "r");
        EXPECT_EQ(set->player, " 042917 ");
        EXPECT_EQ(set->server_key, "key(lobby:9001)");
        return set->computers;
    }
    bool drawn_in_room(const std::string& text) {
        const ImDrawList* list = test::window_list("slot room");
        return list != nullptr && test::drew_text(*list, *ui_.ui().fonts.body, text);
    }
};

TEST_F(ComputerScreens, TheHostAddsAComputerOfEachDifficulty) {
    struct Case {
        std::string item;
        std::uint8_t difficulty;
    };
    const Case cases[] = {{"简单", 2}, {"中等", 1}, {"困难", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        const Room room = computer_room();
        in_room(room);
        ASSERT_TRUE(ui_.enabled("添加电脑"));
        ui_.click(app_, "添加电脑");
        ui_.frame(app_);
        ui_.click(app_, c.item);
        std::vector<Computer> expected = room.computers;
        expected.push_back(Computer{c.difficulty, side_random, color_random, team_none, start_random});
        EXPECT_EQ(sent_computers(), expected);
        // Until the answer comes, no second change.
        ui_.frame(app_);
        EXPECT_FALSE(ui_.enabled("添加电脑"));
        EXPECT_FALSE(ui_.enabled("移除"));
        app_.tasks.api.unanswered.clear();
    }
}

TEST_F(ComputerScreens, EachPickInTheHostsComputerRowSendsTheWholeList) {
    const Computer before{difficulty_hard, 3, 5, 1, 3};
    const auto with = [&](auto change) {
        Computer after = before;
        change(after);
        return std::vector<Computer>{after};
    };
    struct Case {
        std::string list;
        std::string item;  // empty: the button is clicked
        std::vector<Computer> sent;
    };
    // The player's own row comes first: the computer's lists are the second of each name.
    const std::vector<Case> cases = {
        {"难度", "简单", with([](Computer& c) { c.difficulty = difficulty_easy; })},
        {"国家", "法国", with([](Computer& c) { c.side = 2; })},
        {"颜色", "紫色", with([](Computer& c) { c.color = 6; })},
        {"队伍", "C", with([](Computer& c) { c.team = 3; })},
        {"位置", "4", with([](Computer& c) { c.start = 4; })},
        {"移除", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list + " " + c.item);
        in_room(computer_room());
        if (c.item.empty()) {
            ui_.click(app_, c.list);
        } else {
            ui_.click(app_, c.list, c.list == "难度" || c.list == "移除" ? 0 : 1);
            ui_.frame(app_);
            ui_.click(app_, c.item);
        }
        EXPECT_EQ(sent_computers(), c.sent);
        app_.tasks.api.unanswered.clear();
    }
    // Picking what the computer has sends nothing.
    in_room(computer_room());
    ui_.click(app_, "国家", 1);
    ui_.frame(app_);
    ui_.click(app_, "德国");
    EXPECT_TRUE(sent().empty());
}

TEST_F(ComputerScreens, WhatAComputerHoldsIsTakenForMembersAndWhatOthersHoldForIt) {
    in_room(computer_room());
    struct Case {
        std::size_t row;  // 0: the player's own, 1: the computer's
        std::string list;
        std::vector<std::string> taken;
        std::vector<std::string> free;
    };
    const Case cases[] = {
        {0, "颜色", {"蓝色（已占用）", "天蓝（已占用）"}, {"随机", "黄色", "紫色"}},
        {0, "位置", {"2（已占用）", "3（已占用）"}, {"随机", "1", "4"}},
        {1, "颜色", {"蓝色（已占用）"}, {"天蓝", "黄色"}},
        {1, "位置", {"2（已占用）"}, {"3", "1", "4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list + " of row " + std::to_string(c.row));
        ui_.click(app_, c.list, c.row);
        ui_.frame(app_);
        expect_offered(c.taken, c.free);
        ui_.click(app_, c.taken.front());
        EXPECT_TRUE(sent().empty());
        click_away();
    }
}

TEST_F(ComputerScreens, AddingWaitsForAFreeSeatAndOthersReadTheRows) {
    // Two players and a computer fill a room of three; the built-in map's
    // two positions are full with the two players.
    in_room(computer_room(true, 3));
    EXPECT_FALSE(ui_.enabled("添加电脑"));
    Room built_in = computer_room();
    built_in.map_file = std::string(snow_valley_map_file);
    built_in.computers.clear();
    in_room(built_in);
    EXPECT_FALSE(ui_.enabled("添加电脑"));
    Room starting = computer_room();
    starting.state = "starting";
    in_room(starting);
    EXPECT_FALSE(ui_.enabled("添加电脑"));
    EXPECT_FALSE(ui_.enabled("难度"));
    EXPECT_FALSE(ui_.enabled("移除"));

    // A member of another's room reads the computer's values.
    in_room(computer_room(false));
    for (const char* control : {"添加电脑", "难度", "移除"}) EXPECT_FALSE(ui_.exists(control)) << control;
    EXPECT_FALSE(ui_.exists("国家", 1)) << "the player's own row alone has lists";
    for (const char* text : {"电脑（困难）", "德国", "天蓝", "A"}) EXPECT_TRUE(drawn_in_room(text)) << text;

    // Without the feature, no computer shows.
    speak({"identity", "events", "slots", "options"});
    in_room(computer_room());
    EXPECT_FALSE(ui_.exists("添加电脑"));
    EXPECT_FALSE(ui_.exists("难度"));
    EXPECT_FALSE(drawn_in_room("电脑（困难）"));
}

// The computer's row and the add button fit the panel at 100 % and 150 %:
// its controls side by side, inside the window.
TEST_F(ComputerScreens, TheComputerRowFitsThePanelAtEachScale) {
    in_room(computer_room());
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        test::HeadlessUi ui(scale);
        ui.warm_up(app_);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        float right = 0;
        const std::pair<const char*, std::size_t> controls[] = {{"难度", 0}, {"国家", 1}, {"颜色", 1},
                                                                {"队伍", 1}, {"位置", 1}, {"移除", 0}};
        for (const auto& [control, index] : controls) {
            const test::Widget widget = ui.widget(control, index);
            EXPECT_GE(widget.min.x, right) << control;
            EXPECT_LE(widget.max.x, display.x) << control;
            EXPECT_GT(widget.min.y, ui.widget("国家", 0).max.y) << control << " under the player's row";
            right = widget.max.x;
        }
        EXPECT_LT(ui.widget("添加电脑").max.y, ui.widget("国家", 0).min.y) << "above the rows";
        EXPECT_LE(ui.widget("添加电脑").max.x, display.x);
        EXPECT_LE(ui.widget("开始游戏").max.y, display.y) << "the actions stay in sight";
    }
    ImGui::SetCurrentContext(nullptr);
}

// The difficulty list drops from the foot of "添加电脑", as the rows' lists
// drop from theirs: clicked in its middle, the list leaves the button's
// caption in sight, at 100 % and 150 %.
TEST_F(ComputerScreens, TheDifficultyListOpensUnderTheAddButton) {
    Room room = computer_room();
    room.computers.clear();
    in_room(room);
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        test::HeadlessUi ui(scale);
        ui.warm_up(app_);
        const test::Widget add = ui.widget("添加电脑");
        ui.click(app_, "添加电脑");
        ui.frame(app_);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const ImGuiContext& context = *ImGui::GetCurrentContext();
        ASSERT_EQ(context.OpenPopupStack.Size, 1);
        const ImGuiWindow* list = context.OpenPopupStack[0].Window;
        ASSERT_NE(list, nullptr);
        EXPECT_GE(list->Pos.y, add.max.y) << "the list's frame over the button";
        EXPECT_EQ(list->Pos.x, add.min.x) << "the list starts at the button's left edge";
        EXPECT_LE(list->Pos.x + list->Size.x, display.x);
        EXPECT_LE(list->Pos.y + list->Size.y, display.y);
        for (const char* item : {"简单", "中等", "困难"}) {
            ASSERT_TRUE(ui.exists(item)) << item;
            EXPECT_GE(ui.widget(item).min.y, list->Pos.y) << item << " inside the list";
        }
        EXPECT_TRUE(sent().empty()) << "opening the list sends nothing";

        // A button near the window's foot: the list rises from its top.
        ui.draw_part([](LobbyApp& app, ui::Ui& part) {
            ImGui::Dummy(ImVec2(1, ImGui::GetIO().DisplaySize.y - part.px(40)));
            ui::draw_add_computer(app, part, room_view(app));
        });
        ui.warm_up(app_);
        const test::Widget low = ui.widget("添加电脑");
        ui.click(app_, "添加电脑");
        ui.frame(app_);
        ASSERT_EQ(context.OpenPopupStack.Size, 1);
        const ImGuiWindow* risen = context.OpenPopupStack[0].Window;
        EXPECT_LE(risen->Pos.y + risen->Size.y, low.min.y) << "the list's frame over the button";
        EXPECT_GE(risen->Pos.y, 0);
        EXPECT_EQ(risen->Pos.x, low.min.x);
        ASSERT_TRUE(ui.exists("困难"));
        EXPECT_LE(ui.widget("困难").max.y, display.y);
    }
    ImGui::SetCurrentContext(nullptr);
}

}  // namespace
}  // namespace vantorel::app
