#pragma once

// What the player asks for, carried out on the application state. Screens
// call these and nothing else that changes the state beyond their own
// fields (typed text, open windows); requests go to the API worker, waiting
// work to background tasks, so none of these blocks the interface thread.
// Each counts as the player's next action for the error line (app/status_lines.h).

#include <chrono>
#include <cstdint>
#include <string>

#include "app/lobby_app.h"

namespace vantorel::app {

// The lobby.
// The server field was left, or Enter pressed in it: the text typed becomes
// the server address (the same server, however written, changes nothing).
// While the player is in a room, the change waits for the player's answer
// to whether to leave it.
void take_server_field(LobbyApp& app);
// The player agreed to leave its room for the server typed (which the frame
// steps then follow), or kept the server: the field shows it again.
void confirm_server_change(LobbyApp& app);
void cancel_server_change(LobbyApp& app);
void refresh_rooms(LobbyApp& app, std::uint64_t now);
void select_room(LobbyApp& app, const std::string& room_id);
// A version 2 room with a password, on a server with the feature
// "password", opens the password window instead; the join follows from it.
void join_room(LobbyApp& app, const std::string& room_id);
// The password window: joins its room with the password typed (the window
// stays, and shows the server's refusal, until the join is let in), or
// closes without joining.
void join_with_password(LobbyApp& app);
void cancel_room_password(LobbyApp& app);
// The player stays in the room until the server's answer lets it go.
void leave_room(LobbyApp& app, const std::string& room_id);
void close_room(LobbyApp& app, const std::string& room_id);
// Flips the player's ready mark, keeping the player's team, side and colour.
void toggle_ready(LobbyApp& app, const std::string& room_id);
// The player's slot in a version 2 room with slots, as the player picks it.
struct SlotChoice {
    std::uint8_t side = 0;
    std::uint8_t color = 0;
    std::uint8_t team = 0;
    std::uint8_t start = 0;
    bool spectator = false;

    bool operator==(const SlotChoice&) const = default;
};
SlotChoice slot_of(const protocol::Member& member);
// Sends the ready request with the slot, the ready mark as it is: the
// server makes the player not ready when anything changed. The slot the
// player has already sends nothing.
void change_slot(LobbyApp& app, const std::string& room_id, const SlotChoice& slot);
// The host sets the game settings of its version 2 room; the server makes
// every other member not ready.
void set_game_options(LobbyApp& app, const std::string& room_id, const protocol::GameOptions& options);
// The host's computer players in its version 2 room (feature "computers"),
// by their places in the room's list: one added with the difficulty (a
// random country, colour and start, no team), one changed, or one removed.
// The whole list goes to the server, which makes every other member not ready.
void add_computer(LobbyApp& app, const std::string& room_id, std::uint8_t difficulty);
void change_computer(LobbyApp& app, const std::string& room_id, std::size_t index, const protocol::Computer& computer);
void remove_computer(LobbyApp& app, const std::string& room_id, std::size_t index);
// The host of a version 2 room on a server with relays pins a relay by its
// id, or "auto" for the server's choice at start; the room's own sends nothing.
void pick_room_relay(LobbyApp& app, const std::string& room_id, const std::string& relay);
// The host of a version 2 room on a server with "auto_start" lets the
// server start the room once it is full and every member ready, or not; the
// room's own setting sends nothing.
void set_auto_start(LobbyApp& app, const std::string& room_id, bool on);
// Starts the game; the host's own entry is made ready first when it is not.
void start_room(LobbyApp& app, const std::string& room_id);
// The host moves a member out of its version 2 room; with ban, the member
// may not join it again.
void kick_member(LobbyApp& app, const std::string& room_id, const std::string& target, bool ban);
// The create-room form, trimmed and with the player count clamped to 2..8;
// with a catalogue map chosen (v2, feature "maps"), that map, its name, and
// no more players than it has positions; with "需要密码" on a server with
// the feature "password", the password typed (1 to 32 characters).
void create_room(LobbyApp& app);

// The maps (v2, feature "maps").
// Opens the host's map picker on the room's map.
void open_room_map_picker(LobbyApp& app);
// The host sends the map chosen in the picker for its room, and the picker closes.
void choose_room_map(LobbyApp& app, const std::string& room_id);
// The player takes a free start position (1..8) of the room's map.
void pick_start_position(LobbyApp& app, const std::string& room_id, std::uint8_t start);

// How long closing the window waits for the server to let the player go.
inline constexpr std::chrono::milliseconds leave_on_close_limit{1000};
// The window is closing: the player leaves the room it is in, so that a
// player who quits does not hold a place in it. The request goes to the
// API worker like any other, and this waits at most `limit` for its answer;
// an unanswered request is left to end with the process.
void leave_room_on_close(LobbyApp& app, std::chrono::milliseconds limit = leave_on_close_limit);

// The waiting room's chat.
// Sends the line being typed (without its blanks at either end) and empties
// it; a line of no or more than 200 characters stays as typed, unsent.
void send_chat(LobbyApp& app);
// Hides or shows again a player's lines, until the client closes.
void set_muted(LobbyApp& app, const std::string& nickname, bool muted);

// The game folder and the settings file.
// Opens the settings window, checking the game folder again.
void open_settings(LobbyApp& app);
// Takes a folder as the game path and checks it and its runtime (no save).
void set_game_path(LobbyApp& app, std::string folder);
// Checks whether the game path holds the game: when it is typed, and from
// the frame steps while the settings window is open. (The runtime is looked
// for by the frame steps while it is missing.)
void check_game_folder(LobbyApp& app);
// Looks for the game in the usual install locations, in the background; the
// frame steps take and save what it finds.
void detect_game_folder(LobbyApp& app);
// Opens the folder dialog; its folder is taken and saved when it closes.
void request_game_folder(LobbyApp& app);
// Saves the game path and nickname as they are, checking the runtime first.
void save_settings(LobbyApp& app);
// The same save when it follows from something else (a folder chosen, an
// install ended): not a new action of the player's.
void store_settings(LobbyApp& app);
// Keeps the nickname in the settings file once the server took it (a
// create or join with it, a room restored under it), the file's game folder
// as it was; quietly, as a failure costs only the name at the next start.
void remember_nickname(LobbyApp& app, const std::string& nickname);

// Background installs.
// Installs the runtime into the game folder, asking for the folder first
// when it does not hold the game (checked now, not as last seen).
void start_runtime_install(LobbyApp& app);
// Installs the runtime into the game folder as it is (the install checks it).
void install_runtime_into_game_path(LobbyApp& app);
void start_update_install(LobbyApp& app);
// Sends CheckUpdate unless one is pending (the automatic and manual checks).
void request_update_check(LobbyApp& app, std::uint64_t now);

// The room's map: its failed download is tried again.
void retry_map_download(LobbyApp& app);

// The launch failure window.
void retry_launch(LobbyApp& app);
void return_to_room(LobbyApp& app);
void dismiss_launch_failure(LobbyApp& app);

}  // namespace vantorel::app
