#pragma once

// The maps of a version 2 server with the feature "maps": its catalogue,
// fetched on a background task when the client starts following the server
// (and again after a failure, while a picker shows), and the previews of the
// maps the screens show, fetched and decoded one at a time on a background
// task. The built-in map's preview is linked into the client: a room on it
// shows its preview without a download.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/lobby_app.h"
#include "app/map_lookup.h"

namespace vantorel::app {

// A failed catalogue is asked for again after this long, while wanted.
inline constexpr std::uint64_t catalogue_retry_ms = 10 * 1000;
// Previews kept decoded beyond those in view.
inline constexpr std::size_t kept_previews = 16;

inline constexpr std::string_view catalogue_loading_text = "正在读取地图列表...";
inline constexpr std::string_view catalogue_empty_text = "服务器没有可选的地图";
inline constexpr std::string_view preview_loading_text = "正在加载地图预览...";

// Its preview's PNG, made from the map by the build.
std::string_view builtin_map_preview_png();

// Frame step: takes finished downloads, asks for the catalogue of a server
// followed anew (or again after a failure, while a picker shows it), keeps a
// create form's choice inside the catalogue, and fetches the preview of each
// map in view: the create form's choice, the host's choice in the waiting
// room's picker, and the map of the room the panel shows.
void follow_maps(LobbyApp& app, std::uint64_t now);

}  // namespace vantorel::app
