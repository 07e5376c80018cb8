// The window's requests to the system on a real window: the input method's
// windows placed at the text cursor, and the taskbar flash.

#include <gtest/gtest.h>

#include <utility>

#include "platform/input_method.h"
#include "platform/window_attention.h"

#ifdef _WIN32
#include <windows.h>
#include <imm.h>
#endif

namespace vantorel::platform {
namespace {

TEST(WindowShell, NoWindowNoRequest) {
    EXPECT_FALSE(place_input_method(nullptr, 10, 20, 16));
    EXPECT_FALSE(flash_until_focused(nullptr));
}

#ifdef _WIN32

class RealWindow : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW type{};
        type.lpfnWndProc = DefWindowProcW;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"window shell test";
        RegisterClassW(&type);
        window_ = CreateWindowExW(0, type.lpszClassName, L"聊天", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                  type.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        ShowWindow(window_, SW_SHOWNORMAL);
    }
    void TearDown() override {
        if (window_ != nullptr) DestroyWindow(window_);
    }
    HWND window_ = nullptr;
};

TEST_F(RealWindow, InputMethodWindowsGoToTheCursor) {
    ASSERT_TRUE(place_input_method(window_, 120, 300, 18));
    const HIMC context = ImmGetContext(window_);
    ASSERT_NE(context, nullptr);
    COMPOSITIONFORM composition{};
    ASSERT_TRUE(ImmGetCompositionWindow(context, &composition));
    EXPECT_EQ(composition.dwStyle, static_cast<DWORD>(CFS_FORCE_POSITION));
    EXPECT_EQ(composition.ptCurrentPos.x, 120);
    EXPECT_EQ(composition.ptCurrentPos.y, 300);
    CANDIDATEFORM candidates{};
    ASSERT_TRUE(ImmGetCandidateWindow(context, 0, &candidates));
    EXPECT_EQ(candidates.dwStyle, static_cast<DWORD>(CFS_EXCLUDE));
    EXPECT_EQ(candidates.ptCurrentPos.x, 120);
    EXPECT_EQ(candidates.ptCurrentPos.y, 318);
    EXPECT_EQ(candidates.rcArea.top, 300);
    EXPECT_EQ(candidates.rcArea.bottom, 318);
    ImmReleaseContext(window_, context);

    // It follows the cursor on.
    ASSERT_TRUE(place_input_method(window_, 20, 40, 18));
    const HIMC again = ImmGetContext(window_);
    ASSERT_TRUE(ImmGetCandidateWindow(again, 0, &candidates));
    EXPECT_EQ(candidates.ptCurrentPos.x, 20);
    EXPECT_EQ(candidates.ptCurrentPos.y, 58);
    ImmReleaseContext(window_, again);
}

TEST_F(RealWindow, FlashIsAsked) {
    EXPECT_TRUE(flash_until_focused(window_));
    DestroyWindow(window_);
    // A window gone is no longer asked for.
    EXPECT_FALSE(flash_until_focused(std::exchange(window_, nullptr)));
}

#else

TEST(WindowShell, X11LeavesBothToGlfw) {
    int here = 0;
    EXPECT_FALSE(place_input_method(&here, 10, 20, 16));
    EXPECT_FALSE(flash_until_focused(&here));
}

#endif

}  // namespace
}  // namespace vantorel::platform
