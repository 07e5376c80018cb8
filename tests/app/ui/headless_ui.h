#pragma once

// Runs the real screens in an ImGui context with no window and no GPU: real
// fonts, real draw code, and mouse clicks injected through the toolkit's
// input queue, one frame to move, one to press, one to release.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "app/lobby_app.h"
#include "app/ui/screens.h"

namespace vantorel::test {

struct Widget {
    ImVec2 min;
    ImVec2 max;
    bool enabled = false;
};

class Recorder : public app::ui::WidgetRecorder {
public:
    void record(std::string_view label, ImVec2 min, ImVec2 max, bool enabled) override {
        widgets_[std::string(label)].push_back(Widget{min, max, enabled});
    }
    void clear() { widgets_.clear(); }
    const std::vector<Widget>* find(const std::string& label) const {
        const auto found = widgets_.find(label);
        return found == widgets_.end() ? nullptr : &found->second;
    }

private:
    std::map<std::string, std::vector<Widget>> widgets_;
};

class HeadlessUi {
public:
    // At a display scale, as the window opens on a screen of that many
    // physical pixels per logical pixel, and at a size in logical pixels; the
    // first frame's atlas holds the characters of first_frame_texts too, as
    // the window's does.
    explicit HeadlessUi(float scale = 1.0f, ImVec2 logical_size = ImVec2(1180, 720),
                        std::string_view first_frame_texts = {})
        : glyphs_(first_frame_texts) {
        context_ = ImGui::CreateContext();
        // Creating a second context leaves the first one current.
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(logical_size.x * scale, logical_size.y * scale);
        io.DeltaTime = 1.0f / 60.0f;
        app::ui::apply_style(scale);
        ui_.scale = scale;
        ui_.glyphs = &glyphs_;
        ui_.recorder = &recorder_;
        build_fonts();
    }
    ~HeadlessUi() { ImGui::DestroyContext(context_); }
    HeadlessUi(const HeadlessUi&) = delete;
    HeadlessUi& operator=(const HeadlessUi&) = delete;

    app::ui::Ui& ui() { return ui_; }
    // The window made another size (logical pixels), as the player drags its edge.
    void resize(ImVec2 logical_size) {
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().DisplaySize = ImVec2(logical_size.x * ui_.scale, logical_size.y * ui_.scale);
    }
    app::ui::Glyphs& glyphs() { return glyphs_; }

    // With frame steps on, a frame is the whole per-frame update on the
    // app's clock (app.outside.now_ms); off (the default), only the screens
    // are drawn.
    void run_frame_steps(bool on) { frame_steps_ = on; }

    // A part of a screen drawn alone, in a window filling the display,
    // instead of the main window (none: the main window again).
    using Part = std::function<void(app::LobbyApp&, app::ui::Ui&)>;
    void draw_part(Part part) { part_ = std::move(part); }

    void frame(app::LobbyApp& app) {
        // Several of these may live side by side: each frame runs in its own context.
        ImGui::SetCurrentContext(context_);
        if (glyphs_.rebuild_needed()) build_fonts();
        recorder_.clear();
        ImGui::NewFrame();
        ImGui::PushFont(ui_.fonts.body);
        if (frame_steps_) {
            ui_.now = app.outside.now_ms();
            app::ui::run_frame(app, ui_);
        } else if (part_) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("part", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            part_(app, ui_);
            ImGui::End();
        } else {
            app::ui::draw_main_window(app, ui_);
        }
        ImGui::PopFont();
        ImGui::Render();
    }
    void warm_up(app::LobbyApp& app) {
        frame(app);
        frame(app);
    }

    bool exists(const std::string& label, std::size_t index = 0) const {
        const auto* widgets = recorder_.find(label);
        return widgets != nullptr && index < widgets->size();
    }
    bool enabled(const std::string& label, std::size_t index = 0) const { return widget(label, index).enabled; }

    // Clicks the widget as the last frame drew it.
    void click(app::LobbyApp& app, const std::string& label, std::size_t index = 0) {
        ImGui::SetCurrentContext(context_);
        const Widget target = widget(label, index);
        const ImVec2 centre((target.min.x + target.max.x) / 2, (target.min.y + target.max.y) / 2);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = centre;
        frame(app);
        io.MouseDown[0] = true;
        frame(app);
        io.MouseDown[0] = false;
        frame(app);
    }

    // Clicks into a text field and types.
    void type(app::LobbyApp& app, const std::string& field, const std::string& text) {
        click(app, field);
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
        frame(app);
    }

    // Presses and lets go of a key, a frame each.
    void press_key(app::LobbyApp& app, ImGuiKey_ key) {
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.KeyMap[key] = key;  // the named keys stand for themselves here
        io.KeysDown[key] = true;
        frame(app);
        io.KeysDown[key] = false;
        frame(app);
    }

    // Turns the mouse wheel over a point (positive: up, away from the player).
    void wheel(app::LobbyApp& app, ImVec2 at, float notches) {
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        frame(app);
        io.MouseWheel = notches;
        frame(app);
    }

    // The widget as the last frame drew it.
    Widget widget(const std::string& label, std::size_t index = 0) const {
        const auto* widgets = recorder_.find(label);
        if (widgets == nullptr || index >= widgets->size()) throw std::runtime_error("no widget " + label);
        return (*widgets)[index];
    }

private:
    void build_fonts() {
        ImGuiIO& io = ImGui::GetIO();
        io.Fonts->Clear();
        ui_.fonts = glyphs_.build(*io.Fonts, ui_.scale);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        io.Fonts->ClearTexData();
    }

    ImGuiContext* context_ = nullptr;
    bool frame_steps_ = false;
    Part part_;
    app::ui::Glyphs glyphs_;
    app::ui::Ui ui_;
    Recorder recorder_;
};

}  // namespace vantorel::test
