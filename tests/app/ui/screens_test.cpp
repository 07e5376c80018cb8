/*
 * Drives the real screens through headless frames and checks what they draw and which requests
 * they send. A screen test writes state straight into app_, draws it, clicks widgets by their
 * visible text and takes the requests with sent(), which empties the store. answer() plays the
 * worker: it feeds a result back, applies it and draws one frame, so pending flags and windows
 * change as they would in use. Widgets are known from the last frame, so a change of state needs a
 * frame before it is checked. The last two tests need no app and check only which characters the
 * glyph set holds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "app/actions.h"
#include "app/frame_steps.h"
#include "app/ui/builtin_texts.h"
#include "headless_ui.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "screens_fixture.h"
#include "settings/settings_store.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
#include "support/helpers.h"
#include "support/malformed_utf8.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;
using test::HeadlessUi;

// A runtime install that goes on until the test lets it end.
class HeldInstall {
public:
    // The worker gets its own copy of the shared future, so it does not touch this object while it
    // waits.
    explicit HeldInstall(LobbyApp& app) : ended_(end_.get_future().share()) {
        (void)app.tasks.runtime_install.start([ended = ended_](TaskProgress&) {
            ended.wait();
            return Status{};
        });
    }
    // Only lets the worker end. The task slot in app still holds the install, so the tests replace
    // it afterwards.
    ~HeldInstall() { end_.set_value(); }

private:
    // Declared before ended_, because members are initialised in this order and ended_ is made
    // from this promise.
    std::promise<void> end_;
    std::shared_future<void> ended_;
};
TEST_F(Screens, TopBarButtons) {
    ui_.warm_up(app_);
    // The clock the screens read; the refresh has to store it as last_rooms_refresh.
    ui_.ui().now = 777;
    ui_.click(app_, "刷新");
    // A refresh is not held back by one still pending, unlike a join: both clicks send a request.
    ui_.click(app_, "刷新");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(std::get<request::ListRooms>(requests[0]).server, "lobby:9001");
    EXPECT_TRUE(app_.lobby.rooms_request_pending);
    EXPECT_EQ(app_.lobby.last_rooms_refresh, 777u);

    ui_.click(app_, "创建房间");
    EXPECT_TRUE(app_.windows.create_room);
    ui_.click(app_, "设置");
    EXPECT_TRUE(app_.windows.settings);
    EXPECT_FALSE(ui_.exists("安装运行库"));
}

TEST_F(Screens, EmptyListShowsNoTable) {
    // The join button stands in each row of the table, so its absence shows that no row was drawn.
    ui_.warm_up(app_);
    EXPECT_FALSE(ui_.exists("加入"));
    app_.lobby.rooms = {make_room("a", 1, 4)};
    ui_.frame(app_);
    EXPECT_TRUE(ui_.exists("加入"));
}

TEST_F(Screens, RoomTableJoinAndSelect) {
    // A room is full when its players reach or pass the maximum: 4 of 4, 5 of 4 and 0 of 0 all
    // disable the button, while 1 of 4 leaves it enabled.
    app_.lobby.rooms = {make_room("a", 1, 4), make_room("b", 4, 4), make_room("c", 5, 4), make_room("d", 0, 0),
                        make_room("e", 1, 4)};
    app_.lobby.rooms[4].name = app_.lobby.rooms[0].name;  // same name, another room
    ui_.warm_up(app_);
    EXPECT_TRUE(ui_.enabled("加入", 0));
    EXPECT_FALSE(ui_.enabled("加入", 1));
    EXPECT_FALSE(ui_.enabled("加入", 2));
    EXPECT_FALSE(ui_.enabled("加入", 3));

    ui_.click(app_, "加入", 0);
    ui_.click(app_, "加入", 1);  // disabled: nothing happens
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& join = std::get<request::JoinRoom>(requests[0]);
    EXPECT_EQ(join.room_id, "a");
    EXPECT_EQ(join.player, " 042917 ") << "sent as typed";
    EXPECT_EQ(app_.lines.status(), "正在加入 房间 a...");

    // Index 1 is the second widget with this text, the row of room "e". Choosing "a" here would
    // mean that rows are told apart by name instead of id.
    ui_.click(app_, "房间 a", 1);
    EXPECT_EQ(app_.lobby.selected_room_id, "e");
    // A second click keeps the selection; it does not toggle it.
    ui_.click(app_, "房间 a", 1);
    EXPECT_EQ(app_.lobby.selected_room_id, "e");
}

TEST_F(Screens, DetailsOfARoomThePlayerIsNotIn) {
    ui_.warm_up(app_);
    EXPECT_FALSE(ui_.exists("加入房间"));
    app_.lobby.rooms = {make_room("a", 4, 4)};
    app_.lobby.selected_room_id = "a";
    ui_.frame(app_);
    EXPECT_FALSE(ui_.enabled("加入房间"));
    // One free seat is enough, and the panel follows the entry in the list without a new
    // selection.
    app_.lobby.rooms[0].players = 3;
    ui_.frame(app_);
    ui_.click(app_, "加入房间");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<request::JoinRoom>(requests[0]).room_id, "a");
    EXPECT_EQ(app_.lines.status(), "正在加入 房间 a...");
}

TEST_F(Screens, HostStartNeedsEveryoneReadyTwoPlayersAndTheRuntime) {
    struct Case {
        const char* what;
        std::vector<Member> members;
        bool runtime_ready;
        bool installing;
        bool enabled;
    };
    const Member host{"042917", 0, 0, 0, true, true};
    const Case cases[] = {
        {"all ready", {host, Member{"b", 1, 2, 3, true, false}}, true, false, true},
        {"alone", {host}, true, false, false},
        {"one not ready", {host, Member{"b", 1, 2, 3, false, false}}, true, false, false},
        // The host has no ready button: its own entry does not hold the start.
        {"host not ready",
         {Member{"042917", 0, 0, 0, false, true}, Member{"b", 1, 2, 3, true, false}},
         true,
         false,
         true},
        {"no runtime", {host, Member{"b", 1, 2, 3, true, false}}, false, false, false},
        {"installing", {host, Member{"b", 1, 2, 3, true, false}}, true, true, false},
    };
    for (const Case& c : cases) {
        app_.launch.runtime_ready = c.runtime_ready;
        // Held only for the case that needs it; the other cases run with no install at work.
        std::optional<HeldInstall> install;
        if (c.installing) install.emplace(app_);
        in_room(make_room("r", c.members.size(), 4, c.members, "042917"));
        EXPECT_EQ(ui_.enabled("开始游戏"), c.enabled) << c.what;
        // Index 1 asks for a second button with this text. It has to be there only while the
        // runtime is missing and no install is already running.
        EXPECT_EQ(ui_.exists("安装运行库", 1), !c.runtime_ready && !c.installing) << c.what;
        // The worker is released first, and then the slot is replaced, so the next case does not
        // start with this one's install.
        install.reset();
        app_.tasks.runtime_install = {};
    }
    app_.launch.runtime_ready = true;
    in_room(make_room("r", 2, 4, {host, Member{"b", 1, 2, 3, true, false}}, "042917"));
    ui_.click(app_, "开始游戏");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<request::StartRoom>(requests[0]).room_id, "r");
    EXPECT_EQ(app_.lines.status(), "正在发送开局指令...");
}

// Under a grey "开始游戏" a visible amber line says what the start waits for.
TEST_F(Screens, HostSeesWhatTheStartWaitsFor) {
    struct Case {
        std::vector<Member> members;
        std::string state;
        bool runtime_ready;
        bool installing;
        std::string line;
    };
    const Member host{"042917", 0, 0, 0, true, true};
    const Member b{"b", 1, 2, 3, true, false};
    const Member c{"c", 1, 2, 4, false, false};
    const Member d{"d", 1, 2, 5, false, false};
    // An empty line means that nothing holds the start back; the loop uses the same value to
    // decide whether the button must be enabled.
    const Case cases[] = {
        {{host, b}, "waiting", true, false, ""},
        {{host, b, c, d}, "waiting", true, false, "等待玩家准备：c、d"},
        {{host}, "waiting", true, false, "等待其他玩家加入，至少需要 2 名玩家"},
        {{host, b}, "waiting", false, false, "尚未检测到 CnCNet YR 运行库"},
        {{host, b}, "waiting", true, true, "正在安装 CnCNet YR 运行库"},
        {{host, b}, "starting", true, false, "游戏进行中，所有玩家的游戏结束后才能再次开始"},
    };
    // Each case looks for all five lines, so a second reason shown beside the right one fails as
    // well.
    const std::string every_line[] = {"等待玩家准备：c、d", "等待其他玩家加入，至少需要 2 名玩家",
                                      "尚未检测到 CnCNet YR 运行库", "正在安装 CnCNet YR 运行库",
                                      "游戏进行中，所有玩家的游戏结束后才能再次开始"};
    for (const Case& k : cases) {
        app_.launch.runtime_ready = k.runtime_ready;
        std::optional<HeldInstall> install;
        if (k.installing) install.emplace(app_);
        Room room = make_room("r", k.members.size(), 4, k.members, "042917");
        room.state = k.state;
        in_room(room);
        EXPECT_EQ(ui_.enabled("开始游戏"), k.line.empty()) << k.line;
        for (const std::string& line : every_line) EXPECT_EQ(ui_.exists(line), line == k.line) << line;
        if (!k.line.empty()) {
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            // A widget can exist and still have no width or lie beyond the window's edge, so its
            // rectangle is checked too.
            const test::Widget shown = ui_.widget(k.line);
            EXPECT_GT(shown.max.x, shown.min.x) << k.line;
            EXPECT_LE(shown.max.x, display.x) << k.line;
            EXPECT_LE(shown.max.y, display.y) << k.line;
        }
        install.reset();
        app_.tasks.runtime_install = {};
    }
}

// Neither a room whose game has begun nor the player's own room can be joined.
TEST_F(Screens, NoJoinIntoAStartedRoomNorTheOwnRoom) {
    Room started = make_room("b", 2, 4);
    started.state = "starting";
    // Two of four seats are taken here, as in the started room, so neither button can be grey
    // because the room is full.
    const Room own = make_room("c", 2, 4, {Member{"042917", 0, 0, 0, false, false}});
    app_.lobby.rooms = {make_room("a", 1, 4), started, own};
    app_.lobby.current_room = own;
    ui_.warm_up(app_);
    EXPECT_TRUE(ui_.enabled("加入", 0));
    EXPECT_FALSE(ui_.enabled("加入", 1)) << "starting";
    EXPECT_FALSE(ui_.enabled("加入", 2)) << "the player's own";
    // The same rule has to hold for the button in the details panel, not only for the one in the
    // table.
    app_.lobby.selected_room_id = "b";
    ui_.frame(app_);
    EXPECT_FALSE(ui_.enabled("加入房间"));
    ui_.click(app_, "加入", 1);
    ui_.click(app_, "加入", 2);
    EXPECT_TRUE(sent().empty());
}

TEST_F(Screens, MemberTogglesReadyWithItsOwnNumbers) {
    // Team 2, side 6 and colour 5 all differ from each other and from the host's zeros, so an
    // exchanged field or the wrong member's slot shows up in the request.
    in_room(make_room("r", 2, 4, {Member{"host", 0, 0, 0, true, true}, Member{"042917", 2, 6, 5, false, false}}));
    EXPECT_FALSE(ui_.exists("开始游戏"));
    ui_.click(app_, "准备");
    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& ready = std::get<request::SetReady>(requests[0]);
    EXPECT_TRUE(ready.ready);
    EXPECT_EQ(ready.player, " 042917 ");
    EXPECT_EQ(ready.team, 2);
    EXPECT_EQ(ready.side, 6);
    EXPECT_EQ(ready.color, 5);

    // The panel shows the one copy of the player's room, as the answer left it.
    Room now_ready = *app_.lobby.current_room;
    now_ready.members[1].ready = true;
    // The label turns to "取消准备" only through this answer; the click alone does not change the
    // member.
    answer(result::RoomLoaded{now_ready});
    (void)sent();
    ui_.click(app_, "取消准备");
    requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(std::get<request::SetReady>(requests[0]).ready);
}

TEST_F(Screens, LeaveAndClose) {
    // The room's host text decides "关闭房间", not the member flag.
    in_room(make_room("r", 1, 4, {Member{"someone", 0, 0, 0, false, true}}, "042917"));
    // The player has no entry among the members here. Ready and start are both absent, while
    // closing is still offered.
    EXPECT_FALSE(ui_.exists("准备"));
    EXPECT_FALSE(ui_.exists("开始游戏"));
    ASSERT_TRUE(ui_.exists("关闭房间"));
    ui_.click(app_, "离开房间");
    ui_.frame(app_);
    // In the room until the server lets the player go; one leave at a time.
    EXPECT_TRUE(app_.lobby.current_room.has_value());
    EXPECT_FALSE(ui_.enabled("离开房间"));
    EXPECT_FALSE(ui_.enabled("关闭房间"));
    ui_.click(app_, "离开房间");
    // The answer lists no members, so the player is out: current_room is emptied, but the room
    // stays selected and can be joined again.
    answer(result::RoomLoaded{make_room("r", 0, 4, {}, "042917")});
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    EXPECT_TRUE(ui_.exists("加入房间"));
    EXPECT_EQ(app_.lobby.selected_room_id, "r");
    // answer() goes to the oldest open request, so the list has to be answered before the close
    // below can be.
    answer(result::RoomsLoaded{{make_room("r", 0, 4, {}, "042917")}});  // the list the leave answer asked for

    in_room(make_room("r", 1, 4, {}, "042917"));
    ui_.click(app_, "关闭房间");
    ui_.frame(app_);
    EXPECT_FALSE(ui_.enabled("关闭房间"));
    answer(result::RequestFailed{"无法连接服务器"});
    EXPECT_TRUE(ui_.enabled("关闭房间")) << "a failed close leaves the player in the room";
    EXPECT_EQ(app_.lines.error(), "无法连接服务器");
    ui_.click(app_, "关闭房间");
    answer(result::RoomClosed{"房间已关闭"});
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    const auto requests = sent();
    // In order: the leave, the list its answer asked for, the close that failed and the close that
    // succeeded. The second click on the disabled leave button added nothing.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(std::get<request::LeaveRoom>(requests[0]).room_id, "r");
    EXPECT_EQ(std::get<request::CloseRoom>(requests[2]).room_id, "r");
    EXPECT_EQ(std::get<request::CloseRoom>(requests[3]).room_id, "r");

    in_room(make_room("r", 1, 4, {}, "other"));
    EXPECT_FALSE(ui_.exists("关闭房间"));
}

// While a join or create waits for its answer, its buttons wait too.
TEST_F(Screens, JoinAndCreateWaitForTheirAnswer) {
    app_.lobby.rooms = {make_room("a", 1, 4), make_room("b", 1, 4)};
    app_.lobby.selected_room_id = "b";
    ui_.warm_up(app_);
    ui_.click(app_, "加入", 0);
    ui_.frame(app_);
    // One open join holds back every join button: the clicked row's, the other row's and the one
    // in the panel for room "b".
    EXPECT_FALSE(ui_.enabled("加入", 0));
    EXPECT_FALSE(ui_.enabled("加入", 1));
    EXPECT_FALSE(ui_.enabled("加入房间"));
    ui_.click(app_, "加入", 1);
    EXPECT_EQ(sent().size(), 1u);
    // A failure ends the wait as well; otherwise the buttons would stay grey for good.
    answer(result::RequestFailed{"房间已满"});
    EXPECT_TRUE(ui_.enabled("加入", 1));
    EXPECT_TRUE(ui_.enabled("加入房间"));

    app_.windows.create_room = true;
    ui_.warm_up(app_);
    ui_.click(app_, "创建");
    ui_.frame(app_);
    EXPECT_FALSE(ui_.enabled("创建"));
    ui_.click(app_, "创建");
    EXPECT_EQ(sent().size(), 1u) << "one room";
    // The room comes back with the player as a member, so it becomes the current one and the
    // create window closes.
    answer(result::RoomLoaded{make_room("new", 1, 4, {Member{"042917", 0, 0, 0, true, true}}, "042917")});
    EXPECT_FALSE(app_.windows.create_room);
    EXPECT_EQ(app_.lobby.current_room->id, "new");
    EXPECT_TRUE(ui_.exists("开始游戏")) << "the new room shows before any list has it";
}

// The host starts when the others are ready; a server that keeps the host
// not ready hears the host's ready, with its slot, first.
TEST_F(Screens, HostStartReadiesTheHostFirst) {
    // The host's own entry is not ready, so one click sends two requests, ready and then start.
    // With a ready entry, as in HostStartNeedsEveryoneReadyTwoPlayersAndTheRuntime, only the start
    // goes out.
    in_room(
        make_room("r", 2, 4, {Member{"042917", 1, 4, 6, false, true}, Member{"b", 1, 2, 3, true, false}}, "042917"));
    ui_.click(app_, "开始游戏");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 2u);
    const auto& ready = std::get<request::SetReady>(requests[0]);
    EXPECT_EQ(ready.room_id, "r");
    EXPECT_TRUE(ready.ready);
    EXPECT_EQ(ready.player, " 042917 ");
    EXPECT_EQ(ready.team, 1);
    EXPECT_EQ(ready.side, 4);
    EXPECT_EQ(ready.color, 6);
    EXPECT_EQ(std::get<request::StartRoom>(requests[1]).room_id, "r");
}

TEST_F(Screens, LaunchFailureWindowButtons) {
    struct Case {
        const char* button;
        bool blocked_after;
        bool settings_open;
    };
    // None of them releases the ticket: only "重试启动" tries it again.
    const Case cases[] = {{"打开设置", true, true}, {"返回房间", true, false}, {"关闭", true, false}};
    for (const Case& c : cases) {
        app_.launch.error = "启动失败\n日志文件: x";
        // Set anew for each button, as the last click has cleared the error and may have opened
        // the settings.
        app_.launch.start.step = start_state::Blocked{5};
        app_.windows.settings = false;
        ui_.warm_up(app_);
        ui_.click(app_, c.button);
        EXPECT_FALSE(app_.launch.error.has_value()) << c.button;
        // The game id must still be held after each of these buttons; closing the window is not
        // another attempt.
        EXPECT_EQ(blocked_game_id(app_.launch.start).has_value(), c.blocked_after) << c.button;
        EXPECT_EQ(app_.windows.settings, c.settings_open) << c.button;
        ui_.frame(app_);
        EXPECT_FALSE(ui_.exists("重试启动"));
    }

    // Retry: the held-back ticket is tried again at once (the runtime is missing, so it is held back again).
    Room room = make_room("r", 2, 4, {Member{"042917", 0, 0, 0, true, false}});
    room.state = "starting";
    // The payload's game id, 77, is the one held in Blocked below, so the retry finds the ticket
    // it belongs to.
    room.start_payload = StartPayload{77, "t", 1, 1, "m", "2_snow_valley.map", {}};
    app_.lobby.current_room = room;
    app_.launch.runtime_ready = false;
    // A text the launch code would not give: if it is replaced, a new attempt really ran and
    // failed for its own reason.
    app_.launch.error = "old";
    app_.launch.start.step = start_state::Blocked{77};
    ui_.warm_up(app_);
    ui_.click(app_, "重试启动");
    EXPECT_EQ(blocked_game_id(app_.launch.start), 77u);
    // No game folder: the text says so, not that an install is to be waited for.
    EXPECT_EQ(app_.launch.error, "请先在设置中填写 CnCNet YR 游戏目录");
}

TEST_F(Screens, CreateRoomTrimsAndClamps) {
    app_.windows.create_room = true;
    // U+3000 is the wide space of Chinese input; it has to be trimmed together with plain spaces.
    app_.create_form.name = "\u3000 我的房间 ";
    // Trims to nothing and is still sent: an empty game is accepted, while an empty room name is
    // refused further down.
    app_.create_form.game = " ";
    app_.create_form.max_players = 99;
    ui_.warm_up(app_);
    ui_.click(app_, "需要密码");
    EXPECT_TRUE(app_.create_form.require_password);
    ui_.click(app_, "创建");
    const auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& create = std::get<request::CreateRoom>(requests[0]);
    EXPECT_EQ(create.room.name, "我的房间");
    EXPECT_EQ(create.room.game, "");
    // The host's name is trimmed here, whereas a join or ready request carries the nickname as
    // typed.
    EXPECT_EQ(create.room.host, "042917");
    EXPECT_EQ(create.room.max_players, 8u);
    EXPECT_TRUE(create.room.require_password);
    EXPECT_EQ(app_.lines.status(), "正在创建房间...");
    // The window waits for the answer, so a refused room can be corrected and tried again.
    EXPECT_TRUE(app_.windows.create_room);
    // Ends the pending create; without this answer the button would stay disabled and the next
    // click would check nothing.
    answer(result::RequestFailed{"服务器房间数已达上限，请稍后再试"});

    // Only wide spaces, so the name is empty once trimmed. The click must give the error without
    // sending a request.
    app_.create_form.name = "\u3000\u3000";
    ui_.frame(app_);
    ui_.click(app_, "创建");
    EXPECT_EQ(app_.lines.error(), "房间名和昵称不能为空");
    EXPECT_TRUE(sent().empty());

    ui_.click(app_, "取消");
    EXPECT_FALSE(app_.windows.create_room);
    EXPECT_EQ(app_.create_form.name, "\u3000\u3000") << "the form keeps its values";
}

// Texts from the server or other players are drawn as they are: the toolkit
// reads "##" in a label as the start of a hidden ID and would cut the rest.
TEST_F(Screens, ServerTextsAreDrawnVerbatim) {
    ui_.warm_up(app_);
    // The widgets alone, in a window of their own: a glyph is four vertices.
    const auto vertices_for = [&](const std::string& text) {
        ImGui::NewFrame();
        ImGui::PushFont(ui_.ui().fonts.body);
        // Position and size are fixed, so the window's own vertices are the same in each call and
        // a difference can come only from the text.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 400));
        ImGui::Begin("verbatim");
        ui::label(ui_.ui(), text);
        ui::button(ui_.ui(), text);
        ui::selectable(ui_.ui(), text, false, "row", 10000);
        ImGui::End();
        ImGui::PopFont();
        ImGui::Render();
        return ImGui::GetDrawData()->TotalVtxCount;
    };
    (void)vertices_for("");  // a new window shows from its second frame
    // As many glyphs with "#" as with "!": nothing was cut.
    EXPECT_EQ(vertices_for("AB##CD"), vertices_for("AB!!CD"));
    EXPECT_EQ(vertices_for("##ABCD"), vertices_for("!!ABCD"));
    // Three "#" are a separate case: ImGui then takes the widget's ID from that part alone.
    EXPECT_EQ(vertices_for("AB###C"), vertices_for("AB!!!C"));
    // Guards the comparisons above, which would also hold if no text were drawn at all.
    EXPECT_GT(vertices_for("AB##CD"), vertices_for("AB"));

    // And in the screens: the row and the update button under their whole names.
    app_.lobby.rooms = {make_room("a", 1, 4)};
    app_.lobby.rooms[0].name = "##房间##二";
    app_.update.info = UpdateResponse{"1.0##x", "http://h/u.exe", std::string(64, 'a'), 0, "", "", ""};
    ui_.warm_up(app_);
    ui_.click(app_, "##房间##二");
    EXPECT_EQ(app_.lobby.selected_room_id, "a");
    ui_.click(app_, "更新 1.0##x");
    EXPECT_TRUE(app_.windows.update);
}

TEST_F(Screens, TypingIntoAFieldChangesTheState) {
    app_.windows.create_room = true;
    app_.create_form.name.clear();
    ui_.warm_up(app_);
    const std::size_t baked = ui_.glyphs().baked_count();
    // At least one of these characters must be missing from the characters baked at the start, or
    // no rebuild would be asked for below.
    ui_.type(app_, "房间名称", "雪原决战");
    EXPECT_EQ(app_.create_form.name, "雪原决战");
    // Characters typed for the first time are baked before the next frame.
    EXPECT_TRUE(ui_.glyphs().rebuild_needed());
    // The rebuild happens as part of drawing the frame, which clears the flag and raises the
    // count.
    ui_.frame(app_);
    EXPECT_FALSE(ui_.glyphs().rebuild_needed());
    EXPECT_GT(ui_.glyphs().baked_count(), baked);
}

TEST_F(Screens, UpdateBannerAndWindow) {
    ui_.warm_up(app_);
    ui_.click(app_, "更新");
    auto requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<request::CheckUpdate>(requests[0]));
    EXPECT_TRUE(app_.windows.update);
    EXPECT_TRUE(app_.update.check_pending);
    // The label is still "更新" and the window is open already, so this click can only try to start
    // another check.
    ui_.click(app_, "更新");
    EXPECT_TRUE(sent().empty()) << "no second check while one is pending";

    // The flag is cleared by hand in place of an answer, and the frame after it lets the window
    // offer a check again.
    app_.update.check_pending = false;
    ui_.frame(app_);
    ui_.click(app_, "立即检查");
    EXPECT_EQ(sent().size(), 1u);

    app_.update.check_pending = false;
    app_.update.error = "服务器地址为空";
    ui_.frame(app_);
    EXPECT_TRUE(ui_.exists("重试检查"));

    // With an update known, the button carries its version, although the error set above is still
    // there.
    app_.update.info = UpdateResponse{"0.9.0", "http://h/u.exe", std::string(64, 'a'), 1048576, "", "", ""};
    app_.windows.update = false;
    ui_.frame(app_);
    ui_.click(app_, "更新 0.9.0");
    EXPECT_TRUE(app_.windows.update);
    // The update is already known, so the click opens the window without asking the server again.
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(ui_.exists("下载并安装更新"));
}

TEST_F(Screens, SettingsWindowButtons) {
    test::TempDir game;
    ASSERT_TRUE(test::make_game_folder(game.path()));
    app_.windows.settings = true;
    app_.launch.game_path = "";
    ui_.warm_up(app_);
    EXPECT_FALSE(ui_.enabled("下载并安装运行库"));
    // Spaces and quotes around the path, as pasted from a file manager, must not keep the folder
    // from being recognised.
    ui_.type(app_, "游戏目录", " \"" + game.path() + "\" ");
    ui_.frame(app_);
    EXPECT_TRUE(ui_.enabled("下载并安装运行库")) << "checked as the folder is typed";

    // Detection with nothing to find leaves the folder as it was.
    const auto saved = platform::get_environment("ProgramFiles(x86)");
    // A folder under the test's own directory that was not created, so a real installation on the
    // machine cannot be found through this variable.
    platform::set_environment("ProgramFiles(x86)", game / "nowhere");
    const std::string typed = app_.launch.game_path;
    ui_.click(app_, "自动检测");
    ASSERT_TRUE(test::eventually([&] {
        // No frames run during this wait, so the search's outcome has to be taken here in each
        // round.
        poll_folder_search(app_);
        return !app_.tasks.folder_search.running();
    }));
    // Put back only once the search has ended, because the search may still read it while it runs.
    platform::set_environment("ProgramFiles(x86)", saved);
    EXPECT_EQ(app_.launch.game_path, typed);
    EXPECT_EQ(app_.lines.error(), "未自动找到游戏目录，请点击“选择目录”定位红警2或尤里的复仇安装目录");

    ui_.click(app_, "关闭");
    EXPECT_FALSE(app_.windows.settings);
}

// Every character of the program's texts is baked before the first frame.
TEST(BuiltinTexts, CoverEveryCharacterInTheSources) {
#ifdef _WIN32
    GTEST_SKIP() << "the source tree is read by the Linux run";
#endif
    const std::filesystem::path sources = VANTOREL_SOURCE_DIR "/src";
    app::ui::Glyphs glyphs;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
        const auto extension = entry.path().extension();
        if (extension != ".cpp" && extension != ".h") continue;
        // Binary, so the bytes reach the check exactly as they stand in the file.
        std::ifstream file(entry.path(), std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        // The whole file is passed in, comments included, so a new character in a source comment
        // has to be baked as well.
        glyphs.need(text.str());
        EXPECT_FALSE(glyphs.rebuild_needed()) << entry.path() << " has characters the window does not bake: run "
                                              << "tools/collect-builtin-texts";
    }
}

// Bytes that are not UTF-8 are shown as U+FFFD, which is always baked: they
// never make the atlas grow, whatever a careless reader would make of them.
TEST(Glyphs, MalformedTextNeedsNothingButTheReplacementCharacter) {
    app::ui::Glyphs glyphs;
    const std::size_t baked = glyphs.baked_count();
    for (const test::MalformedUtf8& c : test::malformed_utf8()) {
        // The same set takes one malformed text after another, so nothing may add up over the
        // cases either.
        glyphs.need(c.bytes);
        EXPECT_FALSE(glyphs.rebuild_needed()) << c.what;
    }
    EXPECT_EQ(glyphs.baked_count(), baked);
    // The first two bytes begin a three-byte sequence whose last byte is missing. The next byte,
    // E9, cannot continue it, so reading has to start afresh there and find the whole character;
    // skipping a third byte would lose it.
    glyphs.need("\xE4\xB8龍");
    EXPECT_TRUE(glyphs.rebuild_needed()) << "U+9F8D after a broken sequence still counts";
}

}  // namespace
}  // namespace vantorel::app
