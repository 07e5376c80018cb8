// The waiting room of a version 2 room with slots and game settings: the
// player's own row sets its slot through the ready request, values others
// hold are shown taken, the host's settings go out as the options request
// and reach the others through the events answers; a version 1 room keeps
// its narrow panel.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/actions.h"
#include "app/chat_log.h"
#include "app/room_events.h"
#include "app/server_version.h"
#include "app/ui/screens.h"
#include "app/ui/slot_texts.h"
#include "common/text.h"
#include "drawn_glyphs.h"
#include "launcher/game_font.h"
#include "platform/files.h"
#include "protocol/game_options.h"
#include "protocol/lobby_values.h"
#include "screens_fixture.h"
#include "support/fake_powershell.h"
#include "support/helpers.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

Member slot_member(std::string name, std::uint8_t side, std::uint8_t color, std::uint8_t team, std::uint8_t start,
                   bool ready = false, bool host = false) {
    Member member{std::move(name), team, side, color, ready, host, true};
    member.start = start;
    member.spectator = false;
    return member;
}

using test::drew_text;

// The details panel's own draw list (not one of the windows within it).
const ImDrawList* details_list() {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int index = 0; index < data->CmdListsCount; ++index) {
        const ImDrawList* list = data->CmdLists[index];
        if (list->_OwnerName == nullptr) continue;
        const std::string owner = list->_OwnerName;
        const std::size_t at = owner.rfind('/');
        if (at != std::string::npos && owner.compare(at + 1, 8, "details_") == 0) return list;
    }
    return nullptr;
}

class SlotScreens : public Screens {
protected:
    void SetUp() override {
        Screens::SetUp();
        app_.lobby.player_key = std::string(64, 'b');
        app_.outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
        speak({"identity", "events", "chat", "slots", "options"});
    }
    // The host 甲 (red, start 1), the player (not ready), 乙 (blue, start 2,
    // ready) and 丙, who watches (green).
    Room slot_room(bool player_hosts = false) {
        std::vector<Member> members = {slot_member("甲", 0, 1, 1, 1, true, !player_hosts),
                                       slot_member("042917", 255, 255, 0, 0, player_hosts, player_hosts),
                                       slot_member("乙", 9, 2, 2, 2, true), slot_member("丙", 255, 3, 0, 0, true)};
        members[3].spectator = true;
        Room room = make_room("r", 4, 6, std::move(members), player_hosts ? "042917" : "甲");
        room.protocol = 2;
        room.seq = 4;
        room.options = GameOptions{};
        room.options->credits = 7500;
        room.options->crates = true;
        return room;
    }
    // Opens a list of the player's row and picks an item of it.
    void pick(const std::string& list, const std::string& item) {
        ui_.click(app_, list);
        ui_.frame(app_);
        ui_.click(app_, item);
    }
    // Scrolls the room's panel to its end.
    void scroll_room_down() { scroll_room_down(ui_); }
    void scroll_room_down(test::HeadlessUi& ui) {
        const ImGuiWindow* room = nullptr;
        for (ImGuiWindow* window : GImGui->Windows) {
            if (std::string(window->Name).find("slot room") != std::string::npos) room = window;
        }
        ASSERT_NE(room, nullptr);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(room->Pos.x + room->Size.x / 2, room->Pos.y + room->Size.y / 2);
        ui.frame(app_);
        io.MouseWheel = -100;
        ui.frame(app_);
        ui.frame(app_);
    }
    const ImFont& body() { return *ui_.ui().fonts.body; }
    bool drawn_in_room(const std::string& text) {
        const ImDrawList* list = test::window_list("slot room");
        return list != nullptr && drew_text(*list, body(), text);
    }
    // Drawn in the details panel itself, outside the part that scrolls.
    bool drawn_in_panel(const std::string& text) {
        const ImDrawList* list = details_list();
        return list != nullptr && drew_text(*list, body(), text);
    }
    // A room with the player, whose relay 上海 1 the host pinned, on a server
    // with these relays.
    void relays_listed(Room& room) {
        room.relay = "sh-1";
        room.relay_name = "上海 1";
        room.members[1].relay_ms = 75;
        app_.relays.server = app_.lobby.described_address;
        app_.relays.room_id = room.id;
        app_.relays.relays = {{"sh-1", "上海 1", "203.0.113.5", 50000, "华东", "电信", 10},
                              {"bj-2", "北京 2", "198.51.100.7", 50001, "华北", "联通", 40}};
        app_.relays.own = {{"sh-1", 35, 0}};
    }
};

const char* const slot_controls[] = {"国家", "颜色", "队伍", "位置", "观战"};

