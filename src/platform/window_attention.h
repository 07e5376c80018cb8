#pragma once

// Asking the player to look at the window when something happens while it is
// in the background.

namespace vantorel::platform {

// Flashes the window's taskbar button until the window comes to the front
// (Windows: FlashWindowEx). native_window is the system's handle of the
// window (an HWND). Gives false where the system has no such request of its
// own, or for a null handle: the caller asks through its window library.
bool flash_until_focused(void* native_window);

}  // namespace vantorel::platform
