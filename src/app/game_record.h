#pragma once

// The launched game's record (settings/game_record.h) as the app keeps it.

#include <cstdint>
#include <string>

#include "app/lobby_app.h"

namespace vantorel::app {

// The game recorded last (0: none), which a restart takes as launched
// (app/game_start.h), so its ticket is not launched again.
std::uint64_t recorded_game_id(const LobbyApp& app);
// A game started for the room on the server; its end not reported yet.
void record_launched_game(LobbyApp& app, std::uint64_t game_id, const std::string& server, const std::string& room_id);
// The server took the report of the recorded game's end.
void record_game_end_reported(LobbyApp& app);
// The game started for the room on the server has ended: the server hears it.
void report_game_end(LobbyApp& app, const std::string& server, const std::string& room_id);
// Once the followed server's version is known: the end of a game launched
// before a restart, never reported, is reported now (the client that
// watched it is gone, so its end is taken as past).
void report_missed_game_end(LobbyApp& app);

}  // namespace vantorel::app
