#pragma once

// The screens of the main window. Each draws from the application state and
// acts on it within the current frame; none keeps state of its own.

#include "app/lobby_app.h"
#include "app/room_view.h"
#include "app/ui/widgets.h"

namespace vantorel::app::ui {

void draw_main_window(LobbyApp& app, Ui& ui);

// The top bar in the width of the current window: one row, or more when
// its controls do not fit in one; top_bar_height gives the bar's height at
// a width (physical pixels).
void draw_top_bar(LobbyApp& app, Ui& ui);
float top_bar_height(const LobbyApp& app, Ui& ui, float width);
void draw_status_bar(Ui& ui, const std::string& status, const std::optional<std::string>& error);
// The room screens take the frame's RoomView for what they may offer.
void draw_room_list(LobbyApp& app, Ui& ui, const RoomView& view);
void draw_room_table(LobbyApp& app, Ui& ui, const RoomView& view);
void draw_room_details(LobbyApp& app, Ui& ui, const RoomView& view);
void draw_member_row(LobbyApp& app, Ui& ui, const RoomView& view, const protocol::Member& member);
// The buttons under the members, one under another, or side by side in_a_row.
void draw_room_actions(LobbyApp& app, Ui& ui, const RoomView& view, bool in_a_row = false);
// The host's hint while the runtime is missing or being installed, with the
// install button under it; on one_line the button alone, the hint its hover text.
void draw_runtime_hint(LobbyApp& app, Ui& ui, bool one_line);
// One line of the room's details: its caption, then the value wrapped within the panel.
void detail_row(Ui& ui, std::string_view caption, std::string_view value);
// The room's last game, once it ended with a result, while the room waits.
void draw_last_result(Ui& ui, const protocol::Room& room);
// The host's two ways to move a member out; gives whether one was clicked.
bool draw_kick_buttons(LobbyApp& app, Ui& ui, const protocol::Room& room, const protocol::Member& member);
// The waiting room of a version 2 room with slots or game settings, in the
// wider panel (details_width_of): the details, a row of slot values per
// member (the player's own with its controls), the game settings, the actions.
void draw_slot_room(LobbyApp& app, Ui& ui, const RoomView& view);
void draw_slot_table(LobbyApp& app, Ui& ui, const RoomView& view);
void draw_game_options(LobbyApp& app, Ui& ui, const RoomView& view);
// The room's computer players, a row each in the slot table (the host's
// with its controls and "移除"), and the host's "添加电脑" beside its heading.
void draw_computer_rows(LobbyApp& app, Ui& ui, const RoomView& view);
void draw_add_computer(LobbyApp& app, Ui& ui, const RoomView& view);
// The details panel's width in logical pixels: wider on a server whose
// rooms may have slots or game settings (draw_slot_room), whichever room is
// selected, so that the panel never moves under the player's pointer.
float details_width_of(const LobbyApp& app);
// On a server with relays: the room's relay (the host's picker) and the
// player's own figure to it, right after the room's heading, on its line
// while they fit there, in sight without scrolling; and every member's
// figure, with the members.
void draw_room_relay_line(LobbyApp& app, Ui& ui, const RoomView& view);
void draw_member_relay_tiers(Ui& ui, const RoomView& view);
// Under a rule: the host's auto start check box; for the others a line
// while it is on (version 2 rooms on a server with "auto_start").
inline constexpr std::string_view auto_start_caption = "满员且全部准备后自动开始";
inline constexpr std::string_view auto_start_on_text = "房主已开启：满员且全部准备后自动开始";
void draw_auto_start(LobbyApp& app, Ui& ui, const RoomView& view);
// In the player's room, while a name needs the Chinese font the game folder lacks.
inline constexpr std::string_view chinese_font_missing_text = "游戏目录中没有中文字体，游戏内可能无法显示中文昵称";
void draw_font_warning(Ui& ui, const RoomView& view);
// The room's map while its file is fetched or failed to come, with a retry.
void draw_room_map_line(LobbyApp& app, Ui& ui, const RoomView& view);
// How tall that is, with its spacing: none when it does not show.
float room_map_line_height(const LobbyApp& app, const Ui& ui, const RoomView& view);
// The update button and the version label, from the cursor, and their width.
void draw_update_banner(LobbyApp& app, Ui& ui);
float update_banner_width(const LobbyApp& app, Ui& ui);

void draw_create_room_window(LobbyApp& app, Ui& ui, const RoomView& view);
// The password of the room the player is joining (app.windows.room_password).
void draw_room_password_window(LobbyApp& app, Ui& ui, const RoomView& view);
void draw_settings_window(LobbyApp& app, Ui& ui);
// Whether to leave the room for the server typed.
void draw_server_change_window(LobbyApp& app, Ui& ui);
void draw_update_window(LobbyApp& app, Ui& ui);
void draw_launch_failure_window(LobbyApp& app, Ui& ui);

// One frame: the frame steps, then the whole window.
void run_frame(LobbyApp& app, Ui& ui);

}  // namespace vantorel::app::ui
