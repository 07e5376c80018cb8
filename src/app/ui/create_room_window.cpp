#include <algorithm>

#include "app/actions.h"
#include "app/map_catalogue.h"
#include "app/room_passwords.h"
#include "app/ui/map_preview.h"
#include "app/ui/screens.h"
#include "protocol/lobby_values.h"

namespace vantorel::app::ui {
namespace {

// Wide enough for the catalogue list and the preview beside it.
constexpr float picker_window_width = 580.0f;

}  // namespace

void draw_create_room_window(LobbyApp& app, Ui& ui, const RoomView& view) {
    ui.glyphs->need("创建房间");
    // A server with maps has the picker in place of the map's name.
    const bool picker = maps_enabled(app);
    fit_next_window(ui, picker ? picker_window_width : 420);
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
        if (picker && row.field == &app.create_form.map_name) continue;
        ImGui::AlignTextToFramePadding();
        label_sized(ui, row.caption, ImGui::GetStyleColorVec4(ImGuiCol_Text), ui.px(70, 28));
        ImGui::SameLine();
        text_field(ui, row.caption, *row.field, "", ui.px(300, 28));
    }
    // No more players than the chosen map has positions.
    int most_players = static_cast<int>(protocol::most_players);
    if (picker) {
        label_sized(ui, "地图", ImGui::GetStyleColorVec4(ImGuiCol_Text), ui.px(70, 20));
        draw_map_picker(app, ui, app.create_form.map_id);
        if (const protocol::MapEntry* map = find_map(app, app.create_form.map_id)) {
            most_players = static_cast<int>(
                std::clamp<std::uint64_t>(map->players, protocol::fewest_players, protocol::most_players));
        }
    }
    ImGui::AlignTextToFramePadding();
    label(ui, "最大人数");
    ImGui::SameLine();
    int players = static_cast<int>(std::clamp<std::uint64_t>(app.create_form.max_players, protocol::fewest_players,
                                                             static_cast<std::uint64_t>(most_players)));
    ImGui::SetNextItemWidth(ui.px(200));
    if (ImGui::SliderInt("##最大人数", &players, static_cast<int>(protocol::fewest_players), most_players))
        app.create_form.max_players = static_cast<std::uint64_t>(players);
    if (ui.recorder) ui.recorder->record("最大人数", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
    ImGui::Checkbox("需要密码", &app.create_form.require_password);
    if (ui.recorder) ui.recorder->record("需要密码", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
    // A server with passwords keeps the room's: the box then asks for it.
    if (app.create_form.require_password && passwords_enabled(app)) {
        ImGui::AlignTextToFramePadding();
        label_sized(ui, "密码", ImGui::GetStyleColorVec4(ImGuiCol_Text), ui.px(70, 28));
        ImGui::SameLine();
        if (password_field(ui, "房间密码", app.create_form.password, "1 到 32 个字符", ui.px(300, 28)) &&
            !view.creating) {
            create_room(app);
        }
    }
    ImGui::Dummy(ui.gap(8));
    if (button(ui, "创建", !view.creating)) create_room(app);
    ImGui::SameLine();
    if (button(ui, "取消")) app.windows.create_room = false;
    ImGui::End();
}

}  // namespace vantorel::app::ui
