#pragma once

// The map file of the player's room: which map the room names, whether the
// client holds its file checked, and what the fetch under way is for. Kept in LobbyApp;
// only app/map_fetch.h changes it.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "api/http_transport.h"
#include "common/background_task.h"
#include "common/result.h"

namespace vantorel::app {

// What a fetch gave for the map it was started for: the file kept and
// checked, or why not.
struct MapFetched {
    std::string map_id;
    Status kept;
};

struct RoomMap {
    // The map the room names that the client must hold; empty for none (no
    // room, or the built-in map).
    std::string wanted;
    // The last map whose kept file was seen to hold its bytes.
    std::string verified;
    // Why the last fetch of the wanted map failed; a retry clears it.
    std::optional<std::string> error;
    // The map the task (app.tasks.map_file) fetches, and the flag that ends
    // it early.
    std::string fetching;
    std::shared_ptr<std::atomic<bool>> cancel;
    // The download's time-outs; tests shorten them.
    api::DownloadLimits limits;
};

}  // namespace vantorel::app
