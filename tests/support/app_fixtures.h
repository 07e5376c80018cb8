#pragma once

// Shared pieces of the application tests: a state whose requests the test
// catches and whose files live in a folder of the test's own (and the game
// folders of support/game_folders.h).

#include <optional>
#include <string>
#include <vector>

#include "app/lobby_app.h"
#include "support/game_folders.h"
#include "support/helpers.h"

namespace vantorel::test {

// An application state with no worker: the requests it sends are caught,
// its settings file and launch log lie in a folder of its own.
class CaughtApp {
public:
    CaughtApp() {
        auto [sender, receiver] = make_channel<api::ApiRequest>();
        app.tasks.api.requests = std::move(sender);
        requests_ = std::move(receiver);
        app.paths = app::AppPaths{files / "vantorel.settings.json", files / "vantorel-launch.log",
                                  files / "vantorel.fonts.cache", ""};
        app.paths.maps_folder = files / "maps";
        app.lobby.server_address = "lobby:9001";
        // A version 1 server, as every test server not told otherwise.
        app.lobby.described_address = app.lobby.server_address;
        app.lobby.servers[app.lobby.server_address].known = app::ServerVersion::Known::v1;
    }

    // Every request sent since the last call, in order.
    std::vector<api::ApiRequest> sent() {
        std::vector<api::ApiRequest> all;
        while (auto request = requests_.try_receive()) all.push_back(std::move(*request));
        return all;
    }
    std::optional<api::ApiRequest> next_request() { return requests_.try_receive(); }

    TempDir files;
    app::LobbyApp app;

private:
    Receiver<api::ApiRequest> requests_;
};

// The room of the game this client runs, if one runs.
inline std::optional<std::string> running_room(const app::LobbyApp& app) {
    const app::TicketGame* game = app::running_game(app.launch.start);
    return game != nullptr ? std::optional<std::string>(game->room_id) : std::nullopt;
}

// A game of this client's runs for the room, on the followed server.
inline void set_running_room(app::LobbyApp& app, const std::string& room_id) {
    app.launch.start.step = app::start_state::Running{{0, room_id, app.lobby.described_address}};
}

}  // namespace vantorel::test
