#pragma once

// The waiting room's long poll (version 2): while the player is in a
// version 2 room of a server that lists "events", one events request at a
// time runs on a follow of its own in app.tasks (never the API worker, which
// stays free for clicks), each asking for what came after the last answer.
// The frame steps take its answers.
//
// Ending it never waits: a held request cannot be cut short from here (its
// socket belongs to the client), so the follow is stopped and the request
// under way runs out on its own (at most its wait + 10 s) with its answer
// thrown away. Leaving the room or the
// server also makes the server answer that held request at once.

#include <cstdint>

#include "app/lobby_app.h"

namespace vantorel::app {

// How long one events request waits on the server, and the pause after a
// failed one, doubling up to the longest.
inline constexpr std::uint64_t events_wait_seconds = 20;
inline constexpr std::uint64_t events_retry_first_ms = 1000;
inline constexpr std::uint64_t events_retry_longest_ms = 8000;

// Ends the long poll, if one runs, without waiting for it.
void stop_room_events(LobbyApp& app);

// Frame step: starts the long poll when the player is in a version 2 room
// (and ends it when not, or when the room changes), and applies its answers:
// each replaces the room's snapshot; a starting room that lists the player
// launches its ticket; a 403 or 404 ends the player's room.
void follow_room_events(LobbyApp& app);

}  // namespace vantorel::app
