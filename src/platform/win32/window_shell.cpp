#include <windows.h>
#include <imm.h>

#include "platform/input_method.h"
#include "platform/window_attention.h"

namespace vantorel::platform {

bool flash_until_focused(void* native_window) {
    const auto window = static_cast<HWND>(native_window);
    if (window == nullptr || !IsWindow(window)) return false;
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = window;
    // The caption and the taskbar button, until the window comes to the front.
    flash.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
    flash.uCount = 0;
    flash.dwTimeout = 0;
    FlashWindowEx(&flash);  // gives the state before the call, not success
    return true;
}

bool place_input_method(void* native_window, int x, int y, int line_height) {
    const auto window = static_cast<HWND>(native_window);
    if (window == nullptr) return false;
    const HIMC context = ImmGetContext(window);
    if (context == nullptr) return false;
    COMPOSITIONFORM composition{};
    composition.dwStyle = CFS_FORCE_POSITION;
    composition.ptCurrentPos.x = x;
    composition.ptCurrentPos.y = y;
    // The candidates below the line, moved elsewhere only where they would
    // cover it (CFS_EXCLUDE with the line's rectangle).
    CANDIDATEFORM candidates{};
    candidates.dwIndex = 0;
    candidates.dwStyle = CFS_EXCLUDE;
    candidates.ptCurrentPos.x = x;
    candidates.ptCurrentPos.y = y + line_height;
    candidates.rcArea.left = x;
    candidates.rcArea.top = y;
    candidates.rcArea.right = x + 1;
    candidates.rcArea.bottom = y + line_height;
    const bool placed =
        ImmSetCompositionWindow(context, &composition) != FALSE && ImmSetCandidateWindow(context, &candidates) != FALSE;
    ImmReleaseContext(window, context);
    return placed;
}

}  // namespace vantorel::platform
