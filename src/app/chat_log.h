#pragma once

// The waiting room's chat as the player sees it: the last lines of the room's
// events, the player's mutes and the line being typed. The app keeps one of
// these for the room the player is in; the chat pane draws it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/lobby_v2.h"

namespace vantorel::app {

struct ChatLine {
    std::uint64_t seq = 0;
    // Who wrote the line, or whom a room's line is about.
    std::string nickname;
    std::string time;  // local "hh:mm"
    // The player's words, or the whole of a room's line.
    std::string text;
    // A line of the room's own (joins, leaves, kicks, the start), not a player's.
    bool system = false;

    bool operator==(const ChatLine&) const = default;
};

// The lines kept, as many as the room keeps events.
inline constexpr std::size_t chat_line_limit = protocol::kept_events;
// The longest line a player may send, in code points.
inline constexpr std::size_t chat_text_limit = protocol::chat_text_limit;

struct ChatLog {
    // The room whose lines these are (its server and id); empty for none.
    std::string room;
    std::deque<ChatLine> lines;
    // The newest event taken: an event at or below it is one already seen.
    std::optional<std::uint64_t> newest_seq;
    // Nicknames whose lines are hidden, until the client closes.
    std::set<std::string> muted;
    // The line being typed.
    std::string draft;
    // Lines the player sent, oldest first, for the app to pass to the server.
    std::vector<std::string> outgoing;
};

// Takes one event of the player's room: a chat line or a line of the room's
// own, dropped when its seq was seen already; "changed" and unknown kinds make
// no line. Gives whether a line was added.
bool add_room_event(ChatLog& log, const protocol::Event& event);
// A line of the client's own about the room (at unix_seconds), not one of
// its events: it takes no place in their numbering.
void add_client_line(ChatLog& log, std::string text, std::uint64_t unix_seconds);
// The room's numbering began anew (the server answered with a gap): the
// next events are taken whatever their seq.
void restart_numbering(ChatLog& log);
// The player is in another room, or none: its lines, numbering and draft go;
// the mutes stay.
void clear_room(ChatLog& log);

// Whether the line is drawn: a muted player's words are not.
bool line_shown(const ChatLog& log, const ChatLine& line);
bool is_muted(const ChatLog& log, std::string_view nickname);

// The draft as it is sent: without the blanks at either end, 1..200 code
// points with no control characters; nothing when it cannot be sent.
std::optional<std::string> sendable_chat_text(std::string_view draft);

// The text of a room's line for an event kind, naming the player; empty for a
// kind that makes no such line.
std::string room_line_text(std::string_view kind, std::string_view nickname);

}  // namespace vantorel::app
