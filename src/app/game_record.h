#pragma once

// The launched game's record (settings/game_record.h) as the app keeps it.

#include <cstdint>
#include <string>

#include "app/lobby_app.h"

namespace vantorel::app {

// At start: the recorded game is taken as launched, so its ticket is not
// launched again.
void load_game_record(LobbyApp& app);
// A game started for the room on the server; its end not reported yet.
void record_launched_game(LobbyApp& app, std::uint64_t game_id, const std::string& server, const std::string& room_id);
// The server took the report of the recorded game's end.
void record_game_end_reported(LobbyApp& app);
// Once the followed server's version is known: the end of a game launched
// before a restart, never reported, is reported now (the client that
// watched it is gone, so its end is taken as past).
void report_missed_game_end(LobbyApp& app);

}  // namespace vantorel::app
