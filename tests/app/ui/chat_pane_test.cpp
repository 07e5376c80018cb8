// The waiting room's chat: the log kept from the room's events, and the pane
// drawn in real frames with typed text, Enter, clicks and the mouse wheel.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "app/chat_log.h"
#include "app/ui/chat_pane.h"
#include "drawn_glyphs.h"
#include "headless_ui.h"
#include "platform/local_time.h"
#include "screens_fixture.h"

namespace vantorel::app {
namespace {

using protocol::Event;

// Builds a room event for the log. Callers feeding one log must pass rising numbers, because the
// log drops an event whose number it has already reached. The default time is one fixed moment, so
// the tests do not depend on when they run.
Event event(std::uint64_t seq, std::string kind, std::string player, std::string text = {},
            std::uint64_t at = 1768478400) {
    return Event{seq, std::move(kind), std::move(player), std::move(text), at};
}

// Gives the "HH:MM" a chat line should carry. It goes through the same local time conversion as
// the platform code, so the expected text holds in whatever time zone the test runs. Five
// characters and the terminator fit the buffer of eight.
std::string clock_text(std::uint64_t at) {
    const platform::TimeOfDay time = platform::local_time_of_day(at);
    char text[8];
    std::snprintf(text, sizeof(text), "%02d:%02d", time.hour, time.minute);
    return text;
}

TEST(ChatLog, EachKindMakesItsLine) {
    struct Case {
        Event event;
        bool line;
        bool system;
        std::string text;
    };
    const std::vector<Case> cases = {
        {event(1, "chat", "甲", "大家好 ##x"), true, false, "大家好 ##x"},
        {event(2, "joined", "乙"), true, true, "乙 加入了房间"},
        {event(3, "left", "乙"), true, true, "乙 离开了房间"},
        {event(4, "kicked", "丙"), true, true, "丙 被房主移出了房间"},
        {event(5, "changed", "甲"), false, false, ""},
        {event(6, "starting", "甲"), true, true, "游戏开始"},
        {event(7, "closed", "甲"), true, true, "房主关闭了房间"},
        {event(8, "renamed", "甲", "不认识的种类"), false, false, ""},
        {event(9, "result", "", "甲、乙 获胜"), true, true, "对局结束：甲、乙 获胜"},
    };
    // One log takes all the cases, so their numbers must rise from row to row. Kinds that make no
    // line, such as "changed" with number 5, still move newest_seq on.
    ChatLog log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event.kind);
        const std::size_t before = log.lines.size();
        EXPECT_EQ(add_room_event(log, c.event), c.line);
        ASSERT_EQ(log.lines.size(), before + (c.line ? 1 : 0));
        EXPECT_EQ(log.newest_seq, c.event.seq);
        // Without a new line, back() would be the line of an earlier event, or undefined on an
        // empty log, so the field checks are skipped.
        if (!c.line) continue;
        const ChatLine& line = log.lines.back();
        EXPECT_EQ(line.seq, c.event.seq);
        EXPECT_EQ(line.nickname, c.event.player);
        EXPECT_EQ(line.text, c.text);
        EXPECT_EQ(line.system, c.system);
        EXPECT_EQ(line.time, clock_text(c.event.at));
    }
}

TEST(ChatLog, SeenEventsAreDroppedAndTheLogKeepsTheLastHundred) {
    ChatLog log;
    for (std::uint64_t seq = 1; seq <= 150; ++seq) {
        EXPECT_TRUE(add_room_event(log, event(seq, "chat", "甲", std::to_string(seq))));
        // The same event again, and an older one, as a retried answer brings them.
        EXPECT_FALSE(add_room_event(log, event(seq, "chat", "甲", "again")));
        // The first event has no older one to send again.
        if (seq > 1) {
            EXPECT_FALSE(add_room_event(log, event(seq - 1, "chat", "甲", "older")));
        }
    }
    // After 150 events the log holds numbers 51 to 150, which is 100 lines: the oldest fall off
    // the front as new ones join at the back.
    ASSERT_EQ(log.lines.size(), chat_line_limit);
    EXPECT_EQ(log.lines.front().text, "51");
    EXPECT_EQ(log.lines.back().text, "150");

    // A restarted server numbers anew: after the gap its events are taken.
    EXPECT_FALSE(add_room_event(log, event(1, "chat", "乙", "新的开始")));
    // Number 1 was refused just above because the log had reached 150. Forgetting the numbering is
    // enough for the very same event to be accepted.
    restart_numbering(log);
    EXPECT_TRUE(add_room_event(log, event(1, "chat", "乙", "新的开始")));
    EXPECT_EQ(log.lines.back().text, "新的开始");

    log.muted.insert("乙");
    log.draft = "写了一半";
    // Leaving a room drops its lines, its numbering and the half-written draft, but the muted
    // names stay, so a muted player is still muted in the next room.
    clear_room(log);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(log.newest_seq);
    EXPECT_TRUE(log.draft.empty());
    EXPECT_TRUE(is_muted(log, "乙"));
}

