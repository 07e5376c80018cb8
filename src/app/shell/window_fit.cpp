#include "app/shell/window_fit.h"

#include <algorithm>
#include <cmath>

namespace vantorel::app::shell {
namespace {

int scaled(int logical, float scale) { return static_cast<int>(std::lround(static_cast<float>(logical) * scale)); }

}  // namespace

WindowFit fit_window(ScreenArea work_area, float scale, FrameExtents frame) {
    if (!(scale > 0)) scale = 1.0f;
    // The room the inner area has inside the work area, with the frame around it.
    const int room_width = std::max(1, work_area.width - frame.left - frame.right);
    const int room_height = std::max(1, work_area.height - frame.top - frame.bottom);
    WindowFit fit;
    fit.minimum_width = std::min(scaled(window_minimum_width, scale), room_width);
    fit.minimum_height = std::min(scaled(window_minimum_height, scale), room_height);
    fit.inner.width = std::min(scaled(window_width, scale), room_width);
    fit.inner.height = std::min(scaled(window_height, scale), room_height);
    fit.inner.x = work_area.x + frame.left + (room_width - fit.inner.width) / 2;
    fit.inner.y = work_area.y + frame.top + (room_height - fit.inner.height) / 2;
    return fit;
}

}  // namespace vantorel::app::shell
