#include "app/ui/chat_pane.h"

#include <algorithm>

#include "app/actions.h"
#include "common/text.h"

namespace vantorel::app::ui {
namespace {

const ImVec4 player_line_color = rgb(225, 225, 225);
const ImVec4 room_line_color = rgb(120, 170, 235);
const ImVec4 warning_color = rgb(238, 105, 95);

std::string line_text(const ChatLine& line) {
    if (line.system) return line.time + " " + line.text;
    return line.time + " " + line.nickname + "：" + line.text;
}

// A typed line past the limit is not sent; the player is told why.
bool over_limit(std::string_view draft) {
    const std::string_view text = trim_unicode_whitespace(draft);
    std::size_t count = 0;
    for (std::size_t index = 0; index < text.size() && count <= chat_text_limit; ++count) {
        (void)next_code_point(text, index);
    }
    return count > chat_text_limit;
}

void draw_log(LobbyApp& app, Ui& ui, float height) {
    ImGui::BeginChild("chat log", ImVec2(0, height), false, ImGuiWindowFlags_AlwaysVerticalScrollbar);
    // Where the player left the log last frame: at its end, it follows what comes.
    const bool following = ImGui::GetScrollY() >= ImGui::GetScrollMaxY() - 1.0f;
    for (const ChatLine& line : app.chat.lines) {
        if (!line_shown(app.chat, line)) continue;
        wrapped_label(ui, line_text(line), line.system ? room_line_color : player_line_color);
    }
    if (following) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
}

}  // namespace

void draw_chat_pane(LobbyApp& app, Ui& ui, ImVec2 size) {
    ImGui::BeginChild("chat", size, true);
    const ImGuiStyle& style = ImGui::GetStyle();
    const bool too_long = over_limit(app.chat.draft);
    const float field_height = ui.px(28);
    const float below = field_height + style.ItemSpacing.y +
                        (too_long ? ImGui::GetTextLineHeight() + style.ItemSpacing.y : 0.0f);
    draw_log(app, ui, std::max(ui.px(40), ImGui::GetContentRegionAvail().y - below));

    if (too_long) label(ui, "消息最多 200 个字", warning_color);
    const char* send_text = "发送";
    const float button_width = ImGui::CalcTextSize(send_text).x + style.FramePadding.x * 2;
    const float field_width = std::max(ui.px(40), ImGui::GetContentRegionAvail().x - button_width - style.ItemSpacing.x);
    const bool entered = submit_field(ui, "聊天", app.chat.draft, "输入消息，按回车发送", ImVec2(field_width, field_height));
    ImGui::SameLine();
    const bool sendable = sendable_chat_text(app.chat.draft).has_value();
    const bool clicked = button(ui, send_text, sendable);
    if ((entered || clicked) && sendable) send_chat(app);
    ImGui::EndChild();
}

void draw_mute_button(LobbyApp& app, Ui& ui, const std::string& nickname) {
    const bool muted = is_muted(app.chat, nickname);
    ImGui::PushID(nickname.data(), nickname.data() + nickname.size());
    const bool clicked = toggle_button(ui, muted, "取消屏蔽", "屏蔽");
    ImGui::PopID();
    if (clicked) set_muted(app, nickname, !muted);
}

}  // namespace vantorel::app::ui
