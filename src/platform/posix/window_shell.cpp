#include "platform/input_method.h"
#include "platform/window_attention.h"

namespace vantorel::platform {

// GLFW's X11 window asks for attention itself (_NET_WM_STATE_DEMANDS_ATTENTION).
bool flash_until_focused(void*) { return false; }

// GLFW's X11 input context lets the input method place its own windows.
bool place_input_method(void*, int, int, int) { return false; }

}  // namespace vantorel::platform