TEST_F(SlotScreens, APickInTheOwnRowSendsTheReadyRequestWithTheSlot) {
    struct Case {
        std::string list;
        std::string item;  // empty: the box is ticked
        SlotChoice sent;
    };
    // The player's slot before each pick: random country and colour, no team, random start.
    const std::vector<Case> cases = {
        {"国家", "法国", {2, 255, 0, 0, false}}, {"国家", "尤里", {9, 255, 0, 0, false}},
        {"颜色", "黄色", {255, 0, 0, 0, false}}, {"颜色", "粉红", {255, 7, 0, 0, false}},
        {"队伍", "C", {255, 255, 3, 0, false}},  {"位置", "3", {255, 255, 0, 3, false}},
        {"位置", "8", {255, 255, 0, 8, false}},  {"观战", "", {255, 255, 0, 0, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list + " " + c.item);
        in_room(slot_room());
        if (c.item.empty()) {
            ui_.click(app_, c.list);
        } else {
            pick(c.list, c.item);
        }
        const std::vector<ApiRequest> requests = sent();
        ASSERT_EQ(requests.size(), 1u);
        const auto& ready = std::get<request::SetReady>(requests[0]);
        EXPECT_EQ(ready.room_id, "r");
        EXPECT_EQ(ready.player, " 042917 ");
        EXPECT_FALSE(ready.ready);
        EXPECT_EQ(ready.side, c.sent.side);
        EXPECT_EQ(ready.color, c.sent.color);
        EXPECT_EQ(ready.team, c.sent.team);
        EXPECT_EQ(ready.start, c.sent.start);
        EXPECT_EQ(ready.spectator, c.sent.spectator);
        EXPECT_EQ(ready.server_key, "key(lobby:9001)");
        // Until the answer comes, the row takes no second change.
        ui_.frame(app_);
        for (const char* control : slot_controls) EXPECT_FALSE(ui_.enabled(control)) << control;
        app_.tasks.api.unanswered.clear();
    }
    // Picking what the player has changes nothing, and asks nothing.
    in_room(slot_room());
    pick("国家", "随机");
    pick("位置", "随机");
    EXPECT_TRUE(sent().empty());
}

// A refused change is said in the server's words; the row is the player's
// to change again.
TEST_F(SlotScreens, ARefusalIsShownVerbatimAndTheRowComesBack) {
    in_room(slot_room());
    pick("颜色", "黄色");
    ASSERT_EQ(sent().size(), 1u);
    ui_.frame(app_);
    EXPECT_FALSE(ui_.enabled("颜色"));
    const std::string refusal = "颜色 黄色 已被 乙 使用 ##1";
    answer(result::RequestFailed{refusal, 409});
    EXPECT_EQ(app_.lines.error(), refusal);
    for (const char* control : slot_controls) EXPECT_TRUE(ui_.enabled(control)) << control;
}

TEST_F(SlotScreens, ColoursAndStartsOthersHoldAreTakenAndCannotBePicked) {
    in_room(slot_room());
    struct Case {
        std::string list;
        std::vector<std::string> taken;
        std::vector<std::string> free;
    };
    // 丙 watches: its colour is held, its random start none.
    const std::vector<Case> cases = {
        {"颜色",
         {"红色（已占用）", "蓝色（已占用）", "绿色（已占用）"},
         {"随机", "黄色", "橙色", "天蓝", "紫色", "粉红"}},
        {"位置", {"1（已占用）", "2（已占用）"}, {"随机", "3", "4", "5", "6", "7", "8"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        ui_.click(app_, c.list);
        ui_.frame(app_);
        expect_offered(c.taken, c.free);
        EXPECT_FALSE(ui_.exists("红色")) << "a taken colour is only offered as taken";
        ui_.click(app_, c.taken.front());
        EXPECT_TRUE(sent().empty());
        click_away();
        EXPECT_FALSE(ui_.exists(c.free.back())) << "closed";
    }

    // The built-in map has two start positions, both held: only random is left.
    Room built_in = slot_room();
    built_in.map_file = std::string(snow_valley_map_file);
    in_room(built_in);
    ui_.click(app_, "位置");
    ui_.frame(app_);
    EXPECT_TRUE(ui_.enabled("随机"));
    EXPECT_FALSE(ui_.enabled("2（已占用）"));
    EXPECT_FALSE(ui_.exists("3"));
}

TEST_F(SlotScreens, OnlyTheOwnRowHasControlsAndNotWhileReady) {
    Room room = slot_room();
    in_room(room);
    for (const char* control : slot_controls) {
        ASSERT_TRUE(ui_.exists(control)) << control;
        EXPECT_FALSE(ui_.exists(control, 1)) << "one row of controls, " << control;
        EXPECT_TRUE(ui_.enabled(control)) << control;
    }
    EXPECT_TRUE(ui_.exists("更多", 2)) << "the other three members' actions";
    EXPECT_FALSE(ui_.exists("更多", 3));

    room.members[1].ready = true;
    in_room(room);
    for (const char* control : slot_controls) EXPECT_FALSE(ui_.enabled(control)) << control;
    ASSERT_TRUE(ui_.exists("取消准备"));
    EXPECT_TRUE(ui_.enabled("取消准备"));
    ui_.click(app_, "国家");
    EXPECT_FALSE(ui_.exists("美国")) << "a disabled list does not open";
    EXPECT_TRUE(sent().empty());

    // The host is ready all along, and still sets its slot; while the room
    // starts, nobody does.
    in_room(slot_room(true));
    for (const char* control : slot_controls) EXPECT_TRUE(ui_.enabled(control)) << control;
    Room starting = slot_room(true);
    starting.state = "starting";
    in_room(starting);
    for (const char* control : slot_controls) EXPECT_FALSE(ui_.enabled(control)) << control;

    // A room the player only looks at shows values, no controls.
    Room other = slot_room();
    other.id = "other";
    app_.lobby.rooms = {other};
    app_.lobby.selected_room_id = "other";
    ui_.warm_up(app_);
    for (const char* control : slot_controls) EXPECT_FALSE(ui_.exists(control)) << control;
    EXPECT_FALSE(ui_.exists("更多"));
    EXPECT_TRUE(ui_.exists("加入房间"));
}

// Another member's mute and, for the host, its kick sit behind "更多".
TEST_F(SlotScreens, MoreHoldsTheMuteAndTheHostsKick) {
    for (const bool hosts : {false, true}) {
        SCOPED_TRACE(hosts ? "host" : "member");
        in_room(slot_room(hosts));
        ui_.click(app_, "更多", 1);  // 乙's
        ui_.frame(app_);
        ASSERT_TRUE(ui_.exists("屏蔽"));
        EXPECT_EQ(ui_.exists("仅移出"), hosts);
        EXPECT_EQ(ui_.exists("移出并禁止再次加入"), hosts);
        if (!hosts) {
            ui_.click(app_, "屏蔽");
            EXPECT_TRUE(is_muted(app_.chat, "乙"));
            ui_.frame(app_);
            EXPECT_FALSE(ui_.exists("屏蔽")) << "the choice closes";
            set_muted(app_, "乙", false);
            continue;
        }
        ui_.click(app_, "移出并禁止再次加入");
        const std::vector<ApiRequest> requests = sent();
        ASSERT_EQ(requests.size(), 1u);
        const auto& kick = std::get<request::KickMember>(requests[0]);
        EXPECT_EQ(kick.target, "乙");
        EXPECT_TRUE(kick.ban);
        ui_.frame(app_);
        EXPECT_FALSE(ui_.exists("仅移出")) << "the choice closes";
        app_.tasks.api.unanswered.clear();
    }
}

// The host's member counts as ready in a room with slots, even when its
// entry is not marked ready.
TEST_F(SlotScreens, TheHostCountsAsReady) {
    Room room = slot_room();
    room.members[0].ready = false;
    in_room(room);
    const ImDrawList* list = test::window_list("slot room");
    ASSERT_NE(list, nullptr);
    // The player itself is the one open mark.
    EXPECT_EQ(test::glyph_origins(*list, body(), U'○').size(), 1u);
    EXPECT_EQ(test::glyph_origins(*list, body(), U'●').size(), 3u);
}

// Beside the row of buttons, in sight, what the host's start waits for.
TEST_F(SlotScreens, TheHostSeesWhatTheStartWaitsForBesideTheButtons) {
    Room room = slot_room(true);
    room.members[2].ready = false;
    in_room(room);
    EXPECT_FALSE(ui_.enabled("开始游戏"));
    ASSERT_TRUE(ui_.exists("等待玩家准备：乙"));
    const test::Widget line = ui_.widget("等待玩家准备：乙");
    const test::Widget start = ui_.widget("开始游戏");
    EXPECT_GT(line.min.x, start.max.x) << "on the buttons' row";
    EXPECT_LT(line.min.y, start.max.y);
    EXPECT_LE(line.max.y, ImGui::GetIO().DisplaySize.y);
    room.members[2].ready = true;
    in_room(room);
    EXPECT_TRUE(ui_.enabled("开始游戏"));
    EXPECT_FALSE(ui_.exists("等待玩家准备：乙"));
}

TEST_F(SlotScreens, TheHostsSettingsGoOutAsTheOptionsRequest) {
    in_room(slot_room(true));
    struct Case {
        std::string control;
        std::string item;  // empty: the box is clicked
        GameOptions sent;
    };
    GameOptions credits = *slot_room(true).options;
    credits.credits = 8000;
    GameOptions speed = *slot_room(true).options;
    speed.game_speed = 4;
    GameOptions no_crates = *slot_room(true).options;
    no_crates.crates = false;
    GameOptions superweapons = *slot_room(true).options;
    superweapons.superweapons = false;
    const std::vector<Case> cases = {
        {"初始资金", "8000", credits},
        {"游戏速度", "慢", speed},
        {"奖励箱", "", no_crates},
        {"超级武器", "", superweapons},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        if (c.item.empty()) {
            ui_.click(app_, c.control);
        } else {
            pick(c.control, c.item);
        }
        const std::vector<ApiRequest> requests = sent();
        ASSERT_EQ(requests.size(), 1u);
        const auto& options = std::get<request::SetOptions>(requests[0]);
        EXPECT_EQ(options.room_id, "r");
        EXPECT_EQ(options.player, " 042917 ");
        EXPECT_EQ(options.options, c.sent);
        EXPECT_EQ(options.server_key, "key(lobby:9001)");
        ui_.frame(app_);
        EXPECT_FALSE(ui_.enabled(c.control)) << "no second change before the answer";
        app_.tasks.api.unanswered.clear();
        ui_.frame(app_);
    }
    // Every list marks the runtime's default.
    for (const GameOptionInfo& option : game_option_table()) {
        if (option.kind != GameOptionKind::number) continue;
        SCOPED_TRACE(option.label);
        ui_.click(app_, std::string(option.label));
        ui_.frame(app_);
        const auto named = [&](std::uint32_t value) {
            return option.key == "game_speed" ? ui::game_speed_name(value) : std::to_string(value);
        };
        EXPECT_TRUE(ui_.exists(named(option.default_value) + "（默认）"));
        EXPECT_TRUE(ui_.exists(named(option.maximum == option.default_value ? option.minimum : option.maximum)));
        click_away();
    }
}

TEST_F(SlotScreens, OthersSeeTheSettingsReadOnly) {
    in_room(slot_room());
    for (const GameOptionInfo& option : game_option_table()) {
        EXPECT_FALSE(ui_.exists(std::string(option.label))) << option.label;
    }
    EXPECT_TRUE(drawn_in_room("7500"));
    EXPECT_TRUE(drawn_in_room("10（默认）")) << "the tech level, absent, is the runtime's";
}

// The host's change reaches the others in the next events answer: the frame
// steps replace the room, and the panel shows the new value.
TEST_F(SlotScreens, AnEventsAnswerShowsTheNewSettings) {
    Room changed = slot_room();
    changed.seq = 5;
    changed.options->credits = 9000;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    app_.outside.fetch_events = [changed, answered](const std::string&, const std::string&, const std::string&,
                                                    std::uint64_t after, std::uint64_t) -> Result<EventsResponse> {
        if (after < 5 && !answered->exchange(true)) {
            return EventsResponse{5, {Event{5, "changed", "甲", "", 1}}, changed, std::nullopt};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return fail("ended");
    };
    in_room(slot_room());
    EXPECT_TRUE(drawn_in_room("7500"));
    ASSERT_TRUE(test::eventually([&] {
        run_frame_steps(app_, 0);
        ui_.frame(app_);
        return drawn_in_room("9000");
    }));
    EXPECT_FALSE(drawn_in_room("7500"));
    stop_room_events(app_);
}

// The game speed is named as the game names it, the fastest first: the
// runtime's 0 is the fastest, its 6 the slowest.
TEST_F(SlotScreens, TheGameSpeedIsNamedFastestFirst) {
    in_room(slot_room(true));
    ui_.click(app_, "游戏速度");
    ui_.frame(app_);
    const std::vector<std::string> names = {"最快（默认）", "较快", "快", "中等", "慢", "较慢", "最慢"};
    float above = 0;
    for (const std::string& name : names) {
        ASSERT_TRUE(ui_.exists(name)) << name;
        EXPECT_GT(ui_.widget(name).min.y, above) << name << " comes after the faster ones";
        above = ui_.widget(name).min.y;
    }
    EXPECT_FALSE(ui_.exists("0（默认）"));
    EXPECT_FALSE(ui_.exists("6"));
    ui_.click(app_, "较慢");
    const std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<request::SetOptions>(requests[0]).options.game_speed, 5u);
    app_.tasks.api.unanswered.clear();

    // The others read the name.
    for (const auto& [speed, name] :
         std::vector<std::pair<std::optional<std::uint8_t>, std::string>>{{std::nullopt, "最快（默认）"},
                                                                          {3, "中等"},
                                                                          {6, "最慢"}}) {
        Room room = slot_room();
        room.options->game_speed = speed;
        in_room(room);
        EXPECT_TRUE(drawn_in_room(name)) << name;
    }
}

// Being verified and watching have marks of their own, each saying what it
// means under the pointer; a spectator holds no start position.
TEST_F(SlotScreens, MarksAreDistinctAndSpectatorsHoldNoPosition) {
    Room room = slot_room();
    room.members[2].verified = false;  // 乙
    room.members[3].start = 2;         // 丙 watches, its old start kept
    in_room(room);
    const ImDrawList* list = test::window_list("slot room");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(test::glyph_origins(*list, body(), U'√').size(), 3u) << "甲, the player and 丙 are verified";
    EXPECT_EQ(test::glyph_origins(*list, body(), U'◎').size(), 1u) << "丙 watches";
    ASSERT_TRUE(ui_.exists(std::string(ui::verified_hint), 2));
    ASSERT_TRUE(ui_.exists(std::string(ui::spectator_hint)));
    EXPECT_FALSE(ui_.exists(std::string(ui::spectator_hint), 1));
    EXPECT_EQ(test::glyph_origins(*list, body(), U'—').size(), 1u) << "丙's position";

    for (const std::string& hint : {std::string(ui::verified_hint), std::string(ui::spectator_hint)}) {
        SCOPED_TRACE(hint);
        const test::Widget mark = ui_.widget(hint);
        ImGui::GetIO().MousePos = ImVec2((mark.min.x + mark.max.x) / 2, (mark.min.y + mark.max.y) / 2);
        ui_.frame(app_);
        ui_.frame(app_);
        const ImDrawList* tooltip = test::window_list("Tooltip");
        ASSERT_NE(tooltip, nullptr);
        EXPECT_TRUE(drew_text(*tooltip, body(), hint));
    }

    // The player watching: no position to pick, the box to play again.
    room.members[1].spectator = true;
    room.members[1].start = 3;
    in_room(room);
    EXPECT_FALSE(ui_.exists("位置"));
    EXPECT_TRUE(ui_.exists("观战"));
    EXPECT_EQ(test::glyph_origins(*test::window_list("slot room"), body(), U'—').size(), 2u);
}

// A ready the host's change takes away is said: in the room's chat and on
// the status line, whether the change comes by the events or the room list;
// a change that leaves the player's ready, or the player's own, says nothing.
TEST_F(SlotScreens, AReadyTheHostsChangeTookAwayIsSaid) {
    Room ready = slot_room();
    ready.members[1].ready = true;
    struct Case {
        std::string what;
        std::function<void(Room&)> change;
        bool said;
    };
    const std::vector<Case> cases = {
        {"the settings", [](Room& room) { room.options->credits = 9000; }, true},
        {"the map",
         [](Room& room) {
             room.map_name = "寒冬";
             room.map_file = "winter.map";
         },
         true},
        {"the ready kept",
         [](Room& room) {
             room.options->credits = 9000;
             room.members[1].ready = true;
         },
         false},
        {"the player's own slot", [](Room& room) { room.members[1].color = 5; }, false},
    };
    for (const bool events : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + (events ? " by the events" : " by the list"));
            clear_room(app_.chat);
            app_.lines.show("初始");
            Room changed = ready;
            changed.seq = 5;
            changed.members[1].ready = false;
            c.change(changed);
            auto answered = std::make_shared<std::atomic<bool>>(false);
            app_.outside.fetch_events = [changed, answered](const std::string&, const std::string&, const std::string&,
                                                            std::uint64_t after,
                                                            std::uint64_t) -> Result<EventsResponse> {
                if (after < 5 && !answered->exchange(true)) {
                    return EventsResponse{5, {Event{5, "changed", "甲", "", 1}}, changed, std::nullopt};
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return fail("ended");
            };
            if (events) {
                speak({"identity", "events", "chat", "slots", "options"});
            } else {
                speak({"identity", "slots", "options"});
            }
            in_room(ready);
            if (events) {
                ASSERT_TRUE(test::eventually([&] {
                    run_frame_steps(app_, 0);
                    return app_.lobby.current_room->seq == 5u;
                }));
            } else {
                app_.tasks.api.unanswered.push_back(request::ListRooms{"lobby:9001", "key(lobby:9001)"});
                answer(result::RoomsLoaded{{changed}});
                EXPECT_EQ(app_.lobby.current_room->seq, 5u);
            }
            ui_.frame(app_);
            const std::string said = "房主更改了游戏设置，请重新准备";
            EXPECT_EQ(app_.lines.status() == said, c.said) << app_.lines.status();
            // The room has a chat only with the events.
            ASSERT_EQ(ui_.exists("聊天"), events);
            const ImDrawList* log = test::window_list("chat log");
            EXPECT_EQ(log != nullptr && drew_text(*log, body(), said), events && c.said);
            stop_room_events(app_);
            (void)sent();
        }
    }
}

// A version 1 room keeps its member lines on every server. A version 1
// server, or one without slots and settings, keeps the narrow panel; a
// server with them has the wide one, whichever room is shown.
TEST_F(SlotScreens, AVersion1RoomKeepsItsMemberLines) {
    Room v1 = slot_room();
    v1.protocol.reset();
    v1.options.reset();
    for (Member& member : v1.members) {
        member.start.reset();
        member.spectator.reset();
        member.verified.reset();
    }
    app_.lobby.servers[app_.lobby.described_address] = ServerVersion{ServerVersion::Known::v1, std::nullopt, false};
    in_room(v1);
    const int v1_vertices = ImGui::GetDrawData()->TotalVtxCount;
    const test::Widget leave = ui_.widget("离开房间");
    EXPECT_GT(leave.min.x, 1180 - 250 - 20);
    speak({"identity", "events"});
    in_room(v1);
    EXPECT_EQ(ImGui::GetDrawData()->TotalVtxCount, v1_vertices);
    EXPECT_EQ(ui_.widget("离开房间").min.x, leave.min.x);
    // A version 2 room on a server without either feature: the narrow panel too.
    in_room(slot_room());
    EXPECT_EQ(ui_.widget("离开房间").min.x, leave.min.x);
    EXPECT_EQ(test::window_list("slot room"), nullptr);
    // On a server with slots the version 1 room shows in the wide panel, with its member lines.
    speak({"identity", "events", "slots", "options"});
    in_room(v1);
    EXPECT_LT(ui_.widget("离开房间").min.x, 1180 - 580 + 20);
    EXPECT_EQ(test::window_list("slot room"), nullptr);
    for (const char* control : slot_controls) EXPECT_FALSE(ui_.exists(control)) << control;
}

// Every control of the rows, the settings and the actions in the panel, at
// 100 % and 150 %: side by side without overlap, inside the window.
TEST_F(SlotScreens, TheRowsFitThePanelAtEachScale) {
    for (const bool hosts : {false, true}) {
        in_room(slot_room(hosts));
        for (const float scale : {1.0f, 1.5f}) {
            SCOPED_TRACE(std::to_string(scale) + (hosts ? " host" : " member"));
            test::HeadlessUi ui(scale);
            ui.warm_up(app_);
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            float right = 0;
            for (const char* control : slot_controls) {
                const test::Widget widget = ui.widget(control);
                EXPECT_GE(widget.min.x, right) << control;
                EXPECT_LE(widget.max.x, display.x) << control;
                right = widget.max.x;
            }
            for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(ui.widget("更多", i).max.x, display.x);
            const std::string action = hosts ? "开始游戏" : "准备";
            EXPECT_LE(ui.widget(action).max.y, display.y) << "the actions stay in sight";
            EXPECT_LE(ui.widget("离开房间").max.x, display.x);
            EXPECT_GT(ui.widget("国家").min.x, ui.widget("发送").max.x) << "right of the chat";
            if (hosts) {
                EXPECT_LE(ui.widget("初始资金").max.x, ui.widget("游戏速度").min.x);
                EXPECT_LE(ui.widget("游戏速度").max.x, display.x);
            }
        }
        ImGui::SetCurrentContext(nullptr);
    }
}

// Each member's figure to the room's relay shows as its tier, on a server
// with relays only.
TEST_F(SlotScreens, EachMembersRelayFigureShowsAsATier) {
    struct Case {
        std::optional<std::uint32_t> ms;
        std::string tier;
    };
    const Case cases[] = {{0, "良好"},   {59, "良好"},  {60, "一般"},   {119, "一般"},         {120, "较差"},
                          {199, "较差"}, {200, "很差"}, {5000, "很差"}, {std::nullopt, "未知"}};
    for (const Case& c : cases) EXPECT_EQ(ui::relay_tier_name(c.ms), c.tier) << c.ms.value_or(0);

    Room room = slot_room();
    room.members[0].relay_ms = 35;
    room.members[1].relay_ms = 130;
    room.members[2].relay_ms = 260;
    in_room(room);
    EXPECT_FALSE(drawn_in_room("到中继延迟："));
    EXPECT_FALSE(ui_.exists("中继服务器"));

    speak({"identity", "events", "chat", "slots", "options", "relays"});
    in_room(room);
    scroll_room_down();
    EXPECT_TRUE(drawn_in_room("到中继延迟："));
    // (Blanks draw no glyph: each tier is looked for on its own.)
    for (const char* tier : {"良好", "较差", "很差", "未知"}) EXPECT_TRUE(drawn_in_room(tier)) << tier;
    EXPECT_FALSE(drawn_in_room("一般"));
}

// The host picks the room's relay from the list, "自动（推荐）" first, each
// relay with its region, ISP and the player's own figure; the pick goes out
// as the relay request. The others read the room's relay.
TEST_F(SlotScreens, TheHostPicksTheRelayAndTheOthersReadIt) {
    speak({"identity", "events", "chat", "slots", "options", "relays"});
    Room room = slot_room(true);
    room.relay = "auto";
    in_room(room);
    app_.relays.server = app_.lobby.described_address;
    app_.relays.room_id = "r";
    app_.relays.relays = {{"sh-1", "上海 1", "203.0.113.5", 50000, "华东", "电信", 10},
                          {"bj-2", "北京 2", "198.51.100.7", 50001, "华北", "联通", 40}};
    app_.relays.own = {{"sh-1", 35, 0}};
    ui_.frame(app_);
    ASSERT_TRUE(ui_.exists("中继服务器"));
    EXPECT_TRUE(ui_.enabled("中继服务器"));
    ui_.click(app_, "中继服务器");
    ui_.frame(app_);
    EXPECT_TRUE(ui_.exists("自动（推荐）"));
    EXPECT_TRUE(ui_.exists("北京 2（华北 · 联通 · 未知）")) << "no figure of the player's own";
    ui_.click(app_, "上海 1（华东 · 电信 · 35 ms）");
    std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& pick = std::get<request::SetRoomRelay>(requests[0]);
    EXPECT_EQ(pick.room_id, "r");
    EXPECT_EQ(pick.player, " 042917 ");
    EXPECT_EQ(pick.relay, "sh-1");
    EXPECT_EQ(pick.server_key, "key(lobby:9001)");
    // Until the answer comes, no second pick.
    ui_.frame(app_);
    EXPECT_FALSE(ui_.enabled("中继服务器"));
    app_.tasks.api.unanswered.clear();

    // The relay the room has sends nothing.
    pick_room_relay(app_, "r", "auto");
    EXPECT_TRUE(sent().empty());

    // Another member sees the room's relay, and no list.
    room = slot_room();
    room.relay = "sh-1";
    room.relay_name = "上海 1";
    in_room(room);
    EXPECT_FALSE(ui_.exists("中继服务器"));
    EXPECT_TRUE(drawn_in_panel("上海"));
    room.relay = "auto";
    room.relay_name.reset();
    in_room(room);
    EXPECT_TRUE(drawn_in_panel("自动（推荐）"));
    pick_room_relay(app_, "r", "sh-1");
    EXPECT_TRUE(sent().empty()) << "only the host pins a relay";
}

// The room's last game, in words: who won and in how many minutes.
TEST(LastResultLine, NamesTheWinnersOrTheDisputeAndTheMinutes) {
    const struct {
        protocol::LastResult result;
        std::string line;
    } cases[] = {
        {{1, {"甲"}, 754, false}, "上一局：甲获胜，用时 13 分钟"},
        {{1, {"甲", "乙", "丙"}, 60, false}, "上一局：甲、乙、丙获胜，用时 1 分钟"},
        {{1, {"甲"}, 89, false}, "上一局：甲获胜，用时 1 分钟"},
        {{1, {"甲"}, 90, false}, "上一局：甲获胜，用时 2 分钟"},
        {{1, {"甲"}, 59, false}, "上一局：甲获胜，用时不到 1 分钟"},
        {{1, {}, 3600, true}, "上一局：结果有争议，用时 60 分钟"},
        {{1, {}, 600, false}, "上一局：没有玩家获胜，用时 10 分钟"},
    };
    for (const auto& c : cases) EXPECT_EQ(last_result_line(c.result), c.line);
}

// After a game the waiting room says how it ended, inside the window at
// 100 % and 150 %; not while the next game runs.
TEST_F(SlotScreens, TheLastResultShowsWhileTheRoomWaits) {
    Room room = slot_room();
    room.last_result = protocol::LastResult{7, {"甲", "乙"}, 1500, false};
    const std::string line = "上一局：甲、乙获胜，用时 25 分钟";
    in_room(room);
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        test::HeadlessUi ui(scale);
        ui.warm_up(app_);
        ASSERT_TRUE(ui.exists(line));
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        EXPECT_LE(ui.widget(line).max.x, display.x);
        EXPECT_GT(ui.widget(line).min.x, ui.widget("发送").max.x) << "in the room's pane";
        const ImDrawList* list = test::window_list("slot room");
        // A space draws no glyph: the words either side of each.
        for (const char* words : {"上一局：甲、乙获胜，用时", "25", "分钟"}) {
            EXPECT_TRUE(list != nullptr && drew_text(*list, *ui.ui().fonts.body, words)) << words;
        }
        ImGui::SetCurrentContext(nullptr);
    }
    ui_.frame(app_);
    EXPECT_TRUE(ui_.exists(line));
    room.state = "starting";
    room.start_payload = protocol::StartPayload{};
    in_room(room);
    ui_.frame(app_);
    EXPECT_FALSE(ui_.exists(line));
}

// At the window's minimum size, 100 % and 150 %, the panel is narrower
// than its rows: they scroll sideways into sight, the last control of each
// row whole inside the window, and the actions stay in sight meanwhile.
TEST_F(SlotScreens, TheRowsScrollIntoSightAtTheMinimumSize) {
    for (const bool hosts : {false, true}) {
        in_room(slot_room(hosts));
        for (const float scale : {1.0f, 1.5f}) {
            SCOPED_TRACE(std::to_string(scale) + (hosts ? " host" : " member"));
            test::HeadlessUi ui(scale, ImVec2(900, 560));
            ui.warm_up(app_);
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            const ImGuiWindow* room = nullptr;
            for (ImGuiWindow* window : GImGui->Windows) {
                if (std::string(window->Name).find("slot room") != std::string::npos) room = window;
            }
            ASSERT_NE(room, nullptr);
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = ImVec2(room->Pos.x + room->Size.x / 2, room->Pos.y + room->Size.y / 2);
            ui.frame(app_);
            io.MouseWheelH = -100;  // to the right end
            ui.frame(app_);
            ui.frame(app_);
            for (const char* control : slot_controls) EXPECT_LE(ui.widget(control).max.x, display.x) << control;
            for (std::size_t i = 0; i < 3; ++i) EXPECT_LE(ui.widget("更多", i).max.x, display.x);
            const std::string action = hosts ? "开始游戏" : "准备";
            EXPECT_LE(ui.widget(action).max.y, display.y) << "the actions stay in sight";
            EXPECT_LE(ui.widget("离开房间").max.x, display.x);
            EXPECT_LE(ui.widget("离开房间").max.y, display.y);
        }
        ImGui::SetCurrentContext(nullptr);
    }
}

// At the window's minimum size, 100 % and 150 %, in the wide panel and in
// the narrow one (a server with relays but neither slots nor settings), the
// room's relay and the player's own figure show without scrolling: the
// host's list opens where it is drawn and its pick goes out; the others
// read the relay. Every member's figure shows with the members.
TEST_F(SlotScreens, TheRoomsRelayIsInSightWithoutScrollingAtTheMinimumSize) {
    struct Panel {
        const char* what;
        std::vector<std::string> features;
    };
    const Panel panels[] = {{"wide", {"identity", "events", "chat", "slots", "options", "relays"}},
                            {"narrow", {"identity", "events", "chat", "relays"}}};
    for (const Panel& panel : panels) {
        speak(panel.features);
        for (const bool hosts : {false, true}) {
            Room room = slot_room(hosts);
            relays_listed(room);
            in_room(room);
            for (const float scale : {1.0f, 1.5f}) {
                SCOPED_TRACE(std::string(panel.what) + " " + std::to_string(scale) + (hosts ? " host" : " member"));
                test::HeadlessUi ui(scale, ImVec2(900, 560));
                ui.warm_up(app_);
                const ImVec2 display = ImGui::GetIO().DisplaySize;
                const ImGuiWindow* details = nullptr;
                for (ImGuiWindow* window : GImGui->Windows) {
                    const std::string name = window->Name;
                    const std::size_t at = name.rfind('/');
                    if (at != std::string::npos && name.compare(at + 1, 8, "details_") == 0) details = window;
                }
                ASSERT_NE(details, nullptr);
                const ImRect seen = details->InnerClipRect;
                EXPECT_LE(seen.Max.y, display.y);
                const ImDrawList* list = details_list();
                ASSERT_NE(list, nullptr);
                const ImFont& font = *ui.ui().fonts.body;
                // The text drawn on a line whose first and last glyphs lie in
                // the part of the panel in sight.
                const auto in_sight = [&](const std::string& text) {
                    std::vector<ImWchar> characters;
                    for (std::size_t index = 0; index < text.size();)
                        characters.push_back(static_cast<ImWchar>(next_code_point(text, index)));
                    const auto seen_at = [&](ImVec2 origin) {
                        return seen.Contains(ImVec2(origin.x + 1, origin.y + font.FontSize - 1));
                    };
                    for (const ImVec2 first : test::glyph_origins(*list, font, characters.front())) {
                        for (const ImVec2 last : test::glyph_origins(*list, font, characters.back())) {
                            if (last.y == first.y && last.x >= first.x && seen_at(first) && seen_at(last)) {
                                return drew_text(*list, font, text);
                            }
                        }
                    }
                    return false;
                };
                EXPECT_TRUE(in_sight("到中继延迟")) << "the player's own figure";
                EXPECT_TRUE(in_sight("一般")) << "75 ms";
                ASSERT_EQ(details->Scroll.y, 0.0f);
                if (!hosts) {
                    EXPECT_FALSE(ui.exists("中继服务器"));
                    EXPECT_TRUE(in_sight("上海"));
                } else {
                    ASSERT_TRUE(ui.exists("中继服务器"));
                    const test::Widget list_box = ui.widget("中继服务器");
                    EXPECT_TRUE(seen.Contains(ImRect(list_box.min, list_box.max))) << "in sight, whole";
                    // It opens where it is drawn, and the pick goes out.
                    ui.click(app_, "中继服务器");
                    ui.frame(app_);
                    ASSERT_TRUE(ui.exists("自动（推荐）"));
                    ui.click(app_, "北京 2（华北 · 联通 · 未知）");
                    const std::vector<ApiRequest> requests = sent();
                    ASSERT_EQ(requests.size(), 1u);
                    EXPECT_EQ(std::get<request::SetRoomRelay>(requests[0]).relay, "bj-2");
                    app_.tasks.api.unanswered.clear();
                }
                // Every member's figure, with the members, in a window tall
                // enough for the whole panel.
                ui.resize(ImVec2(900, 1600));
                ui.frame(app_);
                ui.frame(app_);
                const ImDrawList* members = panel.features.size() > 4 ? test::window_list("slot room") : details_list();
                ASSERT_NE(members, nullptr);
                EXPECT_TRUE(drew_text(*members, *ui.ui().fonts.body, "到中继延迟："));
            }
            ImGui::SetCurrentContext(nullptr);
        }
    }
}

// The relay's line sits on the heading's line and is no taller: the rows
// and settings keep the height they have on a server without relays, at
// the window's full and minimum sizes, 100 % and 150 %.
TEST_F(SlotScreens, TheRelayLineTakesNoHeightFromTheRows) {
    Room room = slot_room(true);
    relays_listed(room);
    for (const ImVec2 size : {ImVec2(1180, 720), ImVec2(900, 560)}) {
        for (const float scale : {1.0f, 1.5f}) {
            SCOPED_TRACE(std::to_string(size.x) + " " + std::to_string(scale));
            float heights[2] = {};
            for (const bool relays : {false, true}) {
                speak(relays ? std::vector<std::string>{"identity", "events", "chat", "slots", "options", "relays"}
                             : std::vector<std::string>{"identity", "events", "chat", "slots", "options"});
                in_room(room);
                test::HeadlessUi ui(scale, size);
                ui.warm_up(app_);
                EXPECT_EQ(ui.exists("中继服务器"), relays);
                const ImGuiWindow* rows = nullptr;
                for (ImGuiWindow* window : GImGui->Windows) {
                    if (std::string(window->Name).find("slot room") != std::string::npos) rows = window;
                }
                ASSERT_NE(rows, nullptr);
                heights[relays] = rows->Size.y;
                ImGui::SetCurrentContext(nullptr);
            }
            EXPECT_EQ(heights[1], heights[0]);
        }
    }
}

// The host's "满员且全部准备后自动开始", at 100 % and 150 %: inside the
// window, and each click sends the auto start request with the box's new
// value; no second click until the answer comes.
TEST_F(SlotScreens, TheHostTurnsAutoStartOnAndOffWithItsCheckBox) {
    speak({"identity", "events", "chat", "slots", "options", "auto_start"});
    const std::string box(ui::auto_start_caption);
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        Room room = slot_room(true);
        room.auto_start = false;
        in_room(room);
        test::HeadlessUi ui(scale);
        ui.warm_up(app_);
        scroll_room_down(ui);
        ASSERT_TRUE(ui.exists(box));
        EXPECT_TRUE(ui.enabled(box));
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        EXPECT_LE(ui.widget(box).max.x, display.x);
        EXPECT_LE(ui.widget(box).max.y, display.y);
        for (const bool on : {true, false}) {
            ui.click(app_, box);
            std::vector<ApiRequest> requests = sent();
            ASSERT_EQ(requests.size(), 1u);
            const auto& turned = std::get<request::SetAutoStart>(requests[0]);
            EXPECT_EQ(turned.room_id, "r");
            EXPECT_EQ(turned.player, " 042917 ");
            EXPECT_EQ(turned.on, on);
            EXPECT_EQ(turned.server_key, "key(lobby:9001)");
            ui.frame(app_);
            EXPECT_FALSE(ui.enabled(box)) << "until the answer comes";
            app_.tasks.api.unanswered.clear();
            // The server's answer: the room with the flag as asked.
            room.auto_start = on;
            app_.lobby.current_room = room;
            ui.frame(app_);
            EXPECT_TRUE(ui.enabled(box));
        }
        ImGui::SetCurrentContext(nullptr);
    }
}

