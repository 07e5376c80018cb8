#pragma once

// Where an input method (Chinese pinyin and the like) shows what the player
// is composing and the candidates to choose from.

namespace vantorel::platform {

// Puts the input method's composition and candidate windows at the text
// cursor: x and y in the window's client pixels, the top left of the line
// being typed, line_height its height (the candidates go below the line).
// native_window is the system's handle of the window (an HWND on Windows).
// Gives whether the system took the position: false for a null handle, a
// window without an input context, or a system whose input methods place
// their windows themselves (X11 through GLFW).
bool place_input_method(void* native_window, int x, int y, int line_height);

}  // namespace vantorel::platform
