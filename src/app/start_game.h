#pragma once

// A game's start, off the interface thread: the folder checks, the spawn
// files (two copies of the built-in map, or a kept map read and checked by
// its hash, and spawn.ini), Syringe.exe and the launch log line run as a
// background task; the frame takes its outcome.

#include <string>

#include "protocol/wire_records.h"
#include "app/lobby_app.h"

namespace vantorel::app {

// Begins the start of the ticket's game for the room; launch_game decides
// whether it may.
void start_game(LobbyApp& app, const std::string& room_id, const protocol::StartPayload& ticket);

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
