// The window shell: one native window with an OpenGL context, the toolkit on
// top, and the lobby's per-frame update until the window is closed.

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <GLFW/glfw3.h>

#include <cstdio>
#include <string>

#include "app/actions.h"
#include "app/lobby_app_setup.h"
#include "app/shell/frame_cache.h"
#include "app/shell/shell.h"
#include "app/ui/screens.h"
#include "app/frame_steps.h"
#include "platform/clock.h"

extern "C" const unsigned char vantorel_asset_window_icon_begin[];

namespace vantorel::app::shell {
namespace {

constexpr int initial_width = 1180;
constexpr int initial_height = 720;
constexpr int minimum_width = 900;
constexpr int minimum_height = 560;
constexpr int icon_size = 256;

// GLFW may report several errors for one failure; the first explains it.
std::string first_error;

void remember_error(int code, const char* description) {
    if (first_error.empty()) first_error = "code " + std::to_string(code) + ": " + (description ? description : "?");
}

int shell_failed(const char* kind) {
    std::fprintf(stderr, "Error: %s(%s)\n", kind, first_error.empty() ? "no further detail" : first_error.c_str());
    return 1;
}

// Uploads the atlas with the glyphs baked so far; the pixels are not kept.
void upload_fonts(vantorel::app::ui::Ui& ui, vantorel::app::ui::Glyphs& glyphs, bool replace) {
    ImGuiIO& io = ImGui::GetIO();
    if (replace) ImGui_ImplOpenGL3_DestroyFontsTexture();
    io.Fonts->Clear();
    ui.fonts = glyphs.add_fonts(*io.Fonts);
    io.Fonts->Build();
    if (replace) {
        ImGui_ImplOpenGL3_CreateFontsTexture();
    } else {
        ImGui_ImplOpenGL3_CreateDeviceObjects();
    }
    io.Fonts->ClearTexData();
}

}  // namespace

int run_shell(int frame_limit) {
    glfwSetErrorCallback(remember_error);
    if (!glfwInit()) return shell_failed("InitFailed");
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(initial_width, initial_height, "Vantorel", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return shell_failed("WindowCreationFailed");
    }
    glfwSetWindowSizeLimits(window, minimum_width, minimum_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    GLFWimage icon{icon_size, icon_size, const_cast<unsigned char*>(vantorel_asset_window_icon_begin)};
    glfwSetWindowIcon(window, 1, &icon);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // nothing of the window is remembered between runs
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");

    vantorel::app::ui::Glyphs glyphs;
    vantorel::app::ui::Ui ui;
    ui.glyphs = &glyphs;
    upload_fonts(ui, glyphs, false);
    vantorel::app::ui::apply_style();

    {
        vantorel::app::LobbyApp app = vantorel::app::create_lobby_app();
        FrameCache presented;
        int presented_frames = 0;
        while (!glfwWindowShouldClose(window) && (frame_limit == 0 || presented_frames < frame_limit)) {
            // Characters met in the last frame are baked between frames, never inside one.
            if (glyphs.rebuild_needed()) upload_fonts(ui, glyphs, true);
            ui.now = vantorel::platform::monotonic_milliseconds();
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            ImGui::PushFont(ui.fonts.body);
            vantorel::app::ui::update(app, ui);
            ImGui::PopFont();
            ImGui::Render();

            // An idle lobby redraws the same picture every 300 ms: present only what changed.
            if (presented.changed(ImGui::GetDrawData()) || glyphs.rebuild_needed()) {
                int width = 0;
                int height = 0;
                glfwGetFramebufferSize(window, &width, &height);
                glViewport(0, 0, width, height);
                glClearColor(0.09f, 0.1f, 0.12f, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                glfwSwapBuffers(window);
                ++presented_frames;
            }
            // Nothing wakes this thread but input and this time-out: results
            // of background work are picked up at the latest 300 ms later.
            glfwWaitEventsTimeout(glyphs.rebuild_needed() ? 0.0 : vantorel::app::repaint_delay_ms / 1000.0);
        }
        vantorel::app::leave_room_on_close(app);
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace vantorel::app::shell
