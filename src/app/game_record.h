#pragma once

// The launched game's record (settings/game_record.h) as the app keeps it.

#include <cstdint>
#include <optional>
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
// The game started for the room on the server has ended: the server hears
// it, with the result the game recorded when the server keeps results.
void report_game_end(LobbyApp& app, const std::string& server, const std::string& room_id, GameEnded ended);
// Once the followed server's version is known: the end of a game launched
// before a restart, never reported, is reported now (the client that
// watched it is gone, so its end is taken as past).
void report_missed_game_end(LobbyApp& app);

// The result of the game launched at launched_at (nanoseconds since 1970)
// from the statistics file in the game folder (as the player typed it): none
// when the folder holds no such file written since the launch, or one that
// is larger than 64 KiB, cut or lies. The game's end is reported all the
// same. Reads the file: for a background task.
std::optional<protocol::GameResult> finished_game_result(const std::string& game_path, std::uint64_t launched_at);
// The launch time finished_game_result is given for a game whose process
// has just started: now, less the coarseness of file times (2 s on FAT
// drives; a game writes its statistics minutes later).
std::uint64_t launch_time_now();

}  // namespace vantorel::app
