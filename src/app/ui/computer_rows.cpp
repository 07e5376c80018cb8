// The waiting room's computer players: a row each after the members' in the
// slot table. The host's rows hold the slot lists of the player's own row,
// the difficulty and "移除"; the others read the values.

#include <cstddef>
#include <string>

#include "app/actions.h"
#include "app/ui/screens.h"
#include "app/ui/slot_controls.h"
#include "app/ui/slot_texts.h"
#include "protocol/game_options.h"

namespace vantorel::app::ui {
namespace {

// A pick in a computer's row sends the room's list with that value changed.
PickValue computer_pick(LobbyApp& app, const RoomView& view, std::size_t index,
                        std::uint8_t protocol::Computer::*field) {
    return [&app, &view, index, field](std::uint8_t value) {
        protocol::Computer changed = view.shown->computers[index];
        changed.*field = value;
        change_computer(app, view.shown->id, index, changed);
    };
}

void read_only(Ui& ui, std::string_view text) {
    ImGui::AlignTextToFramePadding();
    label(ui, text);
}

void computer_row(LobbyApp& app, Ui& ui, const RoomView& view, std::size_t index) {
    const protocol::Computer& computer = view.shown->computers[index];
    const bool controls = view.host;
    const bool enabled = view.may_change_computers;
    ImGui::TableNextRow();
    // A computer is ready all along.
    ImGui::TableNextColumn();
    read_only(ui, "●");

    ImGui::TableNextColumn();
    if (controls) {
        value_list(ui, "难度", computer_name(computer.difficulty), computer.difficulty, difficulty_names(), enabled,
                   computer_pick(app, view, index, &protocol::Computer::difficulty));
    } else {
        ImGui::AlignTextToFramePadding();
        fitted_label(ui, computer_name(computer.difficulty), ImGui::GetContentRegionAvail().x);
    }
    ImGui::TableNextColumn();
    if (controls) {
        value_list(ui, "国家", country_name(computer.side), computer.side, country_names(), enabled,
                   computer_pick(app, view, index, &protocol::Computer::side));
    } else {
        read_only(ui, country_name(computer.side));
    }
    ImGui::TableNextColumn();
    if (controls) {
        color_list(
            ui, computer.color, enabled, [&](std::uint8_t color) { return view.color_taken(color, index); },
            computer_pick(app, view, index, &protocol::Computer::color));
    } else {
        color_value(ui, computer.color);
    }
    ImGui::TableNextColumn();
    if (controls) {
        value_list(ui, "队伍", team_name(computer.team), computer.team, team_names(), enabled,
                   computer_pick(app, view, index, &protocol::Computer::team));
    } else {
        read_only(ui, team_name(computer.team));
    }
    ImGui::TableNextColumn();
    if (controls) {
        start_list(
            ui, computer.start, view.start_positions, enabled,
            [&](std::uint8_t start) { return view.start_taken(start, index); },
            computer_pick(app, view, index, &protocol::Computer::start));
    } else {
        read_only(ui, start_name(computer.start));
    }
    // A computer never watches.
    ImGui::TableNextColumn();
    ImGui::TableNextColumn();
    if (controls && button(ui, "移除", enabled)) remove_computer(app, view.shown->id, index);
}

}  // namespace

void draw_computer_rows(LobbyApp& app, Ui& ui, const RoomView& view) {
    for (std::size_t index = 0; index < view.shown->computers.size(); ++index) {
        ImGui::PushID("computer");
        ImGui::PushID(static_cast<int>(index));
        computer_row(app, ui, view, index);
        ImGui::PopID();
        ImGui::PopID();
    }
}

void draw_add_computer(LobbyApp& app, Ui& ui, const RoomView& view) {
    // No taller than the heading's line it shares.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 0));
    const bool clicked = button(ui, "添加电脑", view.may_add_computer);
    const ImVec2 top = ImGui::GetItemRectMin();
    const float foot = ImGui::GetItemRectMax().y;
    ImGui::PopStyleVar();
    if (clicked) ImGui::OpenPopup("add computer");
    // The list drops from the button's foot, as the rows' lists drop from
    // theirs, in place of where the mouse was: it leaves the caption in
    // sight. Where the window ends too soon below, it rises from the top.
    if (ImGui::IsPopupOpen("add computer")) {
        const float height = static_cast<float>(difficulty_names().size()) * ImGui::GetTextLineHeightWithSpacing() +
                             ImGui::GetStyle().WindowPadding.y * 2;
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        const bool below = foot + height <= viewport->WorkPos.y + viewport->WorkSize.y;
        ImGui::SetNextWindowPos(ImVec2(top.x, below ? foot : top.y), ImGuiCond_Always, ImVec2(0, below ? 0 : 1));
    }
    if (!ImGui::BeginPopup("add computer")) return;
    for (const SlotValueName& difficulty : difficulty_names()) {
        if (combo_item(ui, difficulty.name, false)) add_computer(app, view.shown->id, difficulty.value);
    }
    ImGui::EndPopup();
}

}  // namespace vantorel::app::ui
