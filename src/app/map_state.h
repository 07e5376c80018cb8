#pragma once

// What the client knows of the servers' maps (v2, feature "maps"): each
// server's catalogue, the previews fetched and decoded, and the downloads
// under way. Kept in LobbyApp; only app/map_catalogue.h changes it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/preview_image.h"
#include "common/background_task.h"
#include "common/result.h"
#include "protocol/lobby_v2.h"

namespace vantorel::app {

// One server's catalogue, by the address the client follows.
struct ServerMaps {
    std::optional<protocol::MapsResponse> catalogue;
    // Why the last fetch failed, while no catalogue came since.
    std::optional<std::string> error;
    std::uint64_t asked_at = 0;  // monotonic milliseconds
};

// What a catalogue fetch gave, for the server it asked.
struct CatalogueFetched {
    std::string server;
    Result<protocol::MapsResponse> catalogue;
};

// One map's preview, by map id (the same map is the same file on every
// server). The image is shared with the window's texture of it.
struct MapPreview {
    std::shared_ptr<const PreviewImage> image;
    std::optional<std::string> error;
    std::uint64_t wanted_at = 0;  // the last frame it was wanted in
};

struct PreviewFetched {
    std::string map_id;
    Result<PreviewImage> image;
};

struct Maps {
    std::map<std::string, ServerMaps> servers;
    // The server whose catalogue was asked for last: a change of server
    // asks the new one again.
    std::string followed;
    std::map<std::string, MapPreview> previews;
    // One preview at a time is fetched and decoded (app.tasks.map_preview);
    // its map id.
    std::string preview_fetching;
    // The map the host has chosen in the waiting room's picker, not sent yet.
    std::string room_choice;
};

}  // namespace vantorel::app
