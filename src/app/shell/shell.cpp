// The window shell: one native window with an OpenGL context, the toolkit on
// top, and the lobby's per-frame update until the window is closed.

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/actions.h"
#include "app/frame_steps.h"
#include "app/lobby_app_setup.h"
#include "app/shell/frame_cache.h"
#include "app/shell/gl_textures.h"
#include "app/shell/shell.h"
#include "app/shell/window_fit.h"
#include "app/shell/window_requests.h"
#include "app/ui/screens.h"
#include "platform/clock.h"
#include "settings/settings_store.h"

extern "C" const unsigned char vantorel_asset_window_icon_begin[];

namespace vantorel::app::shell {
namespace {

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

// What the window system told about the window since the last frame.
struct WindowNews {
    bool picture_lost = false;  // covered and shown again, restored or resized
    float scale = 1.0f;         // the content scale of the monitor it is on
};

WindowNews& news_of(GLFWwindow* window) { return *static_cast<WindowNews*>(glfwGetWindowUserPointer(window)); }

void watch_window(GLFWwindow* window, WindowNews& news) {
    glfwSetWindowUserPointer(window, &news);
    float scale_y = 1.0f;
    glfwGetWindowContentScale(window, &news.scale, &scale_y);
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* changed) { news_of(changed).picture_lost = true; });
    glfwSetWindowContentScaleCallback(window,
                                      [](GLFWwindow* changed, float scale, float) { news_of(changed).scale = scale; });
}

// The fonts and the style at one display scale, and the atlas in use.
class Looks {
public:
    Looks(ui::Ui& ui, ui::Glyphs& glyphs) : ui_(ui) { ui_.glyphs = &glyphs; }

    // At start, with the context made on the start-up atlas.
    void install_first(ui::BakedAtlas baked) {
        ui_.scale = baked.scale;
        ui::apply_style(baked.scale);
        atlas_ = std::move(baked.atlas);
        ui_.fonts = baked.fonts;
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        ImGui::GetIO().Fonts->ClearTexData();  // uploaded; the pixels are not kept
    }
    // Between frames: a finished atlas takes the place of the one in use.
    void install(ui::BakedAtlas baked) {
        if (baked.scale != ui_.scale) {
            ui_.scale = baked.scale;
            ui::apply_style(baked.scale);
        }
        ImGuiIO& io = ImGui::GetIO();
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        io.Fonts = baked.atlas.get();
        ui_.fonts = baked.fonts;
        ImGui_ImplOpenGL3_CreateFontsTexture();
        io.Fonts->ClearTexData();
        atlas_ = std::move(baked.atlas);  // the one before goes
    }

private:
    ui::Ui& ui_;
    std::unique_ptr<ImFontAtlas> atlas_;
};

// The work area of the primary monitor (the screen less its taskbar) and
// the frame the window system draws around this window.
struct Surroundings {
    ScreenArea work_area;
    FrameExtents frame;
};

Surroundings surroundings_of(GLFWwindow* window) {
    Surroundings found;
    ScreenArea& area = found.work_area;
    glfwGetMonitorWorkarea(glfwGetPrimaryMonitor(), &area.x, &area.y, &area.width, &area.height);
    FrameExtents& frame = found.frame;
    glfwGetWindowFrameSize(window, &frame.left, &frame.top, &frame.right, &frame.bottom);
    return found;
}

