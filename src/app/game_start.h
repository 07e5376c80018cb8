#pragma once

// A game's start, one verb a level: the app begins a start for its room's
// ticket and polls it; the launcher runs the game. This file alone moves the
// start's state (app/start_state.h): the appliers of the server's answers
// and events only change the current room, and the frame step below reads
// it each frame. The start runs off the interface thread: the folder checks,
// the spawn files (two copies of the built-in map, or a kept map read and
// checked by its hash, and spawn.ini), Syringe.exe and the launch log line
// run as a background task (app.tasks.game_start); the frame takes its outcome.

#include "app/lobby_app.h"

namespace vantorel::app {

// Frame step: when the player's room is starting, lists the player and
// carries a ticket not acted on before, the game's start is begun in the
// background, or what it misses is shown (and the room's server hears that
// this member's game will not run). Each ticket is acted on once, unless
// the player retries; none while a start is under way; while a game runs,
// another ticket waits for its end, said once.
void begin_game_start(LobbyApp& app);

// Frame step: applies a finished start. A started game is watched and its
// room recorded for the report of its end; a failure is shown in the launch
// failure window and holds the ticket back until the player retries.
void poll_game_start(LobbyApp& app);

// Frame step: picks up the end of the watched game and reports it for the
// room recorded at its start, once.
void poll_game_watch(LobbyApp& app);

// The ticket held back may be tried again (the player retries, or the
// runtime was installed): the next begin_game_start acts on it.
void release_held_back_start(LobbyApp& app);

// At start: the recorded game counts as started, so its ticket is not
// started again.
void load_game_record(LobbyApp& app);

}  // namespace vantorel::app
