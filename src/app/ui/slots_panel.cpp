// The waiting room of a version 2 room with slots or game settings: a wider
// panel, so that each member's slot fits on one row of a table.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "app/actions.h"
#include "app/chat_log.h"
#include "app/room_chat.h"
#include "app/server_version.h"
#include "app/ui/chat_pane.h"
#include "app/ui/map_preview.h"
#include "app/ui/screens.h"
#include "app/ui/slot_controls.h"
#include "app/ui/slot_texts.h"
#include "protocol/game_options.h"

namespace vantorel::app::ui {
namespace {

// Logical pixels. The panel of a room with slots, and its table's columns:
// the ready mark, the name, country, colour, team, start, spectating, and
// the other members' actions.
constexpr float slot_room_width = 580.0f;
constexpr float narrow_room_width = 250.0f;
constexpr float slot_columns[] = {16, 96, 84, 88, 52, 68, 28, 44};
constexpr const char* slot_headers[] = {"", "玩家", "国家", "颜色", "队伍", "位置", "观战", ""};
constexpr int slot_column_count = 8;
// The width of the game settings' lists.
constexpr float option_list_width = 150.0f;

const ImVec4 caption_color = rgb(145, 145, 145);

// Compact controls, so that a row of them fits the panel.
struct CompactFrames {
    explicit CompactFrames(const Ui& ui) {
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ui.px(6, 4));
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ui.px(4, 2));
    }
    ~CompactFrames() { ImGui::PopStyleVar(2); }
    CompactFrames(const CompactFrames&) = delete;
    CompactFrames& operator=(const CompactFrames&) = delete;
};

// The slot table's width: its columns' or the panel's, the wider.
float rows_width(const Ui& ui) {
    float width = 0;
    for (const float column : slot_columns) width += ui.px(column) + ImGui::GetStyle().CellPadding.x * 2;
    return std::max(width, ImGui::GetContentRegionAvail().x);
}

// A pick in the player's own row sends its slot with the value changed.
PickValue own_pick(LobbyApp& app, const RoomView& view, std::uint8_t SlotChoice::*field) {
    return [&app, &view, field](std::uint8_t value) {
        SlotChoice slot = slot_of(*view.own);
        slot.*field = value;
        change_slot(app, view.shown->id, slot);
    };
}