TEST(ChatLog, LocalClockGoesOnByTheMinute) {
    // Any time zone: through a day in mid-January (no clock change anywhere),
    // each minute follows the one before.
    const std::uint64_t start = 1768478400;  // 2026-01-15 12:00 UTC
    platform::TimeOfDay before = platform::local_time_of_day(start);
    for (std::uint64_t at = start + 60; at <= start + 24 * 3600; at += 60) {
        const platform::TimeOfDay now = platform::local_time_of_day(at);
        // The remainder carries the count over midnight: 23:59 is minute 1439, and 1440 % 1440
        // gives 0, which is 00:00.
        const int expected = (before.hour * 60 + before.minute + 1) % (24 * 60);
        ASSERT_EQ(now.hour * 60 + now.minute, expected) << at;
        // The start is a whole multiple of 60 seconds, so 59 seconds later is still the same
        // minute. This catches a conversion that rounds up instead of cutting the seconds off.
        ASSERT_EQ(platform::local_time_of_day(at + 59), now) << at;
        before = now;
    }
}

TEST(ChatLog, WhatIsSent) {
    std::string wide;
    // Each of these characters takes three bytes in UTF-8, so the text is 600 bytes long. That it
    // may be sent shows the limit of 200 counts characters, not bytes.
    for (int index = 0; index < 200; ++index) wide += "字";
    struct Case {
        std::string draft;
        std::optional<std::string> sent;
    };
    // Blanks at both ends, the wide space U+3000 included, go before the length is counted: 200
    // characters with a blank on each side pass, 201 without blanks do not. Control characters
    // inside the text and broken UTF-8 refuse the whole draft. The literal after \x85 is split
    // because the letter b would otherwise be read as another hex digit.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"   \u3000 ", std::nullopt},
        {" 你好 ", "你好"},
        {wide, wide},
        {" " + wide + "\u3000", wide},
        {wide + "字", std::nullopt},
        {"a\nb", std::nullopt},
        {"a\tb", std::nullopt},
        {"a\xC2\x85" "b", std::nullopt},
        {"\xFF", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(sendable_chat_text(c.draft), c.sent) << c.draft;
}

// The pane alone, at a size of its own.
class ChatPane : public Screens {
protected:
    // The drawing callback reads pane_size_ and members_ when it runs, not when it is set, so a
    // test can still change them after SetUp, as the mute test does with its members.
    void SetUp() override {
        Screens::SetUp();
        ui_.draw_part([this](LobbyApp& app, ui::Ui& ui) {
            ImGui::SetCursorScreenPos(ImVec2(100, 50));
            ui::draw_chat_pane(app, ui, pane_size_);
            // The item rectangle belongs to the item submitted last, so it has to be read before
            // the mute buttons are drawn and take its place.
            pane_min_ = ImGui::GetItemRectMin();
            pane_max_ = ImGui::GetItemRectMax();
            for (const std::string& member : members_) ui::draw_mute_button(app, ui, member);
        });
    }
    void chat(const std::string& player, const std::string& text) {
        (void)add_room_event(app_.chat, event(++seq_, "chat", player, text));
    }
    // The log's own region, as the last frame left it.
    static ImGuiWindow* log_window() {
        // ImGui names a child window after its parent, then a slash, its own label and an id, so
        // only the middle of the name can be matched. The result is null if the log has not been
        // drawn yet.
        for (ImGuiWindow* window : GImGui->Windows) {
            if (std::string(window->Name).find("/chat log_") != std::string::npos) return window;
        }
        return nullptr;
    }
    // Counts how often a character stands in the log's own draw list. The same character in the
    // input field or on a button outside it does not count, and a log without a draw list gives 0.
    static std::size_t drawn(ImWchar character) {
        const ImDrawList* list = test::window_list("/chat log_");
        if (list == nullptr) return 0;
        return test::glyph_origins(*list, *ImGui::GetFont(), character).size();
    }

    ImVec2 pane_size_{400, 300};
    ImVec2 pane_min_;
    ImVec2 pane_max_;
    std::vector<std::string> members_;
    std::uint64_t seq_ = 0;
};

TEST_F(ChatPane, LinesAreDrawnRoomLinesInTheirColour) {
    chat("甲", "晚上好");
    (void)add_room_event(app_.chat, event(++seq_, "joined", "乙"));
    ui_.warm_up(app_);
    ui_.frame(app_);
    EXPECT_EQ(drawn(U'晚'), 1u);
    EXPECT_EQ(drawn(U'加'), 1u);
    // Colour of each line's glyphs: the player's and the room's differ.
    const ImDrawList* list = test::window_list("/chat log_");
    ASSERT_NE(list, nullptr);
    const ImFontGlyph* evening = ImGui::GetFont()->FindGlyphNoFallback(U'晚');
    const ImFontGlyph* join = ImGui::GetFont()->FindGlyphNoFallback(U'加');
    ImU32 evening_colour = 0;
    ImU32 join_colour = 0;
    // A glyph's vertices are recognised by its top left corner in the font texture, which differs
    // from glyph to glyph. A colour still at 0 afterwards means the glyph was not found, hence the
    // checks against 0 before the two are compared.
    for (const ImDrawVert& vertex : list->VtxBuffer) {
        if (vertex.uv.x == evening->U0 && vertex.uv.y == evening->V0) evening_colour = vertex.col;
        if (vertex.uv.x == join->U0 && vertex.uv.y == join->V0) join_colour = vertex.col;
    }
    EXPECT_NE(evening_colour, 0u);
    EXPECT_NE(join_colour, 0u);
    EXPECT_NE(evening_colour, join_colour);
}

// An emoji no font has reads as a square, not as a question: "没问题 □".
TEST_F(ChatPane, AnEmojiIsDrawnAsASquare) {
    chat("甲", "没问题 👍");
    ui_.warm_up(app_);
    ui_.frame(app_);
    EXPECT_EQ(drawn(U'题'), 1u);
    // The emoji is one character of four UTF-8 bytes and must give exactly one square, not one for
    // each byte.
    EXPECT_EQ(drawn(U'□'), 1u);
    EXPECT_EQ(drawn(U'?'), 0u);
}

TEST_F(ChatPane, HundredLongLinesWrapInsideThePane) {
    std::string wide;
    for (int index = 0; index < 200; ++index) wide += "鬱";
    for (int index = 0; index < 100; ++index) chat("玩家" + std::to_string(index), wide);
    ui_.warm_up(app_);
    ui_.frame(app_);
    ImGuiWindow* log = log_window();
    ASSERT_NE(log, nullptr);
    // Each line took several rows.
    EXPECT_GT(log->ContentSize.y, 100 * 4 * ImGui::GetTextLineHeight());
    const std::size_t glyphs = drawn(U'鬱');
    EXPECT_GT(glyphs, 0u);
    const ImDrawList* list = test::window_list("/chat log_");
    ASSERT_NE(list, nullptr);
    const float line = ImGui::GetTextLineHeightWithSpacing();
    for (const ImDrawVert& vertex : list->VtxBuffer) {
        ASSERT_GE(vertex.pos.x, pane_min_.x);
        ASSERT_LE(vertex.pos.x, pane_max_.x);
        // What lies out of view is not drawn: only rows that show, and the
        // one each side cut by the edge.
        ASSERT_GE(vertex.pos.y, pane_min_.y - line);
        ASSERT_LE(vertex.pos.y, pane_max_.y + line);
    }
    // Wrapped rows stand one text line apart.
    const float row_glyphs = pane_size_.x / ImGui::GetFontSize() + 1;
    // At a font size of 20, for example, the bound is (300 / 20 + 2) * (400 / 20 + 1) = 357
    // glyphs, against the 20000 the log holds. Drawing the hidden lines as well would go far
    // beyond it.
    EXPECT_LE(glyphs, static_cast<std::size_t>((pane_size_.y / ImGui::GetTextLineHeight() + 2) * row_glyphs));
}

TEST_F(ChatPane, FollowsTheNewestLineUnlessScrolledUp) {
    for (int index = 0; index < 60; ++index) chat("甲", "第 " + std::to_string(index) + " 行");
    ui_.warm_up(app_);
    ui_.frame(app_);
    ImGuiWindow* log = log_window();
    ASSERT_NE(log, nullptr);
    // There must be something to scroll, or the next check would compare 0 with 0 and prove
    // nothing.
    ASSERT_GT(log->ScrollMax.y, 0.0f);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);

    chat("乙", "新的一行");
    // ImGui works out the scroll range from the content of the frame before, so a new line needs a
    // second frame before the view can reach it.
    ui_.frame(app_);
    ui_.frame(app_);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
    EXPECT_EQ(drawn(U'新'), 1u);

    // The player reads back: new lines leave the view where it is.
    const ImVec2 inside((log->InnerRect.Min.x + log->InnerRect.Max.x) / 2, (log->InnerRect.Min.y + log->InnerRect.Max.y) / 2);
    ui_.wheel(app_, inside, 3);
    ui_.frame(app_);
    const float read_at = log->Scroll.y;
    // The wheel must really have moved the view off the end; otherwise the position staying put
    // below would not tell reading back from following.
    ASSERT_LT(read_at, log->ScrollMax.y);
    chat("乙", "再来一行");
    ui_.frame(app_);
    ui_.frame(app_);
    EXPECT_EQ(log->Scroll.y, read_at);
    EXPECT_EQ(drawn(U'再'), 0u);

    // Back at the end, it follows again.
    ui_.wheel(app_, inside, -1000);
    ui_.frame(app_);
    chat("乙", "最后一行");
    ui_.frame(app_);
    ui_.frame(app_);
    EXPECT_EQ(log->Scroll.y, log->ScrollMax.y);
    EXPECT_EQ(drawn(U'最'), 1u);
}