// The others have no check box: a line says so while it is on. Nobody sees
// either on a server without the feature.
TEST_F(SlotScreens, TheOthersReadAutoStartWhileItIsOn) {
    const std::string line(ui::auto_start_on_text);
    for (const bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        speak(listed ? std::vector<std::string>{"identity", "events", "chat", "slots", "options", "auto_start"}
                     : std::vector<std::string>{"identity", "events", "chat", "slots", "options"});
        Room room = slot_room();
        room.auto_start = true;
        in_room(room);
        scroll_room_down();
        EXPECT_FALSE(ui_.exists(std::string(ui::auto_start_caption)));
        EXPECT_EQ(drawn_in_room(line), listed);
        room.auto_start = false;
        in_room(room);
        scroll_room_down();
        EXPECT_FALSE(drawn_in_room(line));
        set_auto_start(app_, "r", true);
        EXPECT_TRUE(sent().empty()) << "only the host turns it on";
    }
    // The host of a room on a server without it has no box either.
    in_room(slot_room(true));
    scroll_room_down();
    EXPECT_FALSE(ui_.exists(std::string(ui::auto_start_caption)));
}

// A room with Chinese names in a game folder without the Chinese font says
// they may not show in the game; with the font, or without such a name, not.
TEST_F(SlotScreens, ChineseNamesWithoutTheChineseFontAreWarnedOf) {
    test::TempDir game;
    app_.launch.game_path = game.path();
    const std::string warning(ui::chinese_font_missing_text);
    Room chinese = slot_room();  // 甲, 乙 and 丙
    Room latin = chinese;
    for (Member& member : latin.members) {
        if (member.name != "042917") member.name = "Zoë" + std::to_string(member.color);
    }
    latin.host = latin.members[0].name;
    const std::string font = launcher::chinese_font_path(game.path());
    const struct {
        const char* what;
        Room room;
        bool font;
        bool warned;
    } cases[] = {
        {"Chinese names, no font", chinese, false, true},
        {"Chinese names, the font", chinese, true, false},
        {"Latin-1 names, no font", latin, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        if (row.font) {
            ASSERT_TRUE(platform::create_directories(platform::parent_folder(font)));
            ASSERT_TRUE(platform::write_file(font, "glyphs"));
        } else {
            (void)platform::remove_file(font);
        }
        app_.launch.last_font_check.reset();
        app_.lobby.current_room = row.room;
        recheck_chinese_font(app_, 0);
        in_room(row.room);
        scroll_room_down();
        EXPECT_EQ(drawn_in_room(warning), row.warned);
    }
}

}  // namespace
}  // namespace vantorel::app
