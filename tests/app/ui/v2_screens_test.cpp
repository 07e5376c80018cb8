// The screens' version 2 controls: the server's name and message, the
// verified mark, the host's kick; none of them for a version 1 server.

#include <gtest/gtest.h>

#include "app/server_version.h"
#include "drawn_glyphs.h"
#include "screens_fixture.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

// Shared setup. A test writes the app's state directly (server, room, forms), has frames drawn,
// then looks for widgets by label, counts vertices or reads the requests its clicks made. Labels
// repeat from row to row, so an index picks the row.
class V2Screens : public Screens {
protected:
    void SetUp() override {
        Screens::SetUp();
        app_.lobby.player_key = std::string(64, 'b');
        // Wraps the address it is asked for, so "key(lobby:9001)" in a request shows which server
        // the key was looked up for.
        app_.outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
    }
    // An info makes the described server version 2, nullopt version 1. The entry is created if
    // missing and otherwise reused: a later call replaces the features but leaves fields such as
    // spoke_v2 alone. Nothing is drawn here, so a frame must follow before a check.
    void speak(std::optional<ServerInfo> info) {
        ServerVersion& server = app_.lobby.servers[app_.lobby.described_address];
        server.known = info ? ServerVersion::Known::v2 : ServerVersion::Known::v1;
        server.info = std::move(info);
    }
    // The vertices the last frame drew: a glyph is four.
    static int vertices() { return ImGui::GetDrawData()->TotalVtxCount; }

    // The player 042917 hosts; it and 甲 are verified (the last flag), 乙 is not. The members are
    // the same for both versions, so only the protocol differs.
    Room waiting_room(bool v2) {
        Room room = make_room("r", 3, 4,
                              {Member{"042917", 0, 0, 0, true, true, true}, Member{"甲", 0, 0, 0, false, false, true},
                               Member{"乙", 0, 0, 0, false, false, false}},
                              "042917");
        if (v2) room.protocol = 2;
        return room;
    }
};

TEST_F(V2Screens, HostKicksAMemberWithOrWithoutABan) {
    speak(ServerInfo{2, "北方大厅", "", {"identity", "events"}, std::nullopt});
    in_room(waiting_room(true));
    // The host's own row has no button, so index 0 is 甲, index 1 is 乙 and index 2 must not exist.
    ASSERT_TRUE(ui_.exists("移出", 1)) << "one per other member";
    EXPECT_FALSE(ui_.exists("移出", 2)) << "none for the host itself";
    for (const bool ban : {false, true}) {
        ui_.click(app_, "移出", 1);
        ui_.frame(app_);
        ASSERT_TRUE(ui_.exists("移出并禁止再次加入"));
        ui_.click(app_, ban ? "移出并禁止再次加入" : "仅移出");
        const std::vector<ApiRequest> requests = sent();
        ASSERT_EQ(requests.size(), 1u);
        const auto& kick = std::get<request::KickMember>(requests[0]);
        EXPECT_EQ(kick.room_id, "r");
        EXPECT_EQ(kick.player, " 042917 ");
        EXPECT_EQ(kick.target, "乙");
        EXPECT_EQ(kick.ban, ban);
        EXPECT_EQ(kick.server_key, "key(lobby:9001)");
        ui_.frame(app_);
        EXPECT_FALSE(ui_.exists("仅移出")) << "the choice closes";
        // No answer comes for this kick, so it is taken out by hand; the second round must again
        // see one request, not two.
        app_.tasks.api.unanswered.clear();
    }
}

// Each case lacks one condition: the player is not the host, the room is version 1, the server
// lacks "identity". The last server still says version 2, so the feature decides, not the version
// number.
TEST_F(V2Screens, NoKickForAMemberNorInAVersion1RoomNorWithoutIdentity) {
    speak(ServerInfo{2, "北方大厅", "", {"identity"}, std::nullopt});
    Room room = waiting_room(true);
    // The host is held twice, as the room's name and as a member's flag; both must move to 甲 to
    // agree.
    room.host = "甲";
    room.members[0].host = false;
    room.members[1].host = true;
    in_room(room);
    EXPECT_FALSE(ui_.exists("移出"));
    in_room(waiting_room(false));
    EXPECT_FALSE(ui_.exists("移出"));
    speak(ServerInfo{2, "北方大厅", "", {"events"}, std::nullopt});
    in_room(waiting_room(true));
    EXPECT_FALSE(ui_.exists("移出"));
}

