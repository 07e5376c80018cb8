// Where the main window opens on screens of common sizes and display
// scales, with a taskbar along the bottom and a window frame as Windows
// draws them: within the work area, centred, at its logical size where that
// fits, never below its minimum unless even the minimum cannot fit.

#include <gtest/gtest.h>

#include <cmath>

#include "app/shell/window_fit.h"

namespace vantorel::app::shell {
namespace {

struct Screen {
    const char* what;
    ScreenArea work_area;
    float scale;
    FrameExtents frame;
    ScreenArea inner;  // what the window's inner area becomes
    int minimum_width;
    int minimum_height;
};

// The taskbar is 40 logical pixels high; the frame 8 on the sides and the
// bottom (its resize borders) and 31 at the top (with the title bar).
const Screen screens[] = {
    {"1366x768 at 100 %", {0, 0, 1366, 728}, 1.0f, {8, 31, 8, 8}, {93, 31, 1180, 689}, 900, 560},
    {"1920x1080 at 125 %", {0, 0, 1920, 1030}, 1.25f, {10, 39, 10, 10}, {222, 79, 1475, 900}, 1125, 700},
    {"1920x1080 at 150 %", {0, 0, 1920, 1020}, 1.5f, {12, 47, 12, 12}, {75, 47, 1770, 961}, 1350, 840},
    {"2560x1440 at 150 %", {0, 0, 2560, 1380}, 1.5f, {12, 47, 12, 12}, {395, 167, 1770, 1080}, 1350, 840},
    {"3840x2160 at 200 %", {0, 0, 3840, 2080}, 2.0f, {16, 62, 16, 16}, {740, 343, 2360, 1440}, 1800, 1120},
    // Even the minimum does not fit: the work area's room is the minimum.
    {"1280x720 at 150 %", {0, 0, 1280, 660}, 1.5f, {12, 47, 12, 12}, {12, 47, 1256, 601}, 1256, 601},
    // A second monitor right of the first, its taskbar on the left, no frame.
    {"1920x1080 right of another, at 100 %", {1980, 0, 1860, 1080}, 1.0f, {}, {2320, 180, 1180, 720}, 900, 560},
};

TEST(WindowFit, OpensWithinTheWorkAreaCentred) {
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.what);
        const WindowFit fit = fit_window(screen.work_area, screen.scale, screen.frame);
        EXPECT_EQ(fit.inner.x, screen.inner.x);
        EXPECT_EQ(fit.inner.y, screen.inner.y);
        EXPECT_EQ(fit.inner.width, screen.inner.width);
        EXPECT_EQ(fit.inner.height, screen.inner.height);
        EXPECT_EQ(fit.minimum_width, screen.minimum_width);
        EXPECT_EQ(fit.minimum_height, screen.minimum_height);
        // The window with its frame lies in the work area, and may be made its minimum.
        const ScreenArea& area = screen.work_area;
        EXPECT_GE(fit.inner.x - screen.frame.left, area.x);
        EXPECT_GE(fit.inner.y - screen.frame.top, area.y);
        EXPECT_LE(fit.inner.x + fit.inner.width + screen.frame.right, area.x + area.width);
        EXPECT_LE(fit.inner.y + fit.inner.height + screen.frame.bottom, area.y + area.height);
        EXPECT_GE(fit.inner.width, fit.minimum_width);
        EXPECT_GE(fit.inner.height, fit.minimum_height);
    }
}

// Where it fits, it is the logical size times the scale, as before.
TEST(WindowFit, AtItsLogicalSizeWhereThatFits) {
    for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f}) {
        const WindowFit fit = fit_window(ScreenArea{0, 0, 8000, 5000}, scale, FrameExtents{8, 31, 8, 8});
        EXPECT_EQ(fit.inner.width, std::lround(1180 * scale)) << scale;
        EXPECT_EQ(fit.inner.height, std::lround(720 * scale)) << scale;
        EXPECT_EQ(fit.minimum_width, std::lround(900 * scale)) << scale;
        EXPECT_EQ(fit.minimum_height, std::lround(560 * scale)) << scale;
    }
}

}  // namespace
}  // namespace vantorel::app::shell
