#pragma once

// Room passwords (v2, feature "password"): which rooms ask for one, what a
// password may be, and what the join's answers do to the password window.

#include <string>
#include <string_view>

#include "api/api_messages.h"
#include "app/lobby_app.h"

namespace vantorel::app {

// What the player is told of a password the server would refuse.
inline constexpr std::string_view room_password_rule = "房间密码须为 1 到 32 个字符";

// The followed server speaks version 2 and lists "password".
bool passwords_enabled(const LobbyApp& app);
// A join of this room needs the password window first: a version 2 room
// with a password, on such a server, that the player is not in. A version
// 1 room's require_password is its host's word alone: nothing to type.
bool asks_password(const LobbyApp& app, const protocol::Room& room);
// 1 to 32 code points; the server checks the rest.
bool is_room_password(std::string_view text);

// The answers: a join let in closes its password window; a refused one
// shows the server's text in it.
void password_join_answered(LobbyApp& app, const api::request::JoinRoom& join);
void password_join_refused(LobbyApp& app, const api::request::JoinRoom& join, const std::string& message);
// A room list without the window's room (closed, or another server's list):
// the window closes.
void close_password_of_unlisted_room(LobbyApp& app);

}  // namespace vantorel::app
