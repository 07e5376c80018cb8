#include "app/ui/widgets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <imgui_internal.h>

#include "common/text.h"

namespace vantorel::app::ui {
namespace {

void report(Ui& ui, std::string_view text, bool enabled) {
    if (ui.recorder != nullptr) ui.recorder->record(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

const char* end_of(std::string_view text) { return text.data() + text.size(); }

// Where the toolkit would put the first glyph of a text item submitted now:
// the cursor, lowered to the line's text baseline (set by a framed widget
// earlier on the line, or by AlignTextToFramePadding).
ImVec2 text_start() {
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    return ImVec2(cursor.x, cursor.y + ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset);
}

// The text cut into lines no wider than width, at the toolkit's word wrap
// points and at line feeds. A line too narrow for one character holds one.
std::vector<std::string_view> wrap_lines(std::string_view text, float width) {
    ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        if (start == feed) lines.emplace_back();
        while (start < feed) {
            const char* begin = text.data() + start;
            std::size_t end = static_cast<std::size_t>(
                font->CalcWordWrapPositionA(scale, begin, text.data() + feed, width) - text.data());
            if (end <= start) {
                end = start;
                (void)next_code_point(text, end);
                end = std::min(end, feed);
            }
            lines.push_back(text.substr(start, end - start));
            start = end;
            // A wrap swallows the blanks it falls on, as the toolkit's does.
            while (start < feed && (text[start] == ' ' || text[start] == '\t')) ++start;
        }
        if (feed == text.size()) break;
        start = feed + 1;
    }
    return lines;
}

// Draws the text from at, cut with an ellipsis where it would pass width.
void draw_fitted(std::string_view text, ImVec2 at, ImVec2 size, float width) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    if (size.x <= width) {
        draw->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.data(), end_of(text));
        return;
    }
    const ImVec2 end(at.x + width, at.y + size.y);
    ImGui::RenderTextEllipsis(draw, at, end, end.x, end.x, text.data(), end_of(text), &size);
}

// The lines one under another, at the x where the first starts; the lines
// out of view are skipped, only their height is kept.
void draw_lines(const std::vector<std::string_view>& lines, ImVec4 color) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::BeginGroup();
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(lines.size()), ImGui::GetTextLineHeightWithSpacing());
    while (clipper.Step()) {
        for (int line = clipper.DisplayStart; line < clipper.DisplayEnd; ++line) {
            const std::string_view text = lines[static_cast<std::size_t>(line)];
            ImGui::TextUnformatted(text.data(), end_of(text));
        }
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

// Lets the toolkit's text field grow the string it edits.
int resize_string(ImGuiInputTextCallbackData* data) {
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        auto* text = static_cast<std::string*>(data->UserData);
        text->resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = text->data();
    }
    return 0;
}

}  // namespace

ImVec4 rgb(int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); }

void label(Ui& ui, std::string_view text) {
    ui.glyphs->need(text);
    ImGui::TextUnformatted(text.data(), end_of(text));
}

void label(Ui& ui, std::string_view text, ImVec4 color) {
    ImGui::PushStyleColor(ImGuiCol_Text, color);
    label(ui, text);
    ImGui::PopStyleColor();
}

void label_sized(Ui& ui, std::string_view text, ImVec4 color, ImVec2 size) {
    const ImVec2 start = ImGui::GetCursorPos();
    label(ui, text, color);
    ImGui::SetCursorPos(start);
    ImGui::Dummy(size);
}

void strong_label(Ui& ui, std::string_view text, ImVec4 color) { label(ui, text, color); }

void heading(Ui& ui, std::string_view text) {
    ImGui::PushFont(ui.fonts.heading);
    label(ui, text, ImVec4(1, 1, 1, 1));
    ImGui::PopFont();
}

void fitted_label(Ui& ui, std::string_view text, float max_width) {
    ui.glyphs->need(text);
    const ImVec2 at = text_start();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), end_of(text));
    const float width = std::min(size.x, max_width);
    // As the toolkit's own text item, only narrower.
    ImGui::ItemSize(ImVec2(width, size.y));
    if (ImGui::ItemAdd(ImRect(at, ImVec2(at.x + width, at.y + size.y)), 0)) draw_fitted(text, at, size, width);
}

