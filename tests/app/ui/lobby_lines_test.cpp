// The server field and the lines that say what is going on: an address is
// taken when the player is done typing it (a room is left only once the
// player agrees), and the status line, the error line and the settings
// window never say what is no longer true.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/actions.h"
#include "app/frame_steps.h"
#include "app/server_switch.h"
#include "app/server_version.h"
#include "drawn_glyphs.h"
#include "platform/environment.h"
#include "screens_fixture.h"
#include "support/fake_powershell.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

// The server a request goes to; none for a request that names none.
std::optional<std::string> server_of(const ApiRequest& request) {
    return std::visit(
        [](const auto& asked) -> std::optional<std::string> {
            if constexpr (requires { asked.server; }) {
                return asked.server;
            } else {
                return std::nullopt;
            }
        },
        request);
}

class LobbyLines : public Screens {
protected:
    void SetUp() override {
        Screens::SetUp();
        // The whole frame: the frame steps follow the server address.
        ui_.run_frame_steps(true);
        ui_.warm_up(app_);
    }
    // Every request sent so far goes to the server the test started with.
    void expect_only_the_first_server() {
        for (const ApiRequest& request : sent()) {
            const std::optional<std::string> server = server_of(request);
            if (server) {
                EXPECT_EQ(*server, "lobby:9001") << "request kind " << request.index();
            }
        }
    }
    // Selects the field's whole text, so that what is typed next replaces it.
    void select_all_in(const std::string& field) {
        ui_.click(app_, field);
        ImGui::GetIO().KeyCtrl = true;
        ui_.press_key(app_, ImGuiKey_A);
        ImGui::GetIO().KeyCtrl = false;
    }
    void retype_server(const std::string& address) {
        select_all_in("服务器地址");
        ImGui::GetIO().AddInputCharactersUTF8(address.c_str());
        ui_.frame(app_);
    }
    // The room the player hosts on the first server.
    void host_a_room() {
        const Room room = make_room("r", 1, 4, {Member{"042917", 0, 0, 0, true, true}}, "042917");
        app_.lobby.rooms = {room};
        app_.lobby.selected_room_id = room.id;
        app_.lobby.current_room = room;
        ui_.warm_up(app_);
        (void)sent();
    }
};

// While the player types, nothing is asked of the half-typed address, nor
// of one typed and taken back; Enter or leaving the field takes it.
TEST_F(LobbyLines, AnAddressIsTakenOnlyWhenThePlayerIsDone) {
    ui_.type(app_, "服务器地址", "x");
    ui_.press_key(app_, ImGuiKey_Backspace);
    ui_.type(app_, "服务器地址", "7");
    for (int frame = 0; frame < 5; ++frame) ui_.frame(app_);
    EXPECT_EQ(app_.lobby.server_address, "lobby:9001") << "still typing";
    expect_only_the_first_server();

    for (const bool enter : {true, false}) {
        SCOPED_TRACE(enter ? "Enter" : "the field left");
        const std::string address = enter ? "north:9001" : "south:9001";
        retype_server(address);
        ui_.frame(app_);
        EXPECT_NE(app_.lobby.server_address, address);
        expect_only_the_first_server();
        if (enter) {
            ui_.press_key(app_, ImGuiKey_Enter);
        } else {
            click_away();
        }
        ui_.frame(app_);
        EXPECT_EQ(app_.lobby.server_address, address);
        bool asked = false;
        for (const ApiRequest& request : sent()) {
            const std::optional<std::string> server = server_of(request);
            if (server) {
                EXPECT_NE(*server, "lobby:9001") << "request kind " << request.index();
            }
            asked = asked || (server == address && std::holds_alternative<request::DescribeServer>(request));
        }
        EXPECT_TRUE(asked) << "the new server is asked which version it speaks";
        // The rest of this test goes on from the new server.
        app_.lobby.servers[address].known = ServerVersion::Known::v1;
        app_.tasks.api.unanswered.clear();
        ui_.frame(app_);
        (void)sent();
        if (enter) {
            // Back to the first server, for the next round.
            retype_server("lobby:9001");
            ui_.press_key(app_, ImGuiKey_Enter);
            ui_.frame(app_);
            ASSERT_EQ(app_.lobby.server_address, "lobby:9001");
            app_.tasks.api.unanswered.clear();
            (void)sent();
        }
    }
}

