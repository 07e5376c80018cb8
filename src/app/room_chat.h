#pragma once

// What the app does with each event of the player's room beyond its state:
// the chat's lines and the window's requests for a look.

#include "app/lobby_app.h"
#include "protocol/lobby_v2.h"

namespace vantorel::app {

// One event of the player's room, in order, after the room's state that came
// with it was taken (the host and who is ready are read from it): adds its
// chat line and notes a request for attention when the rule asks for one.
void note_room_event(LobbyApp& app, const protocol::Event& event);

// What the player reads when the host's change of the game's settings or
// map took its ready away.
inline constexpr const char* ready_again_text = "房主更改了游戏设置，请重新准备";
// The player's room was replaced by a newer copy of it (already taken as the
// current room): a ready lost to the host's change is said, in the room's
// chat when it has one and on the status line.
void note_room_change(LobbyApp& app, const protocol::Room& before);

// Whether the player's room has a chat: a version 2 room on a server that
// lists the feature.
bool chat_enabled(const LobbyApp& app);

// Frame step: the lines the player said go to the server, each once and in
// order, while the room has a chat; without one they are dropped.
void send_chat_lines(LobbyApp& app);

// The window's side, once a frame: whether it is in front, and the request
// it is to carry out (taken once).
void set_window_focused(LobbyApp& app, bool focused);
bool take_attention_request(LobbyApp& app);

}  // namespace vantorel::app