TEST_F(ChatPane, EnterAndTheButtonSend) {
    ui_.warm_up(app_);
    EXPECT_FALSE(ui_.enabled("发送"));
    ui_.type(app_, "聊天", "  你好，各位 ");
    EXPECT_TRUE(ui_.enabled("发送"));
    ui_.press_key(app_, ImGuiKey_Enter);
    // The blanks around the typed text are gone, the wide comma inside it stays, and the draft is
    // emptied once the line is queued.
    EXPECT_EQ(app_.chat.outgoing, std::vector<std::string>{"你好，各位"});
    EXPECT_TRUE(app_.chat.draft.empty());

    // The field keeps the keyboard: the next line goes straight in.
    ImGui::GetIO().AddInputCharactersUTF8("再见");
    ui_.frame(app_);
    EXPECT_EQ(app_.chat.draft, "再见");
    ui_.click(app_, "发送");
    EXPECT_EQ(app_.chat.outgoing, (std::vector<std::string>{"你好，各位", "再见"}));
    EXPECT_TRUE(app_.chat.draft.empty());

    // Enter on nothing sends nothing.
    ui_.click(app_, "聊天");
    // The click puts the keyboard in the empty field, so Enter does reach it and is turned down
    // there. The count stays at the two lines sent before.
    ui_.press_key(app_, ImGuiKey_Enter);
    EXPECT_EQ(app_.chat.outgoing.size(), 2u);
}