// A key pressed and taken back in the field of a player who hosts a room
// leaves everything as it was; another server asks first, and only a yes
// leaves the room, on the server it is on.
TEST_F(LobbyLines, InARoomAChangeOfServerAsksFirst) {
    host_a_room();
    ui_.type(app_, "服务器地址", "x");
    ui_.press_key(app_, ImGuiKey_Backspace);
    ui_.press_key(app_, ImGuiKey_Enter);
    ui_.frame(app_);
    EXPECT_TRUE(app_.lobby.current_room.has_value());
    EXPECT_FALSE(ui_.exists("确定")) << "the same server: nothing to ask";
    expect_only_the_first_server();

    retype_server("north:9001");
    click_away();
    ui_.frame(app_);
    ASSERT_TRUE(ui_.exists("确定"));
    ASSERT_TRUE(ui_.exists("取消"));
    const ImDrawList* question = test::window_list("切换服务器");
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(test::drew_text(*question, *ui_.ui().fonts.body, "切换服务器将离开当前房间，确定吗？"));
    EXPECT_EQ(app_.lobby.server_address, "lobby:9001");
    EXPECT_TRUE(app_.lobby.current_room.has_value());
    expect_only_the_first_server();

    // No: the field shows the server the player is on again.
    ui_.click(app_, "取消");
    ui_.frame(app_);
    EXPECT_FALSE(ui_.exists("确定"));
    EXPECT_EQ(app_.lobby.server_address, "lobby:9001");
    EXPECT_FALSE(app_.lobby.server_draft.has_value());
    EXPECT_TRUE(app_.lobby.current_room.has_value());
    expect_only_the_first_server();

    // Yes: the room is left on its server, and the new one is asked.
    retype_server("north:9001");
    ui_.press_key(app_, ImGuiKey_Enter);
    ui_.click(app_, "确定");
    ui_.frame(app_);
    EXPECT_EQ(app_.lobby.server_address, "north:9001");
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    const std::vector<ApiRequest> requests = sent();
    ASSERT_GE(requests.size(), 2u);
    const auto* leave = std::get_if<request::LeaveRoom>(&requests[0]);
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->server, "lobby:9001");
    EXPECT_EQ(leave->room_id, "r");
    EXPECT_EQ(std::get<request::DescribeServer>(requests[1]).server, "north:9001");
}

// The status line says what is true: not "connecting" beside the list's
// failure, not the old server's count once another is followed, whose
// late list is thrown away.
TEST_F(LobbyLines, TheStatusLineNeverContradictsTheRest) {
    // The status line as at start, and only the answers the test gives.
    app_.lines = StatusLines{};
    app_.tasks.api.unanswered.clear();
    ui_.run_frame_steps(false);
    ASSERT_EQ(app_.lines.status(), "正在连接服务器...");
    app_.tasks.api.unanswered.push_back(request::ListRooms{"lobby:9001"});
    answer(result::RequestFailed{"连接服务器失败: Connection refused", 0});
    EXPECT_EQ(app_.lines.error(), "连接服务器失败: Connection refused");
    EXPECT_EQ(app_.lines.status(), "未能获取房间列表");

    app_.tasks.api.unanswered.push_back(request::ListRooms{"lobby:9001"});
    answer(result::RoomsLoaded{{make_room("a", 1, 4), make_room("b", 1, 4)}});
    EXPECT_EQ(app_.lines.status(), "房间列表已更新，共 2 个房间");
    EXPECT_FALSE(app_.lines.error().has_value());

    // Another server: its rooms are not known yet, and the first one's late
    // answers change nothing.
    app_.tasks.api.unanswered.push_back(request::ListRooms{"lobby:9001"});
    app_.tasks.api.unanswered.push_back(request::ListRooms{"lobby:9001"});
    app_.lobby.server_address = "north:9001";
    follow_server_address(app_);
    ui_.frame(app_);
    EXPECT_EQ(app_.lines.status(), "正在连接服务器...");
    EXPECT_TRUE(app_.lobby.rooms.empty());
    EXPECT_FALSE(ui_.exists("加入"));
    answer(result::RoomsLoaded{{make_room("a", 1, 4), make_room("b", 1, 4)}});
    answer(result::RequestFailed{"连接服务器失败: Connection reset", 0});
    EXPECT_TRUE(app_.lobby.rooms.empty()) << "the old server's rooms";
    EXPECT_EQ(app_.lines.status(), "正在连接服务器...");
    EXPECT_FALSE(app_.lines.error().has_value());
    // The new server's own answer is taken.
    app_.tasks.api.unanswered.clear();
    app_.tasks.api.unanswered.push_back(request::ListRooms{"north:9001"});
    answer(result::RoomsLoaded{{make_room("n", 1, 4)}});
    EXPECT_EQ(app_.lines.status(), "房间列表已更新，共 1 个房间");
    EXPECT_TRUE(ui_.exists("加入"));
}

