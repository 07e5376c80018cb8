#pragma once

// The waiting room's chat: the room's lines, newest at the bottom, and the
// line the player types. The waiting room places it; it draws app.chat.

#include <string>

#include "app/lobby_app.h"
#include "app/ui/widgets.h"

namespace vantorel::app::ui {

// The pane in a region of the given size (physical pixels; 0 fills the
// room left, as a child region does). The log follows the newest line
// unless the player scrolled up; Enter or "发送" sends the typed line.
void draw_chat_pane(LobbyApp& app, Ui& ui, ImVec2 size);

// The mute of one member, for the member's row: "屏蔽", or "取消屏蔽" while
// the member's lines are hidden.
void draw_mute_button(LobbyApp& app, Ui& ui, const std::string& nickname);

}  // namespace vantorel::app::ui
