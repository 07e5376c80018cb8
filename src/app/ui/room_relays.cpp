// The waiting room's relay: one line on the room's heading (or under it),
// which never scrolls out of sight, with the room's relay (the host's picker) and the
// player's own figure to it; and every member's figure with the members.

#include <algorithm>
#include <string>

#include "app/actions.h"
#include "app/relay_state.h"
#include "app/ui/screens.h"
#include "app/ui/slot_texts.h"

namespace vantorel::app::ui {
namespace {

const ImVec4 caption_color = rgb(145, 145, 145);
// Logical pixels: the widest the host's list is on the line.
constexpr float relay_list_width = 160.0f;

// A relay as the host's list names it: its name, region and ISP, and the
// player's own figure for it.
std::string relay_item_name(const LobbyApp& app, const protocol::RelayInfo& relay) {
    std::string details;
    for (const std::string& part : {relay.region, relay.isp}) {
        if (!part.empty()) details += part + " · ";
    }
    const protocol::RelayPing* figure = own_relay_figure(app.relays, relay.id);
    details += figure != nullptr && figure->loss < 100 ? std::to_string(figure->ms) + " ms"
                                                       : std::string(relay_tier_name(std::nullopt));
    return (relay.name.empty() ? relay.id : relay.name) + "（" + details + "）";
}

// The room's relay as it stands: "auto", the name the server gave, or the id.
std::string room_relay_name(const protocol::Room& room) {
    const std::string relay = room.relay.value_or(std::string(protocol::relay_auto));
    if (relay == protocol::relay_auto) return std::string(relay_auto_name);
    return room.relay_name && !room.relay_name->empty() ? *room.relay_name : relay;
}

void relay_list(LobbyApp& app, Ui& ui, const RoomView& view, float width) {
    const protocol::Room& room = *view.shown;
    const std::string chosen = room.relay.value_or(std::string(protocol::relay_auto));
    const bool listed = app.relays.server == app.lobby.described_address && app.relays.room_id == room.id;
    if (!begin_combo(ui, "中继服务器", room_relay_name(room), width, view.may_pick_relay)) return;
    if (combo_item(ui, relay_auto_name, chosen == protocol::relay_auto)) {
        pick_room_relay(app, room.id, std::string(protocol::relay_auto));
    }
    if (listed) {
        for (const protocol::RelayInfo& relay : app.relays.relays) {
            ImGui::PushID(relay.id.c_str());
            if (combo_item(ui, relay_item_name(app, relay), relay.id == chosen))
                pick_room_relay(app, room.id, relay.id);
            ImGui::PopID();
        }
    }
    end_combo();
}

}  // namespace

void draw_room_relay_line(LobbyApp& app, Ui& ui, const RoomView& view) {
    // Frames as tall as the heading's text, so that the line takes no more
    // height beside it than the heading does.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ui.px(6, 2));
    const ImGuiStyle& style = ImGui::GetStyle();
    ui.glyphs->need(relay_tier_caption);
    ui.glyphs->need("中继服务器");
    // The player's own figure, when it is a member: beside the relay while
    // both fit the line, under it otherwise.
    std::string own_tier;
    float own_width = 0;
    if (view.own != nullptr) {
        own_tier = std::string(relay_tier_name(view.own->relay_ms));
        ui.glyphs->need(own_tier);
        own_width = style.ItemSpacing.x * 3 + text_width(relay_tier_caption) + text_width(own_tier);
    }
    const float caption_width = text_width("中继服务器") + style.ItemSpacing.x;
    // Beside the heading while all of it fits there, under it otherwise.
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float gap = ui.px(16);
    if (ImGui::GetItemRectMax().x + gap + caption_width + ui.px(80) + own_width <= right) ImGui::SameLine(0, gap);

    ImGui::AlignTextToFramePadding();
    label(ui, "中继服务器", caption_color);
    ImGui::SameLine();
    const float room = std::max(1.0f, ImGui::GetContentRegionAvail().x);
    const bool beside = view.own != nullptr && room - own_width >= ui.px(80);
    const float list_width = std::min(ui.px(relay_list_width), beside ? room - own_width : room);
    if (view.host) {
        relay_list(app, ui, view, list_width);
    } else {
        ImGui::AlignTextToFramePadding();
        fitted_label(ui, room_relay_name(*view.shown), list_width);
    }
    if (view.own != nullptr) {
        if (beside) ImGui::SameLine(0, style.ItemSpacing.x * 2);
        ImGui::AlignTextToFramePadding();
        label(ui, relay_tier_caption, caption_color);
        ImGui::SameLine();
        label(ui, own_tier);
    }
    ImGui::PopStyleVar();
}

void draw_member_relay_tiers(Ui& ui, const RoomView& view) {
    const protocol::Room& room = *view.shown;
    std::string tiers = std::string(relay_tier_caption) + "：";
    for (std::size_t i = 0; i < room.members.size(); ++i) {
        const protocol::Member& member = room.members[i];
        tiers += (i == 0 ? "" : "　") + member.name + " " + std::string(relay_tier_name(member.relay_ms));
    }
    wrapped_label(ui, tiers, caption_color);
}

}  // namespace vantorel::app::ui
