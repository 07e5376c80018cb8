#pragma once

// What the app asks of the world beyond it, in one table that the app is
// given: the servers (through the client), the game's start, the folder
// dialog, PowerShell and the clock. create_lobby_app fills it once with the real calls
// (lobby_outside); a test replaces it, whole or in part, with stand-ins.
// Nothing else of the app reaches out: the waits of these calls run on
// background tasks (app.tasks), never on the interface thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/lobby_client.h"
#include "api/relay_ping.h"
#include "common/result.h"
#include "launcher/folder_picker.h"
#include "launcher/game_launch.h"
#include "platform/clock.h"
#include "platform/powershell_task.h"
#include "platform/process.h"
#include "protocol/lobby_v2.h"

namespace vantorel::app {

struct Outside {
    // The key for a server (normalised address), or empty when the player
    // key is not one. Empty: no key, every request goes as version 1.
    std::function<std::string(const std::string& player_key, const std::string& normalized_address)> server_key;
    // The waiting room's long poll and the maps' downloads (version 2), each
    // on a background task of its own. Empty: none is made.
    std::function<Result<protocol::EventsResponse>(const std::string& server, const std::string& server_key,
                                                   const std::string& room_id, std::uint64_t after, std::uint64_t wait)>
        fetch_events;
    std::function<Result<protocol::MapsResponse>(const std::string& server, const std::string& server_key)> fetch_maps;
    std::function<Result<std::string>(const std::string& server, const std::string& server_key,
                                      const std::string& map_id, std::size_t max_bytes)>
        fetch_map_preview;
    // One round of pings of the relays (api/relay_ping.h), on its task; a
    // figure for each endpoint in order. Empty: no relay is pinged.
    std::function<Result<std::vector<api::RelayFigure>>(const std::vector<platform::Ipv4Endpoint>& relays)> ping_relays;
    // What the start task runs for a ticket (game path, ticket, trimmed
    // nickname, maps folder): checks, spawn files, Syringe.exe.
    std::function<Result<platform::ChildProcess>(const std::string& game_path, const protocol::StartPayload& ticket,
                                                 const std::string& local_name, const std::string& maps_folder)>
        run_game = launcher::run_game;
    // The folder dialog, on its task, given run_powershell.
    std::function<Result<std::string>(const platform::ScriptRunner& run_powershell)> pick_folder =
        launcher::pick_game_folder;
    // What starts every PowerShell of the app: the folder dialog's and the
    // runtime and update installers' scripts, on their tasks.
    platform::ScriptRunner run_powershell = platform::run_system_powershell;
    // The monotonic clock in milliseconds, read once a frame (ui::Ui::now).
    std::function<std::uint64_t()> now_ms = platform::monotonic_milliseconds;
};

// The real table: the client's calls, the key derivation, the launcher's
// start and dialog. Each call holds the client, so a download still under
// way when the window closes keeps it alive until it ends.
Outside lobby_outside(const std::shared_ptr<api::LobbyClient>& client);

}  // namespace vantorel::app
