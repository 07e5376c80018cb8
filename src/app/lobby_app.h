#pragma once

// LobbyApp: everything the lobby client knows and shows. It lives on the
// interface thread; background work reaches it only through the channel
// ends and tasks it holds. Only the app's own functions change it: screens
// call them (see app/actions.h) and draw what they find here.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "api/api_messages.h"
#include "app/status_lines.h"
#include "common/background_task.h"
#include "common/channel.h"
#include "common/result.h"

namespace vantorel::app {

// Where the client keeps its files, decided once at start.
struct AppPaths {
    std::string settings_file;
    std::string launch_log;
    // The baked font atlas kept between runs, beside the settings.
    std::string font_cache;
    // What an update left of the previous executable (the installer moves a
    // running client aside, as Windows lets it be renamed but not replaced);
    // removed at start. Empty: nothing to look for.
    std::string update_leftover;
};

// The two ends of the API worker's channels. The worker answers each
// request once, in order, so the oldest unanswered request is the one the
// next result answers.
struct ApiLink {
    Sender<api::ApiRequest> requests;
    Receiver<api::ApiResult> results;
    std::deque<api::ApiRequest> unanswered;
};

// The server, the player and the rooms.
struct Lobby {
    std::string server_address;
    std::string nickname;
    std::vector<api::Room> rooms;
    std::optional<std::string> selected_room_id;
    // The room the player is in, the one copy of it: set by the answer to
    // this client's own create or join, refreshed by later answers and room
    // lists, cleared by its own leave or close answer or when the room list
    // no longer has it.
    std::optional<api::Room> current_room;
    bool rooms_request_pending = false;
    std::uint64_t last_rooms_refresh = 0;  // monotonic milliseconds
};

// The create-room window's fields.
struct CreateForm {
    std::string name = "新房间";
    std::string game = "红色警戒2";
    std::string mod_name = "共和国之辉";
    std::string mod_version = "1.0";
    std::string map_name = "随机地图";
    std::string region = "自动";
    std::uint64_t max_players = 4;
    bool require_password = false;
};

// The game folder, the runtime and the game start.
struct Launch {
    std::string game_path;
    // Whether game_path holds the game, checked when the path changes.
    bool game_folder_valid = false;
    bool runtime_ready = false;
    std::optional<std::uint64_t> launched_game_id;
    std::optional<std::uint64_t> blocked_game_id;
    // A ticket that arrived while this client's game ran, said once.
    std::optional<std::uint64_t> held_game_id;
    std::optional<std::string> running_game_room_id;
    std::optional<std::string> error;
};

// The software update.
struct Update {
    std::optional<api::UpdateResponse> info;
    std::optional<std::string> error;
    bool check_pending = false;
    std::optional<std::uint64_t> last_check;  // monotonic milliseconds
    // The release's key that announcements must be signed with (hexadecimal),
    // from the build; empty in a build without one.
    std::string public_key;
};

// The floating windows that are open.
struct Windows {
    bool create_room = false;
    bool settings = false;
    bool update = false;
};

// The one message a game watch gives: its game has ended.
struct GameEnded {};

// What the folder dialog gave, and what was to follow it.
struct FolderPick {
    Result<std::string> folder;
    // The runtime install waits for the folder.
    bool then_install_runtime = false;
};

// Background work, each with its one outcome.
struct Tasks {
    BackgroundTask<Status> runtime_install;
    BackgroundTask<Status> update_install;
    BackgroundTask<FolderPick> folder_pick;
    BackgroundTask<GameEnded> game_watch;
};

struct LobbyApp {
    AppPaths paths;
    ApiLink api;
    Lobby lobby;
    CreateForm create_form;
    Launch launch;
    Update update;
    Windows windows;
    StatusLines lines;
    Tasks tasks;
};

}  // namespace vantorel::app