// Another member's mute and, for the host, its kick, behind one button, so
// that the row keeps to the panel.
void member_actions(LobbyApp& app, Ui& ui, const RoomView& view, const protocol::Member& member, bool chat) {
    if (button(ui, "更多")) ImGui::OpenPopup("member actions");
    if (!ImGui::BeginPopup("member actions")) return;
    // Either choice closes it.
    const bool muted = is_muted(app.chat, member.name);
    if (chat) draw_mute_button(app, ui, member.name);
    const bool kicked = view.may_kick && draw_kick_buttons(app, ui, *view.shown, member);
    if (kicked || is_muted(app.chat, member.name) != muted) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void slot_row(LobbyApp& app, Ui& ui, const RoomView& view, const protocol::Member& member, bool chat) {
    const bool own = &member == view.own;
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    label(ui, view.counts_ready(member) ? "●" : "○");

    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    const bool verified = member.verified.value_or(false);
    ui.glyphs->need(verified_mark);
    const float mark_width =
        verified ? ImGui::CalcTextSize(verified_mark.data(), verified_mark.data() + verified_mark.size()).x + ui.px(2)
                 : 0.0f;
    fitted_label(ui, member.name, ImGui::GetContentRegionAvail().x - mark_width);
    if (verified) {
        ImGui::SameLine(0, ui.px(2));
        mark(ui, verified_mark, rgb(91, 191, 125), verified_hint);
    }

    const std::uint8_t start = member.start.value_or(protocol::start_random);
    ImGui::TableNextColumn();
    if (own) {
        value_list(ui, "国家", country_name(member.side), member.side, country_names(), view.may_change_slot,
                   own_pick(app, view, &SlotChoice::side));
    } else {
        ImGui::AlignTextToFramePadding();
        label(ui, country_name(member.side));
    }
    ImGui::TableNextColumn();
    if (own) {
        color_list(
            ui, member.color, view.may_change_slot, [&](std::uint8_t c) { return view.color_taken(c); },
            own_pick(app, view, &SlotChoice::color));
    } else {
        color_value(ui, member.color);
    }
    ImGui::TableNextColumn();
    if (own) {
        value_list(ui, "队伍", team_name(member.team), member.team, team_names(), view.may_change_slot,
                   own_pick(app, view, &SlotChoice::team));
    } else {
        ImGui::AlignTextToFramePadding();
        label(ui, team_name(member.team));
    }
    ImGui::TableNextColumn();
    bool spectator = member.spectator.value_or(false);
    if (own && !spectator) {
        start_list(
            ui, start, view.start_positions, view.may_change_slot, [&](std::uint8_t s) { return view.start_taken(s); },
            own_pick(app, view, &SlotChoice::start));
    } else {
        ImGui::AlignTextToFramePadding();
        if (spectator) {
            label(ui, no_start_name, caption_color);
        } else {
            label(ui, start_name(start));
        }
    }
    ImGui::TableNextColumn();
    if (own) {
        if (checkbox(ui, "观战", spectator, view.may_change_slot, false)) {
            SlotChoice slot = slot_of(member);
            slot.spectator = spectator;
            change_slot(app, view.shown->id, slot);
        }
    } else if (spectator) {
        ImGui::AlignTextToFramePadding();
        mark(ui, spectator_mark, rgb(120, 170, 235), spectator_hint);
    }
    ImGui::TableNextColumn();
    if (!own && view.in_room && (chat || view.may_kick)) member_actions(app, ui, view, member, chat);
}

// One setting in its cell: the caption and the host's control, or its value.
void option_cell(LobbyApp& app, Ui& ui, const RoomView& view, const protocol::GameOptionInfo& option,
                 float caption_width) {
    const protocol::GameOptions options = view.shown->options.value_or(protocol::GameOptions{});
    const std::uint32_t value = option.get(options).value_or(option.default_value);
    const auto change = [&](std::uint32_t next) {
        protocol::GameOptions changed = options;
        option.set(changed, next);
        set_game_options(app, view.shown->id, changed);
    };
    const float caption_x = ImGui::GetCursorPosX();
    const auto caption = [&] {
        ImGui::AlignTextToFramePadding();
        label(ui, option.label, caption_color);
        ImGui::SameLine();
        ImGui::SetCursorPosX(caption_x + caption_width);
    };
    if (!view.host) {
        caption();
        label(ui, option_value_text(option, value));
        return;
    }
    if (option.kind == protocol::GameOptionKind::flag) {
        bool on = value != 0;
        if (checkbox(ui, option.label, on, view.may_change_options)) change(on ? 1 : 0);
        if (on == (option.default_value != 0)) {
            ImGui::SameLine(0, ui.px(2));
            label(ui, default_mark, caption_color);
        }
        return;
    }
    caption();
    if (!begin_combo(ui, option.label, option_value_text(option, value), ui.px(option_list_width),
                     view.may_change_options))
        return;
    for (std::uint32_t item = option.minimum; item <= option.maximum; item += option.step) {
        if (combo_item(ui, option_value_text(option, item), item == value)) change(item);
    }
    end_combo();
}

// A detail in half the panel: a value too long for it is cut, and shows
// whole under the pointer. (A table's cell cannot hold wrapped lines.)
void detail_cell(Ui& ui, std::string_view caption, std::string_view value) {
    label_sized(ui, caption, caption_color, ui.px(48, 20));
    ImGui::SameLine();
    const float room = ImGui::GetContentRegionAvail().x;
    fitted_label(ui, value, room);
    if (ImGui::IsItemHovered() && ImGui::CalcTextSize(value.data(), value.data() + value.size()).x > room) {
        ImGui::SetTooltip("%.*s", static_cast<int>(value.size()), value.data());
    }
}

}  // namespace

float details_width_of(const LobbyApp& app) {
    const protocol::ServerInfo* server = v2_server(app);
    const bool wide =
        server != nullptr && (server->has(protocol::feature::slots) || server->has(protocol::feature::options));
    return wide ? slot_room_width : narrow_room_width;
}