// The chat pane under the room list, and a mute in each other member's row,
// in a v2 room on a server with chat, at 100 % and 150 %; none elsewhere.
TEST_F(V2Screens, ChatShowsInAVersion2RoomWithChatOnly) {
    speak(ServerInfo{2, "北方大厅", "", {"identity", "events", "chat"}, std::nullopt});
    in_room(waiting_room(true));
    for (const float scale : {1.0f, 1.5f}) {
        // A separate headless window for each scale, drawing the same app_ and gone at the end of
        // the round.
        test::HeadlessUi ui(scale);
        ui.warm_up(app_);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        ASSERT_TRUE(ui.exists("发送")) << scale;
        ASSERT_TRUE(ui.exists("聊天")) << scale;
        const test::Widget send = ui.widget("发送");
        const test::Widget join = ui.widget("加入");
        // Below the room list, inside the window, left of the details.
        EXPECT_GT(send.min.y, join.max.y) << scale;
        EXPECT_LE(send.max.y, display.y) << scale;
        // The details keep more than 250 logical pixels on the right: 250 at 100 %, 375 at 150 %.
        EXPECT_LT(send.max.x, display.x - 250 * scale) << scale;
        ASSERT_TRUE(ui.exists("屏蔽", 1)) << scale;
        EXPECT_FALSE(ui.exists("屏蔽", 2)) << "none for the player itself, " << scale;
        for (std::size_t i = 0; i < 2; ++i) EXPECT_LE(ui.widget("屏蔽", i).max.x, display.x) << scale;
    }
    // ImGui keeps one current context, and the loop worked with others; it is cleared before the
    // fixture's ui_ draws again.
    ImGui::SetCurrentContext(nullptr);
    ui_.frame(app_);
    ui_.click(app_, "屏蔽", 1);
    ui_.frame(app_);
    EXPECT_TRUE(ui_.exists("取消屏蔽"));

    // Chat needs both sides: first the room is version 1 while the server still offers "chat",
    // then the room is version 2 but the feature is gone.
    in_room(waiting_room(false));
    EXPECT_FALSE(ui_.exists("发送"));
    EXPECT_FALSE(ui_.exists("屏蔽"));
    speak(ServerInfo{2, "北方大厅", "", {"identity", "events"}, std::nullopt});
    in_room(waiting_room(true));
    EXPECT_FALSE(ui_.exists("发送"));
    EXPECT_FALSE(ui_.exists("屏蔽"));
}

// The mark of a member with a player key: one glyph more per such member.
TEST_F(V2Screens, VerifiedMembersAreMarked) {
    speak(ServerInfo{2, "", "", {}, std::nullopt});
    Room room = waiting_room(true);
    in_room(room);
    const int marked = vertices();
    for (Member& member : room.members) member.verified.reset();
    in_room(room);
    // 042917 and 甲 lose their marks, 8 vertices in all. 乙 had the value false and loses nothing,
    // so false draws the same as no value.
    EXPECT_EQ(marked - vertices(), 2 * 4);
}

TEST_F(V2Screens, ServerNameAndMessageShowForVersion2Only) {
    const std::string name = "北方大厅";
    const std::string motd = "今晚八点比赛";
    speak(ServerInfo{2, name, motd, {}, std::nullopt});
    ui_.warm_up(app_);
    const int with_both = vertices();
    speak(ServerInfo{2, name, "", {}, std::nullopt});
    ui_.warm_up(app_);
    const int with_name = vertices();
    speak(ServerInfo{2, "", "", {}, std::nullopt});
    ui_.warm_up(app_);
    const int with_none = vertices();
    // Counted by character, not byte: the message has 6, so 24 vertices, and the name 4, so 16. No
    // label or line may come and go with them.
    EXPECT_EQ(with_both - with_name, 6 * 4);
    EXPECT_EQ(with_name - with_none, 4 * 4);

    // A version 1 server draws nothing of it, nor any version 2 control.
    speak(std::nullopt);
    in_room(waiting_room(false));
    const int v1 = vertices();
    // Only the server changes here, so equal counts show that the room's protocol holds the
    // controls back.
    speak(ServerInfo{2, "", "", {}, std::nullopt});
    in_room(waiting_room(false));
    EXPECT_EQ(vertices(), v1) << "a v1 room draws the same for a v2 server";
    speak(std::nullopt);
    // The reverse case: the room says version 2 but the server is known as version 1, and the host
    // still gets no kick.
    Room listed = waiting_room(true);
    in_room(listed);
    EXPECT_FALSE(ui_.exists("移出"));

    // A server that dropped version 2 says so in the lobby.
    app_.lobby.servers[app_.lobby.described_address].spoke_v2 = true;
    ui_.warm_up(app_);
    // A Chinese character takes three bytes in UTF-8, so size / 3 is the number of glyphs, as long
    // as the text holds nothing but such characters. The frame behind v1 had the version 1 room
    // and this one has the version 2 room, so both must also draw alike on this server.
    EXPECT_EQ(vertices() - v1, static_cast<int>(std::string_view(server_dropped_v2_text).size() / 3) * 4);
}