// A failure of what the settings window offers is said in the window too,
// until the player's next act there.
TEST_F(LobbyLines, TheSettingsWindowSaysItsOwnFailure) {
    ui_.run_frame_steps(false);
    test::TempDir game;
    app_.windows.settings = true;
    app_.launch.game_path = "";
    ui_.warm_up(app_);
    const std::string nothing_found = "未自动找到游戏目录，请点击“选择目录”定位红警2或尤里的复仇安装目录";
    const auto drawn_in_window = [&](const std::string& text) {
        const ImDrawList* list = test::window_list("设置");
        return list != nullptr && test::drew_text(*list, *ui_.ui().fonts.body, text);
    };
    EXPECT_FALSE(drawn_in_window(nothing_found));

    const auto saved = platform::get_environment("ProgramFiles(x86)");
    platform::set_environment("ProgramFiles(x86)", game / "nowhere");
    ui_.click(app_, "自动检测");
    ASSERT_TRUE(test::eventually([&] {
        poll_folder_search(app_);
        return !app_.tasks.folder_search.running();
    }));
    platform::set_environment("ProgramFiles(x86)", saved);
    ui_.warm_up(app_);
    EXPECT_EQ(app_.lines.error(), nothing_found);
    EXPECT_TRUE(drawn_in_window(nothing_found));

    // A save that fails says its own failure there; one that succeeds clears it.
    app_.paths.settings_file = (game / "missing folder") + "/vantorel.settings.json";
    ui_.click(app_, "保存");
    ui_.warm_up(app_);
    ASSERT_TRUE(app_.lines.settings_error().has_value());
    EXPECT_NE(*app_.lines.settings_error(), nothing_found);
    EXPECT_FALSE(drawn_in_window(nothing_found));
    // Its first word: the whole text, which names the file, wraps in the window.
    EXPECT_TRUE(drawn_in_window(app_.lines.settings_error()->substr(0, 6))) << *app_.lines.settings_error();
    app_.paths.settings_file = game / "vantorel.settings.json";
    ui_.click(app_, "保存");
    ui_.warm_up(app_);
    EXPECT_EQ(app_.lines.status(), "设置已保存");
    EXPECT_FALSE(app_.lines.settings_error().has_value());
}

// The frames run on the app's clock (its table of seams): the room list is
// asked for again once that clock, not the machine's, has gone 2 s on.
TEST_F(LobbyLines, TheFramesRunOnTheAppsClock) {
    auto now = std::make_shared<std::uint64_t>(1'000'000);
    app_.outside.now_ms = [now] { return *now; };
    app_.lobby.rooms_request_pending = false;
    app_.lobby.last_rooms_refresh = 1'000'000;
    app_.tasks.api.unanswered.clear();
    (void)sent();
    const auto lists_asked = [&] {
        std::size_t lists = 0;
        for (const ApiRequest& request : sent()) lists += std::holds_alternative<request::ListRooms>(request) ? 1 : 0;
        return lists;
    };
    *now = 1'001'999;
    ui_.frame(app_);
    EXPECT_EQ(lists_asked(), 0u);
    *now = 1'002'000;
    ui_.frame(app_);
    EXPECT_EQ(lists_asked(), 1u);
    EXPECT_EQ(app_.lobby.last_rooms_refresh, 1'002'000u);
}

}  // namespace
}  // namespace vantorel::app