void wrapped_label(Ui& ui, std::string_view text, ImVec4 color) {
    ui.glyphs->need(text);
    draw_lines(wrap_lines(text, std::max(1.0f, ImGui::GetContentRegionAvail().x)), color);
}

float wrapped_label_height(std::string_view text) {
    return static_cast<float>(wrap_lines(text, std::max(1.0f, ImGui::GetContentRegionAvail().x)).size()) *
           ImGui::GetTextLineHeight();
}

void scrolled_label(Ui& ui, std::string_view id, std::string_view text, ImVec4 color, float max_height) {
    ui.glyphs->need(text);
    // Room kept for the scroll bar, so that the lines do not change when it shows.
    const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ScrollbarSize);
    const std::vector<std::string_view> lines = wrap_lines(text, width);
    const float height = std::min(static_cast<float>(lines.size()) * ImGui::GetTextLineHeight(), ui.px(max_height));
    ImGui::PushID(id.data(), end_of(id));
    ImGui::BeginChild("text", ImVec2(0, height));
    draw_lines(lines, color);
    ImGui::EndChild();
    ImGui::PopID();
}

// The toolkit reads "##" in a widget's label as the start of its hidden ID;
// texts from the server or other players may hold it. So a label is drawn
// as text of its own on the widget, which gets an ID and no label.
void draw_verbatim(std::string_view text, ImVec2 at) {
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.data(), end_of(text));
}

namespace {

// A button width wide (physical pixels, at least its text's), its text in the middle.
bool sized_button(Ui& ui, std::string_view text, bool enabled, std::string_view hover_text, float width) {
    ui.glyphs->need(text);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), end_of(text));
    const ImVec2 size(std::max(width, text_size.x + style.FramePadding.x * 2), text_size.y + style.FramePadding.y * 2);
    // A button's frame starts at the cursor and its text inside the padding.
    const ImVec2 frame = ImGui::GetCursorScreenPos();
    ImGui::PushID(text.data(), end_of(text));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button("##button", size);
    draw_verbatim(text, ImVec2(std::floor(frame.x + (size.x - text_size.x) / 2), frame.y + style.FramePadding.y));
    ImGui::EndDisabled();
    ImGui::PopID();
    report(ui, text, enabled);
    if (!hover_text.empty() && ImGui::IsItemHovered()) {
        ui.glyphs->need(hover_text);
        ImGui::SetTooltip("%.*s", static_cast<int>(hover_text.size()), hover_text.data());
    }
    return clicked && enabled;
}

}  // namespace

bool button(Ui& ui, std::string_view text, bool enabled, std::string_view hover_text) {
    return sized_button(ui, text, enabled, hover_text, 0);
}

bool toggle_button(Ui& ui, bool on, std::string_view on_text, std::string_view off_text, bool enabled) {
    ui.glyphs->need(on_text);
    ui.glyphs->need(off_text);
    const float widest = std::max(text_width(on_text), text_width(off_text));
    return sized_button(ui, on ? on_text : off_text, enabled, {}, widest + ImGui::GetStyle().FramePadding.x * 2);
}

float text_width(std::string_view text) {
    const ImFont* font = ImGui::GetFont();
    const float scale = ImGui::GetFontSize() / font->FontSize;
    float width = 0;
    std::size_t index = 0;
    while (index < text.size()) {
        const char32_t c = next_code_point(text, index);
        if (c == '\n' || c == '\r') continue;
        const ImFontGlyph* glyph = c < 0x10000 ? font->FindGlyphNoFallback(static_cast<ImWchar>(c)) : nullptr;
        width += glyph != nullptr ? glyph->AdvanceX * scale : ImGui::GetFontSize();
    }
    return width;
}

bool selectable(Ui& ui, std::string_view text, bool selected, std::string_view id, float max_width) {
    ui.glyphs->need(text);
    // Not at the item's rectangle: the toolkit widens that by half the item
    // spacing on every side, so that neighbouring selectables leave no gap.
    const ImVec2 at = text_start();
    const ImVec2 size = ImGui::CalcTextSize(text.data(), end_of(text));
    const float width = std::min(size.x, max_width);
    ImGui::PushID(id.data(), end_of(id));
    const bool clicked = ImGui::Selectable("##selectable", selected, ImGuiSelectableFlags_None, ImVec2(width, size.y));
    ImGui::PopID();
    draw_fitted(text, at, size, width);
    report(ui, text, true);
    return clicked;
}

