#pragma once

// The steps the per-frame update runs on the application state before it
// draws, each a small operation of its own so it can be tested without a
// window. Times are monotonic milliseconds, read once per frame.

#include <cstdint>

#include "app/lobby_app.h"

namespace vantorel::app {

inline constexpr std::uint64_t rooms_refresh_period_ms = 2 * 1000;
inline constexpr std::uint64_t update_check_period_ms = 1800 * 1000;
inline constexpr std::uint64_t repaint_delay_ms = 300;
inline constexpr std::uint64_t folder_check_period_ms = 1000;

// Applies every waiting API result, in order.
void drain_api_results(LobbyApp& app, std::uint64_t now);
// Applies a finished search of the install locations: the player's search
// takes and saves the folder or says none was found; the start-up's fills a
// game path still blank (saved when the start-up wrote the settings file).
void poll_folder_search(LobbyApp& app);
// Applies a finished folder dialog: the folder is taken and saved, or its
// failure shown; a runtime install that waited for it starts.
void poll_folder_pick(LobbyApp& app);
// Applies a finished runtime install, and on success releases a start
// ticket that waited for the runtime (the game start's step takes it).
void poll_runtime_install(LobbyApp& app);
// Applies a finished update install.
void poll_update_install(LobbyApp& app);
// While the runtime is missing, looks for its files again.
void recheck_runtime(LobbyApp& app);
// While the settings window is open, checks the game folder again once a
// second, so its line follows files that come and go.
void recheck_game_folder(LobbyApp& app, std::uint64_t now);
// While the player's room has a name beyond Latin-1, checks once a second
// whether the game folder has the Chinese font that draws it in the game.
void recheck_chinese_font(LobbyApp& app, std::uint64_t now);
// A room list every 2 seconds while none is pending.
void schedule_rooms_refresh(LobbyApp& app, std::uint64_t now);
// An update check right after start, then every 1800 seconds.
void schedule_update_check(LobbyApp& app, std::uint64_t now);

// Every step above, the maps' (app/map_catalogue.h), the game start's
// (app/game_start.h) and the room map's (app/map_fetch.h), in frame order.
void run_frame_steps(LobbyApp& app, std::uint64_t now);

}  // namespace vantorel::app
