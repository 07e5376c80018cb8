#include "app/ui/widgets.h"

#include <algorithm>
#include <cmath>

namespace vantorel::app::ui {
namespace {

void report(Ui& ui, std::string_view text, bool enabled) {
    if (ui.recorder != nullptr) ui.recorder->record(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

const char* end_of(std::string_view text) { return text.data() + text.size(); }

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

// The toolkit reads "##" in a widget's label as the start of its hidden ID;
// texts from the server or other players may hold it. So a label is drawn
// as text of its own on the widget, which gets an ID and no label.
void draw_verbatim(std::string_view text, ImVec2 at) {
    ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), text.data(), end_of(text));
}

bool button(Ui& ui, std::string_view text, bool enabled, std::string_view hover_text) {
    ui.glyphs->need(text);
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImVec2 text_size = ImGui::CalcTextSize(text.data(), end_of(text));
    ImGui::PushID(text.data(), end_of(text));
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button("##button", ImVec2(text_size.x + style.FramePadding.x * 2,
                                                          text_size.y + style.FramePadding.y * 2));
    draw_verbatim(text, ImVec2(ImGui::GetItemRectMin().x + style.FramePadding.x,
                               ImGui::GetItemRectMin().y + style.FramePadding.y));
    ImGui::EndDisabled();
    ImGui::PopID();
    report(ui, text, enabled);
    if (!hover_text.empty() && ImGui::IsItemHovered()) {
        ui.glyphs->need(hover_text);
        ImGui::SetTooltip("%.*s", static_cast<int>(hover_text.size()), hover_text.data());
    }
    return clicked && enabled;
}

bool selectable(Ui& ui, std::string_view text, bool selected, std::string_view id) {
    ui.glyphs->need(text);
    ImGui::PushID(id.data(), end_of(id));
    const bool clicked = ImGui::Selectable("##selectable", selected, ImGuiSelectableFlags_None,
                                           ImGui::CalcTextSize(text.data(), end_of(text)));
    ImGui::PopID();
    draw_verbatim(text, ImGui::GetItemRectMin());
    report(ui, text, true);
    return clicked;
}

bool text_field(Ui& ui, std::string_view id, std::string& text, std::string_view hint, ImVec2 size) {
    ui.glyphs->need(hint);
    const std::string label_id = "##" + std::string(id);
    const std::string hint_text(hint);
    ImGui::SetNextItemWidth(size.x);
    // The toolkit sizes a field's height by the frame padding.
    const float padding = std::max(0.0f, (size.y - ImGui::GetFontSize()) / 2.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, padding));
    const bool edited = ImGui::InputTextWithHint(label_id.c_str(), hint_text.c_str(), text.data(), text.capacity() + 1,
                                                 ImGuiInputTextFlags_CallbackResize, resize_string, &text);
    ImGui::PopStyleVar();
    ui.glyphs->need(text);
    report(ui, id, true);
    return edited;
}

void progress_bar(Ui& ui, std::uint8_t percent, std::string_view text, ImVec2 size) {
    ui.glyphs->need(text);
    const std::string overlay(text);
    ImGui::ProgressBar(std::clamp(percent / 100.0f, 0.0f, 1.0f), size, overlay.c_str());
}

ImVec2 Ui::gap(float logical) const { return ImVec2(0, px(logical) - ImGui::GetStyle().ItemSpacing.y); }

void fit_next_window(const Ui& ui, float width) {
    ImGui::SetNextWindowSizeConstraints(ImVec2(ui.px(width), 0), ImVec2(ui.px(width), 100000));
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
