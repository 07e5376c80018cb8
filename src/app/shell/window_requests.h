#pragma once

// What the lobby asks of its window beyond drawing: input methods placed at
// the text cursor, and a look asked for when the room needs the player.

#include "app/lobby_app.h"

struct GLFWwindow;

namespace vantorel::app::shell {

// After the toolkit's GLFW backend is set up (it gives the toolkit the
// window's system handle): the input method's composition and candidate
// windows go where the player types.
void follow_text_cursor_with_input_method();

// Before each frame: whether the window is in front, for the app's rule.
void report_window_focus(GLFWwindow* window, LobbyApp& app);
// After each frame: the look the app asked for, if any. Windows flashes the
// taskbar button until the window comes to the front (FlashWindowEx; GLFW's
// own request flashes once); X11 gets GLFW's request, which asks the window
// manager for _NET_WM_STATE_DEMANDS_ATTENTION.
void carry_out_attention_request(GLFWwindow* window, LobbyApp& app);

}  // namespace vantorel::app::shell
