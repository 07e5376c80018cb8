// Proves that the GUI toolkit works on this machine: a GLFW window with an OpenGL 3 context, ImGui drawing into it
// through its GLFW and OpenGL 3 backends for a given number of frames.
//
//   gui_smoke [FRAMES]    FRAMES defaults to 3
//
// Exits 0 when every frame was drawn and the last one shows the ImGui window; otherwise prints one "Error: ..." line
// to stderr and exits 1 (2 for a bad argument).

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <GLFW/glfw3.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int window_width = 640;
constexpr int window_height = 480;
constexpr float clear_rgb[3] = {0.10f, 0.12f, 0.16f};

// GLFW may report several errors for one failure (e.g. a context attempt, then the window); only the first one
// explains it, and the program promises a single Error line.
std::string first_glfw_error;

void remember_glfw_error(int, const char* description) {
    if (!first_glfw_error.empty()) return;
    first_glfw_error = description ? description : "unknown GLFW error";
    // Win32 errors end in the system's message text, which may bring line breaks and trailing blanks.
    for (char& c : first_glfw_error)
        if (c == '\r' || c == '\n') c = ' ';
    first_glfw_error.erase(first_glfw_error.find_last_not_of(' ') + 1);
}

// The reason GLFW gave, if any, goes on the same line: it is what tells a missing display from a missing driver.
int fail(std::string_view what) {
    if (!first_glfw_error.empty())
        std::fprintf(stderr, "Error: %.*s: %s\n", static_cast<int>(what.size()), what.data(), first_glfw_error.c_str());
    else std::fprintf(stderr, "Error: %.*s\n", static_cast<int>(what.size()), what.data());
    return 1;
}

#ifdef _WIN32
// A GUI-subsystem program started from a console gets no standard handles of its own; borrowing the parent's console
// keeps the Error line visible there. Under Wine, or with redirected output, the handles are already set.
void attach_parent_console() {
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if ((err == nullptr || err == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
}
#endif

// Counts pixels of the back buffer that differ from the clear colour: a frame where ImGui drew nothing would pass
// every other check, e.g. with a backend that silently failed to compile its shaders.
long drawn_pixels() {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(glfwGetCurrentContext(), &width, &height);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    unsigned char clear[3];
    for (int i = 0; i < 3; ++i) clear[i] = static_cast<unsigned char>(clear_rgb[i] * 255.0f + 0.5f);
    long drawn = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
        // One step of tolerance for drivers that round the clear colour the other way.
        for (int c = 0; c < 3; ++c) {
            if (pixels[i + c] > clear[c] + 1 || pixels[i + c] + 1 < clear[c]) {
                ++drawn;
                break;
            }
        }
    }
    return drawn;
}

void draw_frame(int frame, int frames) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    ImGui::SetNextWindowPos(ImVec2(40, 40));
    ImGui::SetNextWindowSize(ImVec2(320, 140));
    ImGui::Begin("Vantorel");
    ImGui::Text("Frame %d of %d", frame + 1, frames);
    ImGui::Button("Join lobby");
    ImGui::End();

    ImGui::Render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(glfwGetCurrentContext(), &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(clear_rgb[0], clear_rgb[1], clear_rgb[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    attach_parent_console();
#endif
    int frames = 3;
    if (argc > 2) {
        std::fprintf(stderr, "Error: usage: gui_smoke [FRAMES]\n");
        return 2;
    }
    if (argc == 2) {
        std::string_view arg = argv[1];
        auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), frames);
        if (ec != std::errc() || end != arg.data() + arg.size() || frames < 1) {
            std::fprintf(stderr, "Error: FRAMES must be a positive whole number, not \"%s\"\n", argv[1]);
            return 2;
        }
    }

    glfwSetErrorCallback(remember_glfw_error);
    if (!glfwInit()) return fail("cannot initialise GLFW");

    // OpenGL 3.0 with GLSL 130, as ImGui's own GLFW example asks for: the lowest desktop version the OpenGL 3 backend
    // supports, so that old graphics drivers still get a window.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    GLFWwindow* window = glfwCreateWindow(window_width, window_height, "gui smoke", nullptr, nullptr);
    if (!window) {
        int status = fail("cannot create a 640x480 window with an OpenGL 3 context");
        glfwTerminate();
        return status;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // a smoke run must leave no imgui.ini behind
    ImGui::StyleColorsDark();
    bool glfw_backend = ImGui_ImplGlfw_InitForOpenGL(window, true);
    bool opengl_backend = glfw_backend && ImGui_ImplOpenGL3_Init("#version 130");

    int status = 0;
    if (!opengl_backend) {
        status = fail("cannot start ImGui's GLFW and OpenGL 3 backends");
    } else {
        for (int frame = 0; frame < frames && !glfwWindowShouldClose(window); ++frame) {
            glfwPollEvents();
            draw_frame(frame, frames);
            // ImGui lays a window out on its first frame and shows it from the second, so only a later frame is
            // expected to carry anything.
            if (frame == frames - 1 && frames > 1 && drawn_pixels() == 0) {
                std::fprintf(stderr, "Error: the last frame shows nothing but the background\n");
                status = 1;
            }
            glfwSwapBuffers(window);
        }
        std::printf("gui smoke: %d frame%s, OpenGL %s, %s\n", frames, frames == 1 ? "" : "s",
                    reinterpret_cast<const char*>(glGetString(GL_VERSION)),
                    reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    }

    if (opengl_backend) ImGui_ImplOpenGL3_Shutdown();
    if (glfw_backend) ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return status;
}
