#pragma once

// A game's start, one verb a level: the app begins a start for its room's
// ticket and polls it; the launcher runs the game. The start runs off the
// interface thread: the folder checks, the spawn files (two copies of the
// built-in map, or a kept map read and checked by its hash, and spawn.ini),
// Syringe.exe and the launch log line run as a background task
// (app.tasks.game_start); the frame takes its outcome.

#include <string>

#include "app/lobby_app.h"
#include "protocol/wire_records.h"

namespace vantorel::app {

// Acts on the room's start ticket, if it has one not acted on before: the
// game's start is begun in the background, or the missing runtime is shown.
// Each ticket is acted on once, unless the player retries; no ticket is
// acted on while a start is under way or a game runs.
void begin_game_start(LobbyApp& app, const protocol::Room& room);

// The ticket's game cannot be started: the launch failure window shows
// `shown`, the ticket is held back until the player retries, and, while the
// player is still in the room, its server hears at once, with `failure`,
// that this member's game will not run, so that the room does not wait for
// its end. The game is recorded as this client's, so that a restart neither
// starts it by itself nor forgets to report it.
void hold_back_failed_start(LobbyApp& app, const std::string& room_id, std::uint64_t game_id, std::string shown,
                            const std::string& failure);

// Frame step: applies a finished start. A started game is watched and its
// room recorded for the report of its end; a failure is shown in the launch
// failure window and holds the ticket back until the player retries.
void poll_game_start(LobbyApp& app);

}  // namespace vantorel::app
