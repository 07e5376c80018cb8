#pragma once

// LobbyApp: everything the lobby client knows and shows. It lives on the
// interface thread; background work reaches it only through the channel
// ends and tasks it holds. Only the app's own functions change it: screens
// call them (see app/actions.h) and draw what they find here.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/api_messages.h"
#include "api/lobby_client.h"
#include "app/attention.h"
#include "app/chat_log.h"
#include "app/map_state.h"
#include "app/outside.h"
#include "app/relay_state.h"
#include "app/room_map.h"
#include "app/start_state.h"
#include "app/status_lines.h"
#include "common/background_task.h"
#include "common/channel.h"
#include "common/follow.h"
#include "common/result.h"
#include "platform/process.h"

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
    // The game launched last and whether its end was reported, beside the
    // settings: a restart neither launches it again nor forgets its end.
    std::string game_record;
    // The maps the servers gave, each file named by its id (launcher/map_files.h).
    std::string maps_folder;
};

// The API worker: its requests go in at one end and its results come out
// of the follow. The worker answers each request once, in order, so the
// oldest unanswered request is the one the next result answers.
struct ApiLink {
    Sender<api::ApiRequest> requests;
    Follow<api::ApiResult> results;
    std::deque<api::ApiRequest> unanswered;
};

// What a server said of the protocol it speaks (GET /api/server).
struct ServerVersion {
    enum class Known { asking, undecided, v1, v2 };
    Known known = Known::asking;
    // Its description while it speaks version 2.
    std::optional<protocol::ServerInfo> info;
    // It answered as a version 2 server before, in this run: a later
    // version 1 answer is said, never taken silently.
    bool spoke_v2 = false;
};

// One answer of the waiting room's long poll, for the room and server it
// was asked about.
struct RoomEventsAnswer {
    std::string server;
    std::string room_id;
    Result<protocol::EventsResponse> answer;
};

// The events poll, while the player is in a version 2 room, and the room it
// follows: stopped, a request under way is let run out and its answer
// thrown away.
struct RoomEventsFollow {
    Follow<RoomEventsAnswer> answers;
    std::string server;
    std::string room_id;
};

// The server, the player and the rooms.
struct Lobby {
    std::string server_address;
    std::string nickname;
    // The installation's player key (settings), from which each server's key is derived.
    std::string player_key;
    // The address whose version the client follows: the server address as
    // it was when last asked. A change of the address is a change of server.
    std::string described_address;
    std::map<std::string, ServerVersion> servers;
    // The server field's text while the player changes it: nothing is asked
    // of it until it is taken as the server address (take_server_field).
    std::optional<std::string> server_draft;
    std::vector<protocol::Room> rooms;
    std::optional<std::string> selected_room_id;
    // The room the player is in, the one copy of it: set by the answer to
    // this client's own create or join, refreshed by later answers and room
    // lists, cleared by its own leave or close answer or when the room list
    // no longer has it.
    std::optional<protocol::Room> current_room;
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
    // The room's password (v2, feature "password"), typed while
    // require_password is on.
    std::string password;
    // The catalogue map chosen (v2, feature "maps"); empty: none.
    std::string map_id;
};

// The password window of a join (v2, feature "password"): the room it is
// for, the password typed, and the server's refusal of the last one sent.
struct PasswordPrompt {
    std::string room_id;
    std::string room_name;
    std::string password;
    std::optional<std::string> error;
};

// The game folder, the runtime and the game start.
struct Launch {
    std::string game_path;
    // Whether game_path holds the game: checked when the path changes, once a
    // second while the settings window is open, and when an install is asked for.
    bool game_folder_valid = false;
    bool runtime_ready = false;
    // Where the start of the room's game stands (app/start_state.h).
    GameStartState start;
    // The launch failure window's text.
    std::optional<std::string> error;
    // When the open settings window last checked game_path (monotonic
    // milliseconds).
    std::optional<std::uint64_t> last_folder_check;
    // The player's room has a name beyond Latin-1 and the game folder no
    // Chinese font to draw it with (launcher/game_font.h), as last checked
    // (monotonic milliseconds), once a second while in such a room.
    bool chinese_font_missing = false;
    std::optional<std::uint64_t> last_font_check;
};

// The software update.
struct Update {
    std::optional<protocol::UpdateResponse> info;
    std::optional<std::string> error;
    bool check_pending = false;
    std::optional<std::uint64_t> last_check;  // monotonic milliseconds
    // The SHA-256 of the installer the install task runs, and of the one it
    // installed: an update installed in this run is not offered again.
    std::string installing_sha256;
    std::optional<std::string> installed_sha256;
    // The release's key that announcements must be signed with (hexadecimal),
    // from the build; empty in a build without one.
    std::string public_key;
};

// The floating windows that are open.
struct Windows {
    bool create_room = false;
    bool settings = false;
    bool update = false;
    // The host's map picker of its waiting room.
    bool room_map = false;
    // The question whether to leave the room for the server typed.
    bool server_change = false;
    // The password asked for before joining a room that has one.
    std::optional<PasswordPrompt> room_password;
};

// The one message a game watch gives: its game has ended, with the result
// its statistics file recorded, if it wrote one (app/game_record.h).
struct GameEnded {
    // Held flat (not optional): GCC 12 sees a nested optional's vector as
    // uninitialised when the channel moves it.
    bool recorded = false;
    protocol::GameResult result;
};

// What the folder dialog gave, and what was to follow it.
struct FolderPick {
    Result<std::string> folder;
    // The runtime install waits for the folder.
    bool then_install_runtime = false;
};

// What a game start gave: the running game or the text to show, and the
// map the line about it names (the ticket's game is the start state's).
struct GameStart {
    std::string map_name;
    Result<platform::ChildProcess> game;
};

// What a search of the usual install locations found. The player asked for
// it, or the start-up did (and wrote a fresh settings file the find belongs in).
struct FolderSearch {
    std::optional<std::string> found;
    bool asked = false;
    bool save_found = false;
};

// Background work: the API worker and the events poll, which follow
// along, and the one-shot tasks, each with its one outcome.
struct Tasks {
    ApiLink api;
    std::optional<RoomEventsFollow> room_events;
    BackgroundTask<Status> runtime_install;
    BackgroundTask<Status> update_install;
    BackgroundTask<FolderPick> folder_pick;
    BackgroundTask<GameEnded> game_watch;
    BackgroundTask<GameStart> game_start;
    BackgroundTask<FolderSearch> folder_search;
    // The maps of the server (app/map_catalogue.h) and of the room (app/map_fetch.h).
    BackgroundTask<CatalogueFetched> map_catalogue;
    BackgroundTask<PreviewFetched> map_preview;
    BackgroundTask<MapFetched> map_file;
    // One round of pings of the room's relays (app/relay_pings.h).
    BackgroundTask<RelaysPinged> relay_pings;
};

struct LobbyApp {
    AppPaths paths;
    // The one way out to the servers; the background work holds it too.
    std::shared_ptr<api::LobbyClient> client = std::make_shared<api::LobbyClient>();
    Lobby lobby;
    CreateForm create_form;
    Launch launch;
    Update update;
    Windows windows;
    StatusLines lines;
    Tasks tasks;
    // What the app asks of the world beyond it (app/outside.h).
    Outside outside;
    // The waiting room's chat, and the window's requests for a look.
    ChatLog chat;
    Attention attention;
    Maps maps;
    // The file of the room's map.
    RoomMap room_map;
    // The room's relays and the player's figures for them.
    RoomRelays relays;
};

}  // namespace vantorel::app
