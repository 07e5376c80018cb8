// When the window asks for a look: the rule over every case, and the room's
// events that feed it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/actions.h"
#include "app/room_chat.h"
#include "app/room_events.h"

namespace vantorel::app {
namespace {

// Twelve rows under four combinations of focus and running game make 48 checks. A row's wanted
// value counts in one of the four, in the background with no game; the other three must give
// false.
TEST(Attention, Rule) {
    using H = RoomHappening;
    struct Case {
        H happening;
        bool host;
        bool wanted;  // in the background, no game running
    };
    // Each happening appears once for a member and once for the host. Chat from others and the
    // start concern both, joins and everyone being ready only the host, and one's own chat or
    // anything else nobody.
    const std::vector<Case> cases = {
        {H::chat_from_other, false, true}, {H::chat_from_other, true, true}, {H::chat_from_self, false, false},
        {H::chat_from_self, true, false},  {H::joined, false, false},        {H::joined, true, true},
        {H::all_ready, false, false},      {H::all_ready, true, true},       {H::starting, false, true},
        {H::starting, true, true},         {H::other, false, false},         {H::other, true, false},
    };
    for (const Case& c : cases) {
        for (const bool focused : {false, true}) {
            for (const bool game : {false, true}) {
                const AttentionContext context{focused, game, c.host};
                EXPECT_EQ(wants_attention(c.happening, context), c.wanted && !focused && !game)
                    << static_cast<int>(c.happening) << " host " << c.host << " focused " << focused << " game "
                    << game;
            }
        }
    }
}

protocol::Member member(const std::string& name, bool ready, bool host = false) {
    protocol::Member member;
    member.name = name;
    member.ready = ready;
    member.host = host;
    return member;
}

// Starts as the host's window in the background, alone and ready in the room. A test becomes an
// ordinary member by changing the nickname.
class RoomEvents : public ::testing::Test {
protected:
    void SetUp() override {
        // The spaces are deliberate: the room knows the host without them, so the nickname must be
        // trimmed before it is compared.
        app_.lobby.nickname = " 房主 ";
        protocol::Room room;
        room.id = "r";
        room.host = "房主";
        room.members = {member("房主", true, true)};
        app_.lobby.current_room = room;
        // With the window in front, every request would be held back and the tests could not see
        // one.
        set_window_focused(app_, false);
    }
    // The event after its room's state, as the events answer brings both.
    bool asks(const std::string& kind, const std::string& player, const std::string& text = {}) {
        // Each call uses a new, higher number, so no event here is taken for a repeat of an
        // earlier one.
        note_room_event(app_, protocol::Event{++seq_, kind, player, text, 1768478400});
        return take_attention_request(app_);
    }
    // Refers to the members inside the application's own copy of the room, which must exist; tests
    // change them before sending the event.
    std::vector<protocol::Member>& members() { return app_.lobby.current_room->members; }

    LobbyApp app_;
    std::uint64_t seq_ = 0;
};

TEST_F(RoomEvents, HostHearsJoinsChatAndEveryoneReady) {
    members().push_back(member("乙", false));
    EXPECT_TRUE(asks("joined", "乙"));
    EXPECT_FALSE(take_attention_request(app_));  // taken once
    EXPECT_TRUE(asks("chat", "乙", "你好"));
    EXPECT_FALSE(asks("chat", "房主", "欢迎"));
    members()[1].ready = true;
    // The host is ready from SetUp, so the second member's change makes everyone ready.
    EXPECT_TRUE(asks("changed", "乙"));
    // Still all ready: once is enough.
    EXPECT_FALSE(asks("changed", "乙"));
    // One member who is not ready ends the all-ready state, so reaching it again asks again.
    members()[1].ready = false;
    EXPECT_FALSE(asks("changed", "乙"));
    members()[1].ready = true;
    EXPECT_TRUE(asks("changed", "乙"));
    EXPECT_FALSE(asks("left", "乙"));
    EXPECT_TRUE(asks("starting", "房主"));
    // Nine events were sent; the four of kind changed add no line.
    EXPECT_EQ(app_.chat.lines.size(), 5u);  // joined, two chats, left, starting
}

TEST_F(RoomEvents, MemberHearsChatAndStartOnly) {
    app_.lobby.nickname = "乙";
    members().push_back(member("乙", false));
    EXPECT_FALSE(asks("joined", "丙"));
    members()[1].ready = true;
    // Everyone is ready now, but that is the host's concern and this player is a member.
    EXPECT_FALSE(asks("changed", "乙"));
    EXPECT_TRUE(asks("chat", "房主", "准备好了吗"));
    // Muting stops the request for that player's chat only; the start by the same player still
    // asks below.
    set_muted(app_, "房主", true);
    EXPECT_FALSE(asks("chat", "房主", "快点"));
    EXPECT_TRUE(asks("starting", "房主"));
}

TEST_F(RoomEvents, NeverWhileInFrontOrInGameOrTwice) {
    set_window_focused(app_, true);
    EXPECT_FALSE(asks("chat", "乙", "一"));
    set_window_focused(app_, false);
    app_.launch.start.step = start_state::Running{{0, "r", app_.lobby.described_address}};
    EXPECT_FALSE(asks("starting", "房主"));
    app_.launch.start.step = start_state::Idle{};
    // The same event again (a retried answer) asks nothing and adds no line.
    note_room_event(app_, protocol::Event{seq_, "chat", "乙", "一", 0});
    EXPECT_FALSE(take_attention_request(app_));
    EXPECT_EQ(app_.chat.lines.size(), 2u);
}

// Another room's events are numbered from its own start: the lines of the
// room left behind go, and the new room's first events are taken.
TEST_F(RoomEvents, AnotherRoomStartsTheLogAnew) {
    follow_room_events(app_);
    for (const char* text : {"一", "二", "三"}) (void)asks("chat", "乙", text);
    ASSERT_EQ(app_.chat.lines.size(), 3u);
    protocol::Room other = *app_.lobby.current_room;
    other.id = "s";
    app_.lobby.current_room = other;
    follow_room_events(app_);
    EXPECT_TRUE(app_.chat.lines.empty());
    seq_ = 0;
    (void)asks("chat", "丙", "新房间");
    ASSERT_EQ(app_.chat.lines.size(), 1u);
    EXPECT_EQ(app_.chat.lines[0].text, "新房间");
    // Out of every room: nothing of the last one stays.
    app_.lobby.current_room.reset();
    follow_room_events(app_);
    EXPECT_TRUE(app_.chat.lines.empty());
}

}  // namespace
}  // namespace vantorel::app