TEST_F(ChatPane, TooLongALineStaysUnsent) {
    std::string long_line;
    // One character over the limit of 200.
    for (int index = 0; index < 201; ++index) long_line += "长";
    ui_.warm_up(app_);
    ui_.type(app_, "聊天", long_line);
    ui_.frame(app_);
    EXPECT_FALSE(ui_.enabled("发送"));
    // The hint's characters are asked for before the frame that is examined, since a glyph can
    // only be counted below if the font has it.
    ui_.glyphs().need("消息最多 200 个字");
    ui_.frame(app_);
    EXPECT_EQ(test::glyph_origins(*test::window_list("/chat_"), *ImGui::GetFont(), U'最').size(), 1u);
    ui_.press_key(app_, ImGuiKey_Enter);
    EXPECT_TRUE(app_.chat.outgoing.empty());
    // The refused text stays in the field whole, so the player can shorten it instead of typing it
    // again.
    EXPECT_EQ(app_.chat.draft, long_line);
}

TEST_F(ChatPane, MuteHidesAPlayersLinesUntilTakenBack) {
    // One mute button is drawn for each member in this order, so index 0 in the click below is the
    // button of the first name.
    members_ = {"甲", "乙"};
    chat("甲", "吵闹");
    chat("乙", "安静");
    (void)add_room_event(app_.chat, event(++seq_, "left", "甲"));
    ui_.warm_up(app_);
    ui_.frame(app_);
    EXPECT_EQ(drawn(U'吵'), 1u);
    EXPECT_FALSE(ui_.exists("取消屏蔽"));

    ui_.click(app_, "屏蔽", 0);
    ui_.frame(app_);
    EXPECT_TRUE(is_muted(app_.chat, "甲"));
    EXPECT_EQ(drawn(U'吵'), 0u);
    EXPECT_EQ(drawn(U'安'), 1u);
    EXPECT_EQ(drawn(U'离'), 1u);  // the room's own line stays
    EXPECT_TRUE(ui_.exists("取消屏蔽"));
    EXPECT_TRUE(ui_.exists("屏蔽"));  // 乙's

    ui_.click(app_, "取消屏蔽");
    ui_.frame(app_);
    EXPECT_FALSE(is_muted(app_.chat, "甲"));
    // The line comes back without being sent again: muting hides lines when they are drawn and
    // leaves them in the log.
    EXPECT_EQ(drawn(U'吵'), 1u);
}

}  // namespace
}  // namespace vantorel::app