namespace {

bool field(Ui& ui, std::string_view id, std::string& text, std::string_view hint, ImVec2 size,
           ImGuiInputTextFlags flags) {
    ui.glyphs->need(hint);
    const std::string label_id = "##" + std::string(id);
    const std::string hint_text(hint);
    ImGui::SetNextItemWidth(size.x);
    // The toolkit sizes a field's height by the frame padding.
    const float padding = std::max(0.0f, (size.y - ImGui::GetFontSize()) / 2.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, padding));
    const bool answer = ImGui::InputTextWithHint(label_id.c_str(), hint_text.c_str(), text.data(), text.capacity() + 1,
                                                 flags | ImGuiInputTextFlags_CallbackResize, resize_string, &text);
    ImGui::PopStyleVar();
    if ((flags & ImGuiInputTextFlags_Password) == 0) ui.glyphs->need(text);
    report(ui, id, true);
    return answer;
}

}  // namespace

bool text_field(Ui& ui, std::string_view id, std::string& text, std::string_view hint, ImVec2 size) {
    return field(ui, id, text, hint, size, ImGuiInputTextFlags_None);
}

bool password_field(Ui& ui, std::string_view id, std::string& text, std::string_view hint, ImVec2 size) {
    return field(ui, id, text, hint, size, ImGuiInputTextFlags_Password | ImGuiInputTextFlags_EnterReturnsTrue);
}

bool submit_field(Ui& ui, std::string_view id, std::string& text, std::string_view hint, ImVec2 size) {
    const bool entered = field(ui, id, text, hint, size, ImGuiInputTextFlags_EnterReturnsTrue);
    // Enter lets go of the field; the next line goes into it as well.
    if (entered) ImGui::SetKeyboardFocusHere(-1);
    return entered;
}

namespace {

// Blanks before a text that leave room for a swatch: the square, as tall
// as most glyphs, and a gap.
float swatch_side() { return ImGui::GetFontSize() * 0.8f; }

std::string swatch_room() {
    const float blank = std::max(1.0f, ImGui::CalcTextSize(" ").x);
    const float room = swatch_side() + ImGui::GetStyle().ItemInnerSpacing.x;
    return std::string(static_cast<std::size_t>(std::ceil(room / blank)), ' ');
}

void draw_swatch(ImDrawList* draw, ImVec2 at, ImVec4 color) {
    const float side = swatch_side();
    const float top = at.y + (ImGui::GetFontSize() - side) / 2;
    draw->AddRectFilled(ImVec2(at.x, top), ImVec2(at.x + side, top + side), ImGui::GetColorU32(color));
}

}  // namespace

// The texts of lists and boxes are the program's own: the toolkit draws
// them (none holds "##").
bool begin_combo(Ui& ui, std::string_view id, std::string_view preview, float width, bool enabled,
                 const ImVec4* swatch) {
    ui.glyphs->need(preview);
    const ImVec2 frame = ImGui::GetCursorScreenPos();
    // Reported and drawn on before the list opens: an open list is a window of its own.
    if (ui.recorder != nullptr) {
        ui.recorder->record(id, frame, ImVec2(frame.x + width, frame.y + ImGui::GetFrameHeight()), enabled);
    }
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const std::string shown = (swatch != nullptr ? swatch_room() : std::string()) + std::string(preview);
    // Named by its id, not through the ID stack: the list opens as a window,
    // whose stack is another.
    const std::string name = "##" + std::string(id);
    ImGui::SetNextItemWidth(width);
    // Only around a disabled list, which never stays open: an open list's
    // window checks the stack is as it found it.
    if (!enabled) ImGui::BeginDisabled();
    bool open = ImGui::BeginCombo(name.c_str(), shown.c_str(), ImGuiComboFlags_HeightLarge);
    if (swatch != nullptr) {
        const ImGuiStyle& style = ImGui::GetStyle();
        draw_swatch(draw, ImVec2(frame.x + style.FramePadding.x, frame.y + style.FramePadding.y), *swatch);
    }
    // A list that was open when it became disabled closes.
    if (open && !enabled) {
        ImGui::CloseCurrentPopup();
        ImGui::EndCombo();
        open = false;
    }
    if (!enabled) ImGui::EndDisabled();
    return open;
}

