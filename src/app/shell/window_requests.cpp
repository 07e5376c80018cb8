#include "app/shell/window_requests.h"

#include <imgui.h>

#include <GLFW/glfw3.h>

#include "app/room_chat.h"
#include "platform/input_method.h"
#include "platform/window_attention.h"

namespace vantorel::app::shell {
namespace {

// The toolkit's GLFW backend puts the window's system handle (an HWND) in
// ImeWindowHandle on Windows, and nothing elsewhere.
void* system_handle() { return ImGui::GetIO().ImeWindowHandle; }

// Called by the toolkit when the text cursor of the active field moved: x, y
// the top left of the line being typed, in window pixels.
void place_input_method(int x, int y) {
    const float line_height = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFontSize() : 0.0f;
    (void)platform::place_input_method(system_handle(), x, y, static_cast<int>(line_height + 0.5f));
}

}  // namespace

void follow_text_cursor_with_input_method() { ImGui::GetIO().ImeSetInputScreenPosFn = place_input_method; }

void report_window_focus(GLFWwindow* window, LobbyApp& app) {
    set_window_focused(app, glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE);
}

void carry_out_attention_request(GLFWwindow* window, LobbyApp& app) {
    if (!take_attention_request(app)) return;
    if (!platform::flash_until_focused(system_handle())) glfwRequestWindowAttention(window);
}

}  // namespace vantorel::app::shell