// A long message is cut to one line, however long.
TEST_F(V2Screens, ALongMessageStaysOnOneLine) {
    speak(ServerInfo{2, "x", std::string(400, 'm'), {}, std::nullopt});
    ui_.warm_up(app_);
    const int long_one = vertices();
    speak(ServerInfo{2, "x", std::string(4000, 'm'), {}, std::nullopt});
    ui_.warm_up(app_);
    // Ten times the text gives the same count, so the cut does not depend on the length; wrapping
    // would have drawn more glyphs.
    EXPECT_EQ(vertices(), long_one) << "cut with an ellipsis at the pane's width";
    speak(ServerInfo{2, "x", std::string(10, 'm'), {}, std::nullopt});
    ui_.warm_up(app_);
    // Fewer vertices prove that the message is drawn at all; otherwise the equal counts above
    // would say nothing.
    EXPECT_LT(vertices(), long_one);
}

// "准备" waits for the room's map; a failed download says why, with a retry.
TEST_F(V2Screens, ReadyWaitsForTheRoomsMap) {
    speak(ServerInfo{2, "北方大厅", "", {"identity", "events", "maps"}, std::nullopt});
    Room room =
        make_room("r", 2, 4, {Member{"甲", 0, 0, 0, true, true, true}, Member{"042917", 0, 0, 0, false, false, true}},
                  "甲");
    room.protocol = 2;
    room.map_id = std::string(64, 'c');
    // The state of a failed download, set by hand: wanted names the room's map and error is
    // filled.
    app_.room_map.wanted = *room.map_id;
    app_.room_map.error = "下载的地图文件校验失败";
    in_room(room);
    ASSERT_TRUE(ui_.exists("准备"));
    EXPECT_FALSE(ui_.enabled("准备"));
    ASSERT_TRUE(ui_.exists("重试下载"));
    ui_.click(app_, "重试下载");
    EXPECT_FALSE(app_.room_map.error.has_value());

    // Stands for the finished download: the button is enabled once the verified id is the room's
    // own map_id.
    app_.room_map.verified = *room.map_id;
    ui_.warm_up(app_);
    EXPECT_TRUE(ui_.enabled("准备"));
    EXPECT_FALSE(ui_.exists("重试下载"));
    ui_.click(app_, "准备");
    EXPECT_EQ(sent().size(), 1u);
}

// "需要密码" on a server with passwords asks for the room's, in a masked
// field, and the create sends it; elsewhere the box stays the flag it was.
TEST_F(V2Screens, CreateWindowTakesTheRoomsPassword) {
    speak(ServerInfo{2, "北方大厅", "", {"identity", "password"}, std::nullopt});
    app_.windows.create_room = true;
    ui_.warm_up(app_);
    EXPECT_FALSE(ui_.exists("房间密码"));
    ui_.click(app_, "需要密码");
    ui_.frame(app_);
    ASSERT_TRUE(ui_.exists("房间密码"));
    ui_.click(app_, "创建");
    EXPECT_EQ(app_.lines.error(), "房间密码须为 1 到 32 个字符");
    // The app itself turns the empty password away: the error line is set and no request leaves.
    EXPECT_TRUE(sent().empty());

    ui_.type(app_, "房间密码", "xyz");
    EXPECT_EQ(app_.create_form.password, "xyz");
    ui_.frame(app_);
    const ImDrawList* window = test::window_list("创建房间");
    ASSERT_NE(window, nullptr);
    // The form holds the plain text, so the mask is checked in what the window drew: three stars
    // for three characters.
    EXPECT_FALSE(test::drew_text(*window, *ImGui::GetFont(), "xyz")) << "the password shows as it is";
    EXPECT_TRUE(test::drew_text(*window, *ImGui::GetFont(), "***"));
    ui_.click(app_, "创建");
    std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& create = std::get<request::CreateRoom>(requests[0]);
    EXPECT_EQ(create.room.password, "xyz");
    EXPECT_TRUE(create.room.require_password);
    app_.tasks.api.unanswered.clear();

    // Only the feature goes; the box is not clicked again. Its tick must still be sent as the
    // flag, while the "xyz" typed before must not be sent.
    speak(ServerInfo{2, "北方大厅", "", {"identity"}, std::nullopt});
    ui_.warm_up(app_);
    EXPECT_FALSE(ui_.exists("房间密码"));
    ui_.click(app_, "创建");
    requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(std::get<request::CreateRoom>(requests[0]).room.password.has_value());
    EXPECT_TRUE(std::get<request::CreateRoom>(requests[0]).room.require_password);
}