void draw_slot_table(LobbyApp& app, Ui& ui, const RoomView& view) {
    const bool chat = view.in_room && chat_enabled(app);
    CompactFrames compact(ui);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit;
    // Never narrower than its columns: a narrow panel scrolls sideways.
    if (!ImGui::BeginTable("slots", slot_column_count, flags, ImVec2(rows_width(ui), 0))) return;
    for (const float width : slot_columns)
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, ui.px(width));
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
    for (const char* header : slot_headers) {
        ImGui::TableNextColumn();
        strong_label(ui, header, rgb(180, 180, 180));
    }
    for (const protocol::Member& member : view.shown->members) {
        ImGui::PushID(&member);
        slot_row(app, ui, view, member, chat);
        ImGui::PopID();
    }
    if (view.computers) draw_computer_rows(app, ui, view);
    ImGui::EndTable();
}

void draw_game_options(LobbyApp& app, Ui& ui, const RoomView& view) {
    strong_label(ui, "游戏设置");
    CompactFrames compact(ui);
    if (!ImGui::BeginTable("options", 2, ImGuiTableFlags_SizingStretchSame, ImVec2(rows_width(ui), 0))) return;
    // The numbers first, then the switches, two to a row.
    for (const protocol::GameOptionKind kind : {protocol::GameOptionKind::number, protocol::GameOptionKind::flag}) {
        // The values of one kind line up after its longest caption.
        float caption_width = 0;
        for (const protocol::GameOptionInfo& option : protocol::game_option_table()) {
            ui.glyphs->need(option.label);
            if (option.kind != kind) continue;
            const float width = ImGui::CalcTextSize(option.label.data(), option.label.data() + option.label.size()).x;
            caption_width = std::max(caption_width, width + ImGui::GetStyle().ItemSpacing.x);
        }
        int column = 0;
        for (const protocol::GameOptionInfo& option : protocol::game_option_table()) {
            if (option.kind != kind) continue;
            if (column++ % 2 == 0) ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::PushID(option.key.data(), option.key.data() + option.key.size());
            option_cell(app, ui, view, option, caption_width);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
}

void draw_slot_room(LobbyApp& app, Ui& ui, const RoomView& view) {
    const protocol::Room& room = *view.shown;
    // The actions stay in sight under the rest, which scrolls (sideways too,
    // in a window too narrow for the rows).
    const ImGuiStyle& style = ImGui::GetStyle();
    // The room's map line, while it shows, stands above the actions.
    const float actions_height =
        ImGui::GetFrameHeightWithSpacing() + style.ItemSpacing.y + room_map_line_height(app, ui, view);
    const float body_height = std::max(ImGui::GetFrameHeight(), ImGui::GetContentRegionAvail().y - actions_height);
    // One child per room: another room is shown from its top.
    ImGui::PushID(room.id.c_str());
    ImGui::BeginChild("slot room", ImVec2(0, body_height), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_AlwaysVerticalScrollbar);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, ui.px(5)));
    // The details two to a row, in the order of the narrow panel.
    const std::string players = std::to_string(room.players) + " / " + std::to_string(room.max_players);
    const std::pair<std::string_view, std::string_view> details[] =
        {{"房间", room.name},         {"MOD", room.mod_name},
         {"版本", room.mod_version},  {"地图", room.map_name},
         {"地图文件", room.map_file}, {"房主", room.host},
         {"地区", room.region},       {"人数", players},
         {"状态", room.status},       {"密码", room.require_password ? "需要" : "无"}};
    if (ImGui::BeginTable("details", 2, ImGuiTableFlags_SizingStretchSame)) {
        for (const auto& [caption, value] : details) {
            ImGui::TableNextColumn();
            detail_cell(ui, caption, value);
        }
        ImGui::EndTable();
    }
    draw_room_map(app, ui, view);
    ImGui::Separator();
    strong_label(ui, "玩家");
    // Beside the heading, so that the settings below keep their places.
    if (view.slots && view.computers && view.host) {
        ImGui::SameLine();
        draw_add_computer(app, ui, view);
    }
    if (view.slots) {
        draw_slot_table(app, ui, view);
    } else {
        for (const protocol::Member& member : room.members) draw_member_row(app, ui, view, member);
    }
    draw_last_result(ui, room);
    if (view.options) {
        ImGui::Separator();
        draw_game_options(app, ui, view);
    }
    // Last, so that the rows and settings above keep their places.
    if (view.relays) {
        ImGui::Separator();
        draw_member_relay_tiers(ui, view);
    }
    draw_auto_start(app, ui, view);
    draw_font_warning(ui, view);
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopID();
    ImGui::Separator();
    draw_room_actions(app, ui, view, true);
}

}  // namespace vantorel::app::ui
