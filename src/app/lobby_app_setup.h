#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/lobby_app.h"
#include "settings/game_record.h"
#include "settings/settings_store.h"

namespace vantorel::app {

inline constexpr const char* font_cache_file_name = "vantorel.fonts.cache";

// The installer's name for a running executable it moved aside: the
// executable's own name with this after it (packaging/windows/installer.nsi).
inline constexpr std::string_view update_leftover_suffix = ".old";

// The settings file, the launch log and the font cache beside the executable,
// and the executable's update leftover.
AppPaths default_app_paths();

// Removes the leftover of an update if there is one and it is not in use.
void remove_update_leftover(const std::string& leftover);

// Starts the API worker on the app's client, its request and result ends
// in app.tasks.api.
void start_api_worker(LobbyApp& app);

// Builds the application state: settings, the API worker thread and its
// channels, the first room-list request, the nickname, the runtime flag.
// When no game folder is stored, the usual install locations are searched
// in the background and the frame steps take what is found. Never fails.
// The worker ends by itself once the state (and with it the request
// channel) is gone.
LobbyApp create_lobby_app(AppPaths paths, std::uint64_t now);
LobbyApp create_lobby_app();

}  // namespace vantorel::app
