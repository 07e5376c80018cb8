#pragma once

// The handful of widgets the screens use, on top of the toolkit. Every text
// passes through here, so characters not baked yet are noticed, and every
// interactive widget is reported to an optional recorder (tests use it to
// find where to click; the product passes none).

#include <cstdint>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/ui/fonts.h"

namespace vantorel::app::ui {

class PreviewTextures;

class WidgetRecorder {
public:
    virtual ~WidgetRecorder() = default;
    // Called after each interactive widget with its label and screen rectangle.
    virtual void record(std::string_view label, ImVec2 min, ImVec2 max, bool enabled) = 0;
};

// What the screens need besides the application state.
struct Ui {
    Fonts fonts;
    Glyphs* glyphs = nullptr;
    WidgetRecorder* recorder = nullptr;
    // The map previews' textures (app/ui/map_preview.h); none in headless frames.
    PreviewTextures* previews = nullptr;
    std::uint64_t now = 0;  // monotonic milliseconds of this frame
    // Physical pixels per logical pixel: the display scale. Layout sizes are
    // written in logical pixels and go through px().
    float scale = 1.0f;
    float px(float logical) const { return logical * scale; }
    ImVec2 px(float x, float y) const { return ImVec2(x * scale, y * scale); }
    // Vertical room of a logical height, less the spacing the toolkit adds anyway.
    ImVec2 gap(float logical) const;
    // Where the main window's top bar ends (screen y, physical pixels), as
    // the last frame drew it: the floating windows open below it.
    float top_bar_bottom = 0;
};

ImVec4 rgb(int r, int g, int b);

void label(Ui& ui, std::string_view text);
void label(Ui& ui, std::string_view text, ImVec4 color);
void label_sized(Ui& ui, std::string_view text, ImVec4 color, ImVec2 size);
void strong_label(Ui& ui, std::string_view text, ImVec4 color = ImVec4(1, 1, 1, 1));
void heading(Ui& ui, std::string_view text);
// A one-line text at most max_width wide (in physical pixels); a longer one
// is cut there and ends with an ellipsis.
void fitted_label(Ui& ui, std::string_view text, float max_width);
// A text of any length wrapped to the width left on the line (later lines
// start under the first). Only the lines in view are drawn, so what it
// costs in vertices is what shows.
void wrapped_label(Ui& ui, std::string_view text, ImVec4 color);
// How tall wrapped_label draws the text at the cursor.
float wrapped_label_height(std::string_view text);
// The same in a region of its own, as tall as the text but at most
// max_height logical pixels, which scrolls when the text is taller.
void scrolled_label(Ui& ui, std::string_view id, std::string_view text, ImVec4 color, float max_height);
// Gives whether it was clicked; a disabled button is drawn dimmed.
bool button(Ui& ui, std::string_view text, bool enabled = true, std::string_view hover_text = {});
// A button that shows one of two texts, as wide as the wider of them: it
// keeps its width, and whatever follows it its place, when it switches.
bool toggle_button(Ui& ui, bool on, std::string_view on_text, std::string_view off_text, bool enabled = true);
// The width (physical pixels) of one line of text in the current font, a
// character not baked yet counted as one em, as it will be once baked.
float text_width(std::string_view text);
// The text is cut with an ellipsis past max_width (physical pixels).
bool selectable(Ui& ui, std::string_view text, bool selected, std::string_view id, float max_width);
// A single-line field bound to text; an empty field shows the hint.
// Gives whether the text was edited in this frame.
bool text_field(Ui& ui, std::string_view id, std::string& text, std::string_view hint, ImVec2 size);
// The same field for a line that is sent with Enter: gives true in the frame
// Enter was pressed in it, and keeps the keyboard in it for the next line.
bool submit_field(Ui& ui, std::string_view id, std::string& text, std::string_view hint, ImVec2 size);
// A masked field for a password (each character drawn as "*"), whose text
// no glyph request and no report names: gives true in the frame Enter was
// pressed in it.
bool password_field(Ui& ui, std::string_view id, std::string& text, std::string_view hint, ImVec2 size);
// A drop-down list width wide (physical pixels), showing the preview text,
// reported under id. While it is open it gives true: the items follow, then
// end_combo. A swatch colour draws a square before the preview's text.
bool begin_combo(Ui& ui, std::string_view id, std::string_view preview, float width, bool enabled = true,
                 const ImVec4* swatch = nullptr);
// One item of an open list, reported under its text; gives whether it was
// picked. A disabled item is drawn dimmed and cannot be picked.
bool combo_item(Ui& ui, std::string_view text, bool selected, bool enabled = true, const ImVec4* swatch = nullptr);
void end_combo();
// A check box with its text after it, reported under the text; without
// show_text only the box is drawn (the text is still its report's).
bool checkbox(Ui& ui, std::string_view text, bool& value, bool enabled = true, bool show_text = true);
// A short mark whose meaning shows under the pointer; reported under that text.
void mark(Ui& ui, std::string_view text, ImVec4 color, std::string_view hint);
// A filled square in the colour, as tall as a line of text, on the line.
void swatch(Ui& ui, ImVec4 color);
void progress_bar(Ui& ui, std::uint8_t percent, std::string_view text, ImVec2 size);
void spinner(Ui& ui);

// Floating windows keep their width and grow or shrink in height with what
// they show, so nothing is ever cut off, open below the top bar, and end
// above the main window's bottom edge, past which what they show scrolls.
// The width is in logical pixels.
inline constexpr ImGuiWindowFlags floating_window_flags =
    ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize;
void fit_next_window(const Ui& ui, float width);

}  // namespace vantorel::app::ui