bool combo_item(Ui& ui, std::string_view text, bool selected, bool enabled, const ImVec4* swatch) {
    ui.glyphs->need(text);
    const ImVec2 at = text_start();
    const std::string shown = (swatch != nullptr ? swatch_room() : std::string()) + std::string(text);
    const bool clicked =
        ImGui::Selectable(shown.c_str(), selected, enabled ? ImGuiSelectableFlags_None : ImGuiSelectableFlags_Disabled);
    if (swatch != nullptr) draw_swatch(ImGui::GetWindowDrawList(), at, *swatch);
    // A long list opens at the chosen item.
    if (selected) {
        ImGui::SetItemDefaultFocus();
        if (ImGui::IsWindowAppearing()) ImGui::SetScrollHereY();
    }
    report(ui, text, enabled);
    return clicked && enabled;
}

void end_combo() { ImGui::EndCombo(); }

bool checkbox(Ui& ui, std::string_view text, bool& value, bool enabled, bool show_text) {
    ui.glyphs->need(text);
    const std::string shown = (show_text ? "" : "##") + std::string(text);
    ImGui::BeginDisabled(!enabled);
    const bool changed = ImGui::Checkbox(shown.c_str(), &value);
    ImGui::EndDisabled();
    report(ui, text, enabled);
    return changed && enabled;
}

void mark(Ui& ui, std::string_view text, ImVec4 color, std::string_view hint) {
    label(ui, text, color);
    ui.glyphs->need(hint);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.*s", static_cast<int>(hint.size()), hint.data());
    report(ui, hint, true);
}

void swatch(Ui& ui, ImVec4 color) {
    (void)ui;
    const ImVec2 at = text_start();
    ImGui::Dummy(ImVec2(swatch_side(), ImGui::GetTextLineHeight()));
    draw_swatch(ImGui::GetWindowDrawList(), at, color);
}

void progress_bar(Ui& ui, std::uint8_t percent, std::string_view text, ImVec2 size) {
    ui.glyphs->need(text);
    const std::string overlay(text);
    ImGui::ProgressBar(std::clamp(percent / 100.0f, 0.0f, 1.0f), size, overlay.c_str());
}

ImVec2 Ui::gap(float logical) const { return ImVec2(0, px(logical) - ImGui::GetStyle().ItemSpacing.y); }

namespace {

// A floating window ends above the main window's bottom edge, wherever it
// is placed: what it holds beyond that scrolls, so every control of it
// stays within reach in a small main window.
void end_above_bottom(ImGuiSizeCallbackData* data) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float bottom = viewport->WorkPos.y + viewport->WorkSize.y - ImGui::GetStyle().DisplaySafeAreaPadding.y;
    const float least = ImGui::GetFrameHeightWithSpacing() * 3;
    data->DesiredSize.y = std::min(data->DesiredSize.y, std::max(least, bottom - data->Pos.y));
}

}  // namespace

void fit_next_window(const Ui& ui, float width) {
    // Each time it opens, at the toolkit's usual distance from the left and
    // that far below the top bar, whatever the scale.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float margin = ImGui::GetStyle().ItemSpacing.y * 2;
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + ui.px(60),
                                   std::max(viewport->WorkPos.y, ui.top_bar_bottom) + margin),
                            ImGuiCond_Appearing);
    ImGui::SetNextWindowSizeConstraints(ImVec2(ui.px(width), 0), ImVec2(ui.px(width), 100000), end_above_bottom);
}

void spinner(Ui& ui) {
    const float size = ImGui::GetFrameHeight();
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(size, size));
    const ImVec2 centre(corner.x + size / 2, corner.y + size / 2);
    const float start = static_cast<float>(ImGui::GetTime()) * 6.0f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, size * 0.35f, start, start + 4.0f, 16);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, ui.px(2));
}

}  // namespace vantorel::app::ui