// Joining a v2 room with a password opens "输入房间密码": a wrong password
// gets the server's refusal in the window, the right one the room.
TEST_F(V2Screens, JoiningARoomWithAPasswordAsksForIt) {
    speak(ServerInfo{2, "北方大厅", "", {"identity", "password"}, std::nullopt});
    Room room = make_room("r", 1, 4, {Member{"甲", 0, 0, 0, true, true, true}}, "甲");
    room.protocol = 2;
    room.require_password = true;
    app_.lobby.rooms = {room};
    ui_.warm_up(app_);
    ui_.click(app_, "加入");
    EXPECT_TRUE(sent().empty()) << "nothing is sent before the password";
    ui_.frame(app_);
    ASSERT_TRUE(ui_.exists("房间密码"));
    EXPECT_FALSE(ui_.enabled("确定")) << "no empty password";

    ui_.type(app_, "房间密码", "abc");
    ui_.click(app_, "确定");
    std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    const auto& join = std::get<request::JoinRoom>(requests[0]);
    EXPECT_EQ(join.room_id, "r");
    EXPECT_EQ(join.password, "abc");
    EXPECT_EQ(join.server_key, "key(lobby:9001)");
    answer(result::RequestFailed{"服务器返回 403: 房间密码错误", 403});
    ui_.frame(app_);
    // The refusal leaves the window open for another try and sets no current room.
    ASSERT_TRUE(app_.windows.room_password.has_value());
    const ImDrawList* window = test::window_list("输入房间密码");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(test::drew_text(*window, *ImGui::GetFont(), "房间密码错误"));
    EXPECT_FALSE(app_.lobby.current_room.has_value());

    // The next request must hold "雪" alone, with nothing left of the refused "abc".
    ui_.type(app_, "房间密码", "雪");
    ui_.press_key(app_, ImGuiKey_Enter);
    requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<request::JoinRoom>(requests[0]).password, "雪") << "Enter sends it too";
    // The answer to a successful join is the same room with the player among its members; it
    // becomes the current room.
    Room joined = room;
    joined.members.push_back(Member{"042917", 0, 0, 0, false, false, true});
    answer(result::RoomLoaded{joined});
    EXPECT_FALSE(app_.windows.room_password.has_value()) << "let in: the window closes";
    ASSERT_TRUE(app_.lobby.current_room.has_value());
    EXPECT_EQ(app_.lobby.current_room->id, "r");
    ui_.frame(app_);
    EXPECT_FALSE(ui_.exists("确定"));
}

// "取消" joins nothing; a v1 room's flag and a server without passwords
// ask for nothing: the join goes at once, without a password.
TEST_F(V2Screens, OnlyAVersion2RoomOnAServerWithPasswordsAsks) {
    speak(ServerInfo{2, "北方大厅", "", {"identity", "password"}, std::nullopt});
    Room room = make_room("r", 1, 4, {Member{"甲", 0, 0, 0, true, true, true}}, "甲");
    room.protocol = 2;
    room.require_password = true;
    app_.lobby.rooms = {room};
    ui_.warm_up(app_);
    ui_.click(app_, "加入");
    ui_.frame(app_);
    ui_.click(app_, "取消");
    EXPECT_FALSE(app_.windows.room_password.has_value());
    EXPECT_TRUE(sent().empty());
    // A list without the room (closed, or another server's) closes the window.
    ui_.click(app_, "加入");
    ASSERT_TRUE(app_.windows.room_password.has_value());
    answer(result::RoomsLoaded{{make_room("other", 1, 4)}});
    EXPECT_FALSE(app_.windows.room_password.has_value());
    // The answer above replaced the list with "other", so the room is put back for the loop.
    app_.lobby.rooms = {room};

    // Each round drops one condition and keeps the room's password flag: first a version 1 room on
    // a server with "password", then a version 2 room on a server without it.
    for (const bool v2_room : {false, true}) {
        app_.lobby.rooms[0].protocol = v2_room ? std::optional<std::uint64_t>(2) : std::nullopt;
        if (v2_room) speak(ServerInfo{2, "北方大厅", "", {"identity"}, std::nullopt});
        ui_.warm_up(app_);
        ui_.click(app_, "加入");
        const std::vector<ApiRequest> requests = sent();
        ASSERT_EQ(requests.size(), 1u) << v2_room;
        EXPECT_FALSE(std::get<request::JoinRoom>(requests[0]).password.has_value()) << v2_room;
        EXPECT_FALSE(app_.windows.room_password.has_value()) << v2_room;
        app_.tasks.api.unanswered.clear();
    }
}

}  // namespace
}  // namespace vantorel::app
