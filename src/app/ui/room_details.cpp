#include <algorithm>

#include "app/actions.h"
#include "app/room_chat.h"
#include "app/server_version.h"
#include "app/ui/chat_pane.h"
#include "app/ui/map_preview.h"
#include "app/ui/screens.h"
#include "app/ui/slot_texts.h"

namespace vantorel::app::ui {

// A long value wraps within the panel, its lines under its first.
void detail_row(Ui& ui, std::string_view caption, std::string_view value) {
    label_sized(ui, caption, rgb(145, 145, 145), ui.px(48, 20));
    ImGui::SameLine();
    wrapped_label(ui, value, ImGui::GetStyleColorVec4(ImGuiCol_Text));
}

// The install button, while the runtime is missing and no install runs.
void draw_runtime_hint(LobbyApp& app, Ui& ui, bool one_line) {
    if (app.tasks.runtime_install.running() || app.launch.runtime_ready) return;
    if (button(ui, "安装运行库", true, one_line ? "尚未检测到 CnCNet YR 运行库" : std::string_view())) {
        start_runtime_install(app);
    }
}

// What the host's start waits for, in amber: under the button, or beside
// the buttons of a row (cut to the row's end, as the row keeps its height).
void draw_start_wait(Ui& ui, const RoomView& view, bool in_a_row) {
    const std::string& text = view.start_waits_for;
    if (text.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(226, 164, 59));
    if (in_a_row) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        fitted_label(ui, text, std::max(1.0f, ImGui::GetContentRegionAvail().x));
    } else {
        wrapped_label(ui, text, rgb(226, 164, 59));
    }
    ImGui::PopStyleColor();
    // Found by the same name as the buttons are.
    if (ui.recorder != nullptr) ui.recorder->record(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
}

void draw_last_result(Ui& ui, const protocol::Room& room) {
    if (!room.last_result || room.state == protocol::room_state_starting) return;
    const std::string text = last_result_line(*room.last_result);
    wrapped_label(ui, text, rgb(120, 190, 235));
    // Found by its text, as the buttons are.
    if (ui.recorder != nullptr) ui.recorder->record(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true);
}

namespace {

void draw_host_actions(LobbyApp& app, Ui& ui, const RoomView& view) {
    if (button(ui, "开始游戏", view.can_start)) start_room(app, view.shown->id);
    draw_start_wait(ui, view, false);
    draw_runtime_hint(app, ui, false);
}

// The host's choice for another member of its version 2 room: out, or out
// for good. The button under the member's row opens it, so that the row's
// values keep their width in the narrow pane.
void draw_kick_choice(LobbyApp& app, Ui& ui, const protocol::Room& room, const protocol::Member& member) {
    if (button(ui, "移出")) ImGui::OpenPopup("kick");
    if (!ImGui::BeginPopup("kick")) return;
    if (draw_kick_buttons(app, ui, room, member)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

bool draw_kick_buttons(LobbyApp& app, Ui& ui, const protocol::Room& room, const protocol::Member& member) {
    for (const bool ban : {false, true}) {
        if (button(ui, ban ? "移出并禁止再次加入" : "仅移出")) {
            kick_member(app, room.id, member.name, ban);
            return true;
        }
    }
    return false;
}

void draw_member_row(LobbyApp& app, Ui& ui, const RoomView& view, const protocol::Member& member) {
    label(ui, member.ready ? "●" : "○");
    ImGui::SameLine();
    label(ui, member.name);
    // A member that belongs to a player key.
    if (member.verified.value_or(false)) {
        ImGui::SameLine(0, ui.px(2));
        mark(ui, verified_mark, rgb(91, 191, 125), verified_hint);
    }
    ImGui::SameLine();
    label(ui,
          "队伍 " + std::to_string(member.team) + "  阵营 " + std::to_string(member.side) + "  颜色 " +
              std::to_string(member.color),
          rgb(145, 145, 145));
    // Another member's lines can be hidden: beside the values while they
    // fit the row, under them otherwise.
    if (view.in_room && &member != view.own && chat_enabled(app)) {
        ui.glyphs->need("取消屏蔽");
        const ImGuiStyle& style = ImGui::GetStyle();
        const float needed = ImGui::CalcTextSize("取消屏蔽").x + style.FramePadding.x * 2 + style.ItemSpacing.x;
        const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
        const bool beside = ImGui::GetItemRectMax().x + needed <= right;
        if (beside) {
            ImGui::SameLine();
        } else {
            ImGui::Indent(ui.px(22));
        }
        draw_mute_button(app, ui, member.name);
        if (!beside) ImGui::Unindent(ui.px(22));
    }
    if (view.may_kick && &member != view.own) {
        ImGui::PushID(&member);
        ImGui::Indent(ui.px(22));
        draw_kick_choice(app, ui, *view.shown, member);
        ImGui::Unindent(ui.px(22));
        ImGui::PopID();
    }
}

void draw_room_actions(LobbyApp& app, Ui& ui, const RoomView& view, bool in_a_row) {
    const protocol::Room& room = *view.shown;
    if (!view.in_room) {
        if (button(ui, "加入房间", view.can_join(room))) join_room(app, room.id);
        return;
    }
    draw_room_map_line(app, ui, view);
    if (view.host && in_a_row) {
        if (button(ui, "开始游戏", view.can_start)) start_room(app, room.id);
        ImGui::SameLine();
    } else if (view.host) {
        draw_host_actions(app, ui, view);
    } else if (view.own != nullptr) {
        if (toggle_button(ui, view.own->ready, "取消准备", "准备", view.can_ready)) toggle_ready(app, room.id);
        if (in_a_row) ImGui::SameLine();
    }
    if (button(ui, "离开房间", !view.leaving)) leave_room(app, room.id);
    if (view.may_close) {
        if (in_a_row) ImGui::SameLine();
        if (button(ui, "关闭房间", !view.leaving)) close_room(app, room.id);
    }
    if (view.host && in_a_row) {
        if (!app.tasks.runtime_install.running() && !app.launch.runtime_ready) {
            ImGui::SameLine();
            draw_runtime_hint(app, ui, true);
        }
        draw_start_wait(ui, view, true);
    }
}

void draw_room_details(LobbyApp& app, Ui& ui, const RoomView& view) {
    heading(ui, "房间详情");
    const protocol::Room* room = view.shown;
    if (room != nullptr && view.relays) draw_room_relay_line(app, ui, view);
    ImGui::Separator();
    if (room == nullptr) {
        label(ui, "选择一个房间查看详情", rgb(140, 140, 140));
        return;
    }
    if (view.slots || view.options) {
        draw_slot_room(app, ui, view);
        return;
    }
    detail_row(ui, "房间", room->name);
    detail_row(ui, "MOD", room->mod_name);
    detail_row(ui, "版本", room->mod_version);
    detail_row(ui, "地图", room->map_name);
    detail_row(ui, "地图文件", room->map_file);
    detail_row(ui, "房主", room->host);
    detail_row(ui, "地区", room->region);
    detail_row(ui, "人数", std::to_string(room->players) + " / " + std::to_string(room->max_players));
    detail_row(ui, "状态", room->status);
    detail_row(ui, "密码", room->require_password ? "需要" : "无");
    draw_room_map(app, ui, view);
    ImGui::Dummy(ui.gap(8));
    ImGui::Separator();
    strong_label(ui, "玩家");
    for (const protocol::Member& member : room->members) draw_member_row(app, ui, view, member);
    if (view.relays) draw_member_relay_tiers(ui, view);
    draw_font_warning(ui, view);
    ImGui::Dummy(ui.gap(12));
    draw_room_actions(app, ui, view);
}

void draw_launch_failure_window(LobbyApp& app, Ui& ui) {
    ui.glyphs->need("启动游戏失败");
    fit_next_window(ui, 560);
    ImGui::Begin("启动游戏失败", nullptr, floating_window_flags);
    scrolled_label(ui, "launch error", *app.launch.error, rgb(238, 105, 95), 240);
    ImGui::Dummy(ui.gap(10));
    if (button(ui, "重试启动")) retry_launch(app);
    ImGui::SameLine();
    if (button(ui, "打开设置")) {
        dismiss_launch_failure(app);
        open_settings(app);
    }
    ImGui::SameLine();
    if (button(ui, "返回房间")) return_to_room(app);
    ImGui::SameLine();
    if (button(ui, "关闭")) dismiss_launch_failure(app);
    ImGui::End();
}

}  // namespace vantorel::app::ui
