#include <algorithm>

#include "app/actions.h"
#include "app/ui/screens.h"

namespace vantorel::app::ui {

void draw_create_room_window(LobbyApp& app, Ui& ui, const RoomView& view) {
    ui.glyphs->need("创建房间");
    fit_next_window(ui, 420);
    if (!ImGui::Begin("创建房间", &app.windows.create_room, floating_window_flags)) {
        ImGui::End();
        return;
    }
    struct Row {
        const char* caption;
        std::string* field;
    };
    const Row rows[] = {{"房间名称", &app.create_form.name}, {"游戏", &app.create_form.game},
                        {"MOD", &app.create_form.mod_name},  {"版本", &app.create_form.mod_version},
                        {"地图", &app.create_form.map_name}, {"地区", &app.create_form.region}};
    for (const Row& row : rows) {
        ImGui::AlignTextToFramePadding();
        label_sized(ui, row.caption, ImGui::GetStyleColorVec4(ImGuiCol_Text), ui.px(70, 28));
        ImGui::SameLine();
        text_field(ui, row.caption, *row.field, "", ui.px(300, 28));
    }
    ImGui::AlignTextToFramePadding();
    label(ui, "最大人数");
    ImGui::SameLine();
    int players = static_cast<int>(std::clamp<std::uint64_t>(app.create_form.max_players, 2, 8));
    ImGui::SetNextItemWidth(ui.px(200));
    if (ImGui::SliderInt("##最大人数", &players, 2, 8))
        app.create_form.max_players = static_cast<std::uint64_t>(players);
    if (ui.recorder) ui.recorder->record("最大人数", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
    ImGui::Checkbox("需要密码", &app.create_form.require_password);
    if (ui.recorder) ui.recorder->record("需要密码", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
    ImGui::Dummy(ui.gap(8));
    if (button(ui, "创建", !view.creating)) create_room(app);
    ImGui::SameLine();
    if (button(ui, "取消")) app.windows.create_room = false;
    ImGui::End();
}

}  // namespace vantorel::app::ui
