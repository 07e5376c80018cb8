#pragma once

// What the app holds of the maps, looked up: the followed server's
// catalogue, a map of it by id, a preview as far as it came. Read by the
// rules of a room (app/room_view.h) and the screens; kept up to date by
// app/map_catalogue.h.

#include <string>
#include <string_view>

#include "app/lobby_app.h"
#include "launcher/map_files.h"

namespace vantorel::app {

// The built-in map's id: the SHA-256 of its file, as the catalogue names it.
using launcher::builtin_map_id;

// The followed server speaks version 2 and lists "maps".
bool maps_enabled(const LobbyApp& app);
// What the app holds of the followed server's maps; null when nothing.
const ServerMaps* followed_maps(const LobbyApp& app);
// The followed server's catalogue and its last failure; null when none.
const protocol::MapsResponse* map_catalogue(const LobbyApp& app);
const std::string* map_catalogue_error(const LobbyApp& app);
// A map of the followed server's catalogue by its id; null when none.
const protocol::MapEntry* find_map(const LobbyApp& app, std::string_view map_id);
// A map's preview as far as it came; null when never asked for.
const MapPreview* map_preview(const LobbyApp& app, std::string_view map_id);

}  // namespace vantorel::app