void limit_size(GLFWwindow* window, const Surroundings& around, float scale) {
    const WindowFit fit = fit_window(around.work_area, scale, around.frame);
    glfwSetWindowSizeLimits(window, fit.minimum_width, fit.minimum_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
}

// Before the window is shown: its size and place in the work area. The
// system may have cut the size it was made at already (Windows keeps a new
// window within the screen and its frame, whatever lies under the taskbar).
void place_window(GLFWwindow* window, const Surroundings& around, float scale) {
    const WindowFit fit = fit_window(around.work_area, scale, around.frame);
    glfwSetWindowSizeLimits(window, fit.minimum_width, fit.minimum_height, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwSetWindowSize(window, fit.inner.width, fit.inner.height);
    glfwSetWindowPos(window, fit.inner.x, fit.inner.y);
}

}  // namespace

int run_shell(int frame_limit, ShellFigures* figures) {
    const auto started = std::chrono::steady_clock::now();
    glfwSetErrorCallback(remember_error);
    if (!glfwInit()) return shell_failed("InitFailed");

    // While the window and its OpenGL context are made (the longest step of
    // the start), two threads build the application state (settings, game
    // folder, API worker) and the fonts at the primary monitor's scale (read
    // from the cache file, or rasterised). The toolkit's context is made
    // only after both are done: the atlas is the toolkit's only part that
    // works without one.
    const AppPaths paths = default_app_paths();
    float start_scale = 1.0f;
    float start_scale_y = 1.0f;
    glfwGetMonitorContentScale(glfwGetPrimaryMonitor(), &start_scale, &start_scale_y);
    // The first frame draws the stored nickname: its characters are baked with the start-up ones.
    ui::Glyphs glyphs(settings::load_settings_from(paths.settings_file).nickname);
    std::future<ui::BakedAtlas> fonts_built = std::async(std::launch::async, [&glyphs, &paths, start_scale] {
        return ui::bake_atlas(ui::AtlasOrder{glyphs.wanted(), start_scale, paths.font_cache});
    });
    std::future<LobbyApp> app_built = std::async(std::launch::async, [&paths] {
        return create_lobby_app(paths, platform::monotonic_milliseconds());
    });

    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Sizes are logical pixels: the window opens at the monitor's scale.
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    // Shown once it is sized and placed to fit its monitor's work area.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* window = glfwCreateWindow(window_width, window_height, "Vantorel", nullptr, nullptr);
    if (window == nullptr) {
        glfwTerminate();
        return shell_failed("WindowCreationFailed");
    }
    WindowNews news;
    watch_window(window, news);
    const Surroundings around = surroundings_of(window);
    place_window(window, around, news.scale);
    glfwShowWindow(window);
    GLFWimage icon{icon_size, icon_size, const_cast<unsigned char*>(vantorel_asset_window_icon_begin)};
    glfwSetWindowIcon(window, 1, &icon);
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    ui::BakedAtlas start_fonts = fonts_built.get();
    ImGui::CreateContext(start_fonts.atlas.get());
    ImGui::GetIO().IniFilename = nullptr;  // nothing of the window is remembered between runs
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    follow_text_cursor_with_input_method();

    ui::Ui ui;
    Looks looks(ui, glyphs);
    looks.install_first(std::move(start_fonts));
    ui::AtlasSchedule::Options font_options;
    font_options.common_cache_file = ui::common_cache_file_for(paths.font_cache);
    ui::AtlasSchedule atlases(glyphs, start_scale, std::move(font_options));

    {
        vantorel::app::LobbyApp app = app_built.get();
        // The previews' textures go before the context does.
        GlTextureMaker texture_maker;
        ui::PreviewTextures previews(texture_maker);
        ui.previews = &previews;
        FrameCache presented;
        int presented_frames = 0;
        while (!glfwWindowShouldClose(window) && (frame_limit == 0 || presented_frames < frame_limit)) {
            // A new display scale is taken between frames, never inside one
            // (a window opened on another monitor than the primary one
            // changes it before the first frame).
            if (news.scale != ui.scale) {
                limit_size(window, around, news.scale);
                looks.install(atlases.rescale(news.scale));
                presented.forget();
            }
            ui.now = app.outside.now_ms();
            report_window_focus(window, app);
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplGlfw_NewFrame();
            ImGui::NewFrame();
            ImGui::PushFont(ui.fonts.body);
            vantorel::app::ui::run_frame(app, ui);
            ImGui::PopFont();
            ImGui::Render();
            carry_out_attention_request(window, app);

            // An idle lobby redraws the same picture every 300 ms: present
            // only what changed, or what the window system lost.
            if (news.picture_lost || texture_maker.take_made()) presented.forget();
            news.picture_lost = false;
            if (presented.changed(ImGui::GetDrawData())) {
                int width = 0;
                int height = 0;
                glfwGetFramebufferSize(window, &width, &height);
                glViewport(0, 0, width, height);
                glClearColor(18 / 255.0f, 20 / 255.0f, 24 / 255.0f, 1.0f);  // the window fill
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
                glfwSwapBuffers(window);
                ++presented_frames;
            }
            // After the frame: the common set's atlas, and characters met
            // beyond the atlas in use, baked on another thread, are swapped
            // in here; the next frame shows them.
            // (The start-up benchmark's last frame starts nothing more.)
            const bool last_frame = frame_limit > 0 && presented_frames >= frame_limit;
            std::optional<ui::BakedAtlas> baked;
            if (!last_frame) baked = atlases.after_frame(platform::monotonic_milliseconds());
            if (baked) {
                const auto swap = std::chrono::steady_clock::now();
                const bool common = figures != nullptr && baked->characters.contains(ui::common_characters());
                const bool from_cache = baked->from_cache;
                looks.install(std::move(*baked));
                presented.forget();
                if (figures != nullptr) {
                    const auto done = std::chrono::steady_clock::now();
                    const auto ms = [](auto duration) {
                        return std::chrono::duration<double, std::milli>(duration).count();
                    };
                    figures->longest_swap_ms = std::max(figures->longest_swap_ms, ms(done - swap));
                    if (common && figures->common_set_ms == 0) {
                        figures->common_set_ms = ms(done - started);
                        figures->common_set_from_cache = from_cache;
                        if (figures->until_common_set) break;
                    }
                }
            }
            // Nothing wakes this thread but input and this time-out: results
            // of background work are picked up at the latest 300 ms later.
            glfwWaitEventsTimeout(vantorel::app::repaint_delay_ms / 1000.0);
        }
        vantorel::app::leave_room_on_close(app);
        ui.previews = nullptr;
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    // The toolkit's allocations count themselves in the current context, a
    // bake's too: while one still runs, the context stays until the process
    // ends, which is right after.
    if (!atlases.baking()) ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}

}  // namespace vantorel::app::shell
