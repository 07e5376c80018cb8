#pragma once

// Where this client's game start stands. Only the game start (app/game_start.h)
// moves it; the rest of the app reads it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vantorel::app {

// A ticket's game and the room it came from, on its server: the room hears
// of the game's end there.
struct TicketGame {
    std::uint64_t game_id = 0;
    std::string room_id;
    std::string server;
};

namespace start_state {

// No start under way and no game of this client's running.
struct Idle {};
// The start task runs for the ticket.
struct Starting {
    TicketGame game;
};
// The game runs, watched, until its end is reported.
struct Running {
    TicketGame game;
};
// The ticket's start was refused or failed: it is not tried again until the
// player retries or the runtime is installed.
struct Blocked {
    std::uint64_t game_id = 0;
};
// A game runs, and a ticket that arrived meanwhile waits for its end (said once).
struct Held {
    TicketGame running;
    std::uint64_t game_id = 0;
};

}  // namespace start_state

struct GameStartState {
    std::variant<start_state::Idle, start_state::Starting, start_state::Running, start_state::Blocked,
                 start_state::Held>
        step;
    // The last ticket whose game started here, or before a restart (the game
    // record): it is never started again.
    std::optional<std::uint64_t> started_game_id;
};

// The ticket held back, if the start is blocked.
inline std::optional<std::uint64_t> blocked_game_id(const GameStartState& state) {
    if (const auto* blocked = std::get_if<start_state::Blocked>(&state.step)) return blocked->game_id;
    return std::nullopt;
}

// The game that runs (a ticket held or not), if one does.
inline const TicketGame* running_game(const GameStartState& state) {
    if (const auto* running = std::get_if<start_state::Running>(&state.step)) return &running->game;
    if (const auto* held = std::get_if<start_state::Held>(&state.step)) return &held->running;
    return nullptr;
}

// The game whose start is on its way, if one is.
inline const TicketGame* starting_game(const GameStartState& state) {
    if (const auto* starting = std::get_if<start_state::Starting>(&state.step)) return &starting->game;
    return nullptr;
}

}  // namespace vantorel::app
