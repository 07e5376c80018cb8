#pragma once

// Shared pieces of the application tests: a state whose requests the test
// catches and whose files live in a folder of the test's own, and game
// folders made from the file lists the client checks.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "app/lobby_app.h"
#include "launcher/game_folder.h"
#include "platform/files.h"
#include "support/helpers.h"

namespace vantorel::test {

// Writes an empty file of each name into the folder (created if needed).
template <typename Names>
bool put_files(const std::string& folder, const Names& names) {
    if (!platform::create_directories(folder)) return false;
    for (const std::string_view name : names) {
        if (!platform::write_file(platform::join_path(folder, std::string(name)), "")) return false;
    }
    return true;
}

inline bool put_files(const std::string& folder, std::initializer_list<std::string_view> names) {
    return put_files<std::initializer_list<std::string_view>>(folder, names);
}

// A folder that holds the game; with the runtime's files too when asked.
inline bool make_game_folder(const std::string& folder, bool with_runtime = false) {
    if (!put_files(folder, launcher::GAME_FILES)) return false;
    return !with_runtime || put_files(folder, launcher::RUNTIME_FILES);
}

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

}  // namespace vantorel::test
