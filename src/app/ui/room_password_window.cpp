// The password a room asks for before the player joins it (v2, feature
// "password"): a masked field, and the server's refusal of the last try.

#include "app/actions.h"
#include "app/ui/screens.h"

namespace vantorel::app::ui {

void draw_room_password_window(LobbyApp& app, Ui& ui, const RoomView& view) {
    PasswordPrompt& prompt = *app.windows.room_password;
    ui.glyphs->need("输入房间密码");
    fit_next_window(ui, 360);
    // A question for the player: in the middle of the window, where it is seen.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    bool open = true;
    const bool shown = ImGui::Begin("输入房间密码", &open, floating_window_flags);
    bool join = false;
    bool cancel = !open;
    if (shown) {
        wrapped_label(ui, "房间：" + prompt.room_name, ImGui::GetStyleColorVec4(ImGuiCol_Text));
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        const bool entered = password_field(ui, "房间密码", prompt.password, "", ui.px(300, 28));
        if (prompt.error) wrapped_label(ui, *prompt.error, rgb(238, 105, 95));
        ImGui::Dummy(ui.gap(8));
        const bool can_join = !view.joining && !prompt.password.empty();
        join = (button(ui, "确定", can_join) || entered) && can_join;
        ImGui::SameLine();
        cancel = button(ui, "取消") || cancel;
    }
    ImGui::End();
    // Last: either one ends the prompt drawn above.
    if (join) join_with_password(app);
    if (cancel) cancel_room_password(app);
}

}  // namespace vantorel::app::ui
