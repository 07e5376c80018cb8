#pragma once

// What the room screens may offer, by the lobby's rules, decided once a
// frame from the application state. Its pointers are into the state and
// hold for the frame in which it was made.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/lobby_app.h"
#include "protocol/lobby_values.h"

namespace vantorel::app {

struct RoomView {
    // The room the details panel shows: the current room when it is the
    // selected one, else the selected room's entry in the list; null when
    // none is selected or the list no longer has it.
    const protocol::Room* shown = nullptr;
    // The shown room is the room the player is in.
    bool in_room = false;
    // The player's entry in the shown room, when the player is in it.
    const protocol::Member* own = nullptr;
    bool host = false;
    // The player holds the checked file of the room's map, or the room needs
    // none (app/map_fetch.h).
    bool holds_map = true;
    // "准备" may be pressed: the player is a member and holds the map;
    // "取消准备" always may.
    bool can_ready = false;
    // Every other member ready, two at least, the runtime ready and not
    // being installed, the map held, the player's first figures for the
    // room's relays measured and reported (when the server has relays and a
    // round of them is on its way), and the room not starting or playing
    // already (nor a start of it on its way). (The host's own entry starts
    // ready when it is not.)
    bool can_start = false;
    // What the host's start waits for, said under the button; empty when
    // it may start (or the player is not the host).
    std::string start_waits_for;
    // The room the player is in, whichever room is shown; empty for none.
    std::string current_room_id;
    // The room's host is the player: the room may be closed.
    bool may_close = false;
    // The player hosts the shown version 2 room on a server that lists
    // "identity": it may move other members out.
    bool may_kick = false;
    // A create, join, or leave or close, waits for its answer.
    bool creating = false;
    bool joining = false;
    bool leaving = false;

    // The shown room is a version 2 room on a server that lists "slots":
    // each member's country, colour, team, start and spectating show, and
    // the player sets its own. The host of such a room counts as ready.
    bool slots = false;
    // The same with "options": the room's game settings show, the host sets them.
    bool options = false;
    // The player may change its own slot now: it is in the room and not
    // ready (the host's ready mark holds nothing back), the room is not
    // starting, and no earlier change waits for its answer.
    bool may_change_slot = false;
    // The host may change the game settings now, on the same terms.
    bool may_change_options = false;
    // The same with "computers": the room's computer players show, and the
    // host adds, changes and removes them, on the terms of the settings.
    bool computers = false;
    bool may_change_computers = false;
    // A computer may be added now: a seat is left for it among the room's
    // players and on the map.
    bool may_add_computer = false;
    // The shown room is a version 2 room on a server that lists "relays":
    // each member's figure to the room's relay shows, and the room's relay.
    bool relays = false;
    // The host may pick the room's relay now: the room waits, and no
    // earlier pick waits for its answer.
    bool may_pick_relay = false;
    // The shown room is a version 2 room on a server that lists
    // "auto_start": the host sets it, the others read it while it is on.
    bool auto_start = false;
    // The host may turn it on or off now: the room waits, and no earlier
    // change or start waits for its answer.
    bool may_set_auto_start = false;
    // The player's room has a name beyond Latin-1, and the game folder has
    // no Chinese font to draw it with (launcher/game_font.h).
    bool names_may_not_show = false;
    // The start positions the player may pick from, 1..start_positions: the
    // map's when known, else every position the protocol has.
    std::uint8_t start_positions = 8;

    // Not the player's own room, nor one whose game has begun, and a place free.
    bool can_join(const protocol::Room& room) const {
        return !joining && room.players < room.max_players && room.state != protocol::room_state_starting &&
               room.id != current_room_id;
    }
    // Whether the member counts as ready: marked so, or the host of a room with slots.
    bool counts_ready(const protocol::Member& member) const { return member.ready || (slots && member.host); }
    // Another member of the shown room or one of its computers holds the
    // colour (random is never held), or, playing, the start position (random
    // never; spectators hold none): another than the player's own entry, or
    // than the computer at that place in the room's list.
    bool color_taken(std::uint8_t color, std::optional<std::size_t> computer = std::nullopt) const;
    bool start_taken(std::uint8_t start, std::optional<std::size_t> computer = std::nullopt) const;
};

RoomView room_view(const LobbyApp& app);

// Feature "results": the waiting room's line about the room's last game,
// "上一局：<name>、<name>获胜，用时 12 分钟" (the minutes rounded; "用时不到 1 分钟"
// below a minute), "结果有争议" or "没有玩家获胜" in place of the winners.
std::string last_result_line(const protocol::LastResult& result);

}  // namespace vantorel::app
