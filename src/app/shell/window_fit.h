#pragma once

// Where the main window opens and how small it may be made, from the work
// area of its monitor (the screen less the taskbar and docks) and the
// monitor's display scale: plain values, so any screen can be tried.

namespace vantorel::app::shell {

// Logical pixels: the display scale multiplies them.
inline constexpr int window_width = 1180;
inline constexpr int window_height = 720;
inline constexpr int window_minimum_width = 900;
inline constexpr int window_minimum_height = 560;

// A rectangle of the screen, in the window system's pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the window's frame (title bar, borders) adds on each side of its
// inner area, in the same pixels.
struct FrameExtents {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct WindowFit {
    ScreenArea inner;  // the inner area: position and size
    int minimum_width = 0;
    int minimum_height = 0;
};

// The window at its logical size times the scale, centred in the work area
// with its frame, where that fits; else as large as the area allows, never
// below the minimum unless even the minimum cannot fit, when the area's own
// size becomes the minimum.
WindowFit fit_window(ScreenArea work_area, float scale, FrameExtents frame);

}  // namespace vantorel::app::shell
