#include "app/room_view.h"

#include <algorithm>

#include "app/lobby_requests.h"
#include "app/map_fetch.h"
#include "app/map_lookup.h"
#include "app/relay_pings.h"
#include "app/server_version.h"
#include "common/text.h"
#include "launcher/game_font.h"
#include "protocol/game_options.h"
#include "protocol/lobby_values.h"
#include "protocol/players.h"

namespace vantorel::app {
namespace {

// The most of a relay's name the host's line shows.
constexpr std::size_t relay_name_shown_limit = 40;

// The start positions of the room's map, when the client knows them: a
// catalogue map's from the server's catalogue, the built-in map's; any of
// them otherwise, and the server refuses what the map lacks.
std::uint8_t start_positions_of(const LobbyApp& app, const protocol::Room& room) {
    if (room.map_id) {
        if (const protocol::MapEntry* map = find_map(app, *room.map_id)) {
            return static_cast<std::uint8_t>(std::clamp<std::uint64_t>(map->players, 1, protocol::start_last));
        }
    }
    if (room.map_file == protocol::snow_valley_map_file && (!room.map_id || *room.map_id == builtin_map_id())) {
        return protocol::snow_valley_start_positions;
    }
    return protocol::start_last;
}

// The start on its way, through the relay the room names, if it names one.
std::string start_sent_line(const RoomView& view) {
    const std::optional<std::string>& relay = view.shown->relay_name;
    const std::string name = view.relays && relay ? one_line_excerpt(*relay, relay_name_shown_limit) : std::string();
    if (name.empty()) return "正在发送开局指令...";
    return "正在发送开局指令（中继服务器：" + name + "）...";
}

// The first thing the host's start waits for, in the order the host can
// see to it: the game under way, the runtime, the map, the player's own
// figures for the relays, the players.
std::string start_waits_for(const LobbyApp& app, const RoomView& view) {
    const protocol::Room& room = *view.shown;
    if (room.state == protocol::room_state_starting) return "游戏进行中，所有玩家的游戏结束后才能再次开始";
    if (awaiting<api::request::StartRoom>(app)) return start_sent_line(view);
    if (app.tasks.runtime_install.running()) return "正在安装 CnCNet YR 运行库";
    if (!app.launch.runtime_ready) return "尚未检测到 CnCNet YR 运行库";
    if (!view.holds_map) return "等待房间地图下载完成";
    // The server picks the relay by every member's figures: the host's go first.
    if (view.relays && measuring_relays(app)) return "正在测量到中继服务器的延迟";
    if (room.members.size() < protocol::fewest_players) {
        return "等待其他玩家加入，至少需要 " + std::to_string(protocol::fewest_players) + " 名玩家";
    }
    std::string waiting;
    for (const protocol::Member& member : room.members) {
        if (&member == view.own || member.ready) continue;
        waiting += (waiting.empty() ? "" : "、") + member.name;
    }
    return waiting.empty() ? std::string() : "等待玩家准备：" + waiting;
}

}  // namespace

namespace {

// Whether a computer of the room other than the one at skip holds the value.
bool computer_holds(const protocol::Room& room, std::optional<std::size_t> skip,
                    std::uint8_t protocol::Computer::*field, std::uint8_t value) {
    for (std::size_t index = 0; index < room.computers.size(); ++index) {
        if (index != skip && room.computers[index].*field == value) return true;
    }
    return false;
}

}  // namespace

bool RoomView::color_taken(std::uint8_t color, std::optional<std::size_t> computer) const {
    if (shown == nullptr || color == protocol::color_random) return false;
    const protocol::Member* self = computer ? nullptr : own;
    return std::any_of(shown->members.begin(), shown->members.end(),
                       [&](const protocol::Member& member) { return &member != self && member.color == color; }) ||
           computer_holds(*shown, computer, &protocol::Computer::color, color);
}

bool RoomView::start_taken(std::uint8_t start, std::optional<std::size_t> computer) const {
    if (shown == nullptr || start == protocol::start_random) return false;
    const protocol::Member* self = computer ? nullptr : own;
    return std::any_of(shown->members.begin(), shown->members.end(),
                       [&](const protocol::Member& member) {
                           return &member != self && !member.spectator.value_or(false) &&
                                  member.start.value_or(0) == start;
                       }) ||
           computer_holds(*shown, computer, &protocol::Computer::start, start);
}

RoomView room_view(const LobbyApp& app) {
    RoomView view;
    view.creating = awaiting<api::request::CreateRoom>(app);
    view.joining = awaiting<api::request::JoinRoom>(app);
    view.leaving = awaiting<api::request::LeaveRoom>(app) || awaiting<api::request::CloseRoom>(app);

    const std::optional<std::string>& selected = app.lobby.selected_room_id;
    const std::optional<protocol::Room>& current = app.lobby.current_room;
    if (current) view.current_room_id = current->id;
    if (!selected) return view;
    if (current && current->id == *selected) {
        view.shown = &*current;
        view.in_room = true;
    } else {
        const auto found = std::find_if(app.lobby.rooms.begin(), app.lobby.rooms.end(),
                                        [&](const protocol::Room& room) { return room.id == *selected; });
        if (found == app.lobby.rooms.end()) return view;
        view.shown = &*found;
    }

    const protocol::Room& room = *view.shown;
    const protocol::ServerInfo* server = v2_server(app);
    const bool v2_room = server != nullptr && room.protocol.value_or(1) >= protocol::protocol_version_2;
    view.slots = v2_room && server->has(protocol::feature::slots);
    view.options = v2_room && server->has(protocol::feature::options);
    view.relays = v2_room && server->has(protocol::feature::relays);
    view.auto_start = v2_room && server->has(protocol::feature::auto_start);
    view.computers = v2_room && server->has(protocol::feature::computers);
    view.start_positions = start_positions_of(app, room);
    if (!view.in_room) return view;

    view.may_close = protocol::is_same_player(app.lobby.nickname, room.host);
    view.own = protocol::find_member(room, app.lobby.nickname);
    view.host = view.own != nullptr && view.own->host;
    view.may_kick = view.host && v2_room && server->has(protocol::feature::identity);
    view.holds_map = holds_room_map(app);
    view.can_ready = view.own != nullptr && (view.own->ready || view.holds_map);
    view.start_waits_for = view.host ? start_waits_for(app, view) : std::string();
    view.can_start = view.host && view.start_waits_for.empty();

    const bool waiting = room.state != protocol::room_state_starting && !view.leaving;
    view.may_change_slot = view.slots && view.own != nullptr && (view.host || !view.own->ready) && waiting &&
                           !awaiting<api::request::SetReady>(app) && !awaiting<api::request::StartRoom>(app);
    view.may_change_options = view.options && view.host && waiting && !awaiting<api::request::SetOptions>(app) &&
                              !awaiting<api::request::StartRoom>(app);
    view.may_change_computers = view.computers && view.host && waiting && !awaiting<api::request::SetComputers>(app) &&
                                !awaiting<api::request::StartRoom>(app);
    const auto players =
        static_cast<std::size_t>(std::count_if(room.members.begin(), room.members.end(),
                                               [](const protocol::Member& m) { return !m.spectator.value_or(false); }));
    const std::size_t seats = players + room.computers.size();
    view.may_add_computer =
        view.may_change_computers && seats < room.max_players && seats < std::size_t{view.start_positions};
    view.may_pick_relay = view.relays && view.host && room.state == protocol::room_state_waiting && !view.leaving &&
                          !awaiting<api::request::SetRoomRelay>(app) && !awaiting<api::request::StartRoom>(app);
    view.may_set_auto_start = view.auto_start && view.host && room.state == protocol::room_state_waiting &&
                              !view.leaving && !awaiting<api::request::SetAutoStart>(app) &&
                              !awaiting<api::request::StartRoom>(app);
    view.names_may_not_show = app.launch.chinese_font_missing && launcher::needs_chinese_font(room);
    return view;
}

std::string last_result_line(const protocol::LastResult& result) {
    std::string outcome;
    if (result.disputed) {
        outcome = "结果有争议";
    } else if (result.winners.empty()) {
        outcome = "没有玩家获胜";
    } else {
        for (const std::string& winner : result.winners) outcome += (outcome.empty() ? "" : "、") + winner;
        outcome += "获胜";
    }
    const std::string took =
        result.duration < 60 ? "用时不到 1 分钟" : "用时 " + std::to_string((result.duration + 30) / 60) + " 分钟";
    return "上一局：" + outcome + "，" + took;
}

}  // namespace vantorel::app
