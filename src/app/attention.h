#pragma once

// When the window asks the player to look at it: the rule, apart from the
// events that feed it and the window that shows it.

#include <cstdint>
#include <optional>

namespace vantorel::app {

// What happened in the player's room that may be worth a look.
enum class RoomHappening : std::uint8_t {
    chat_from_other,  // a line from another player
    chat_from_self,   // the player's own line coming back
    joined,           // someone came into the room
    all_ready,        // every player besides the host is ready
    starting,         // the game starts
    other,            // anything else: leaves, kicks, changes
};

struct AttentionContext {
    bool window_focused = false;
    // The player's own game runs: nothing may pull the player out of it.
    bool own_game_running = false;
    bool host = false;  // the player hosts the room
};

// Whether the window asks for attention: a line from another player, a join
// or everyone ready when the player hosts, the start for everyone; never
// while the window is in front (the player sees it already) nor while the
// player's own game runs.
bool wants_attention(RoomHappening happening, const AttentionContext& context);

// What the app keeps for the window: whether it is in front, as the window
// said last, and a request the window has not taken yet.
struct Attention {
    bool window_focused = true;
    bool requested = false;
    // Whether every player was ready at the last change, so that "all ready"
    // asks once each time it becomes true.
    bool all_ready = false;
};

}  // namespace vantorel::app
