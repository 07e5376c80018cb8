// The lobby's actions: each sends its requests to the API worker.

#include <algorithm>
#include <chrono>

#include "api/api_operations.h"
#include "app/actions.h"
#include "app/lobby_requests.h"
#include "app/map_catalogue.h"
#include "app/map_fetch.h"
#include "app/room_passwords.h"
#include "app/server_version.h"
#include "common/text.h"
#include "protocol/game_options.h"
#include "protocol/lobby_values.h"
#include "protocol/players.h"

namespace vantorel::app {
namespace {

const protocol::Room* listed_room(const LobbyApp& app, const std::string& room_id) {
    const auto found = std::find_if(app.lobby.rooms.begin(), app.lobby.rooms.end(),
                                    [&](const protocol::Room& room) { return room.id == room_id; });
    return found == app.lobby.rooms.end() ? nullptr : &*found;
}

const protocol::Room* current_room(const LobbyApp& app, const std::string& room_id) {
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    return room && room->id == room_id ? &*room : nullptr;
}

std::string trimmed(const std::string& text) { return std::string(trim_unicode_whitespace(text)); }

}  // namespace

void send_request(LobbyApp& app, api::ApiRequest request) {
    app.tasks.api.unanswered.push_back(request);
    app.tasks.api.requests.send(std::move(request));
}

void request_room_list(LobbyApp& app, std::uint64_t now) {
    app.lobby.rooms_request_pending = true;
    // A server whose version is still undecided is asked again with the list.
    const auto server = app.lobby.servers.find(app.lobby.described_address);
    if (server != app.lobby.servers.end() && server->second.known == ServerVersion::Known::undecided) {
        describe_server(app);
    }
    send_request(app, api::request::ListRooms{app.lobby.described_address, server_key(app)});
    app.lobby.last_rooms_refresh = now;
}

void refresh_rooms(LobbyApp& app, std::uint64_t now) {
    app.lines.player_acted();
    request_room_list(app, now);
}

void select_room(LobbyApp& app, const std::string& room_id) {
    app.lines.player_acted();
    app.lobby.selected_room_id = room_id;
}

void join_room(LobbyApp& app, const std::string& room_id) {
    app.lines.player_acted();
    if (const protocol::Room* room = listed_room(app, room_id); room != nullptr && asks_password(app, *room)) {
        app.windows.room_password = PasswordPrompt{room_id, room->name, {}, std::nullopt};
        return;
    }
    send_request(app, api::request::JoinRoom{app.lobby.described_address, room_id, app.lobby.nickname, server_key(app)});
    if (const protocol::Room* room = listed_room(app, room_id)) app.lines.show("正在加入 " + room->name + "...");
}

// The room stays the current room until the server has let the player go.
void leave_room(LobbyApp& app, const std::string& room_id) {
    app.lines.player_acted();
    send_request(app, api::request::LeaveRoom{app.lobby.described_address, room_id, app.lobby.nickname, server_key(app)});
}

void close_room(LobbyApp& app, const std::string& room_id) {
    app.lines.player_acted();
    send_request(app, api::request::CloseRoom{app.lobby.described_address, room_id, server_key(app)});
}

void toggle_ready(LobbyApp& app, const std::string& room_id) {
    app.lines.player_acted();
    const protocol::Room* room = current_room(app, room_id);
    const protocol::Member* entry = room == nullptr ? nullptr : protocol::find_member(*room, app.lobby.nickname);
    if (entry == nullptr) return;
    // Ready only with the room's map at hand: the game could not start without it.
    if (!entry->ready && !holds_room_map(app)) return;
    send_request(app, api::request::SetReady{app.lobby.described_address, room_id, app.lobby.nickname, !entry->ready,
                                             entry->team, entry->side, entry->color, server_key(app)});
}

SlotChoice slot_of(const protocol::Member& member) {
    return SlotChoice{member.side, member.color, member.team, member.start.value_or(protocol::start_random),
                      member.spectator.value_or(false)};
}

void change_slot(LobbyApp& app, const std::string& room_id, const SlotChoice& slot) {
    app.lines.player_acted();
    const protocol::Room* room = current_room(app, room_id);
    const protocol::Member* entry = room == nullptr ? nullptr : protocol::find_member(*room, app.lobby.nickname);
    if (entry == nullptr || v2_server(app) == nullptr || slot_of(*entry) == slot) return;
    api::request::SetReady ready{app.lobby.described_address,
                                 room_id,
                                 app.lobby.nickname,
                                 entry->ready,
                                 slot.team,
                                 slot.side,
                                 slot.color,
                                 server_key(app)};
    ready.start = slot.start;
    ready.spectator = slot.spectator;
    send_request(app, std::move(ready));
}

void set_game_options(LobbyApp& app, const std::string& room_id, const protocol::GameOptions& options) {
    app.lines.player_acted();
    const protocol::Room* room = current_room(app, room_id);
    if (room == nullptr || v2_server(app) == nullptr) return;
    send_request(app, api::request::SetOptions{app.lobby.described_address, room_id, app.lobby.nickname, options,
                                               server_key(app)});
}

namespace {

// The host's new list of computers for its current room, sent unless it is
// the room's own.
void send_computers(LobbyApp& app, const protocol::Room& room, std::vector<protocol::Computer> computers) {
    if (computers == room.computers) return;
    send_request(app, api::request::SetComputers{app.lobby.described_address, room.id, app.lobby.nickname,
                                                 std::move(computers), server_key(app)});
}

// The current room, when the player hosts it on a version 2 server.
const protocol::Room* hosted_room(LobbyApp& app, const std::string& room_id) {
    app.lines.player_acted();
    const protocol::Room* room = current_room(app, room_id);
    if (room == nullptr || v2_server(app) == nullptr) return nullptr;
    const protocol::Member* entry = protocol::find_member(*room, app.lobby.nickname);
    return entry != nullptr && entry->host ? room : nullptr;
}

}  // namespace

void add_computer(LobbyApp& app, const std::string& room_id, std::uint8_t difficulty) {
    const protocol::Room* room = hosted_room(app, room_id);
    if (room == nullptr) return;
    std::vector<protocol::Computer> computers = room->computers;
    computers.push_back(protocol::Computer{difficulty, protocol::side_random, protocol::color_random,
                                           protocol::team_none, protocol::start_random});
    send_computers(app, *room, std::move(computers));
}

void change_computer(LobbyApp& app, const std::string& room_id, std::size_t index, const protocol::Computer& computer) {
    const protocol::Room* room = hosted_room(app, room_id);
    if (room == nullptr || index >= room->computers.size()) return;
    std::vector<protocol::Computer> computers = room->computers;
    computers[index] = computer;
    send_computers(app, *room, std::move(computers));
}

void remove_computer(LobbyApp& app, const std::string& room_id, std::size_t index) {
    const protocol::Room* room = hosted_room(app, room_id);
    if (room == nullptr || index >= room->computers.size()) return;
    std::vector<protocol::Computer> computers = room->computers;
    computers.erase(computers.begin() + static_cast<std::ptrdiff_t>(index));
    send_computers(app, *room, std::move(computers));
}

void pick_room_relay(LobbyApp& app, const std::string& room_id, const std::string& relay) {
    app.lines.player_acted();
    const protocol::Room* room = current_room(app, room_id);
    if (room == nullptr || v2_server(app) == nullptr) return;
    const protocol::Member* entry = protocol::find_member(*room, app.lobby.nickname);
    if (entry == nullptr || !entry->host) return;
    // The relay the room has already sends nothing.
    if (room->relay.value_or(std::string(protocol::relay_auto)) == relay) return;
    send_request(app, api::request::SetRoomRelay{app.lobby.described_address, room_id, app.lobby.nickname, relay,
                                                 server_key(app)});
}

void set_auto_start(LobbyApp& app, const std::string& room_id, bool on) {
    app.lines.player_acted();
    const protocol::Room* room = current_room(app, room_id);
    if (room == nullptr || v2_server(app) == nullptr) return;
    const protocol::Member* entry = protocol::find_member(*room, app.lobby.nickname);
    if (entry == nullptr || !entry->host || room->auto_start.value_or(false) == on) return;
    send_request(app, api::request::SetAutoStart{app.lobby.described_address, room_id, app.lobby.nickname, on,
                                                 server_key(app)});
}

void start_room(LobbyApp& app, const std::string& room_id) {
    app.lines.player_acted();
    // The host has no ready button: a server that keeps the host's entry
    // not ready hears it from the start, with the host's slot unchanged.
    const protocol::Room* room = current_room(app, room_id);
    const protocol::Member* entry = room == nullptr ? nullptr : protocol::find_member(*room, app.lobby.nickname);
    if (entry != nullptr && !entry->ready) {
        send_request(app, api::request::SetReady{app.lobby.described_address, room_id, app.lobby.nickname, true,
                                                 entry->team, entry->side, entry->color, server_key(app)});
    }
    send_request(app,
                 api::request::StartRoom{app.lobby.described_address, room_id, app.lobby.nickname, server_key(app)});
    app.lines.show("正在发送开局指令...");
}

void kick_member(LobbyApp& app, const std::string& room_id, const std::string& target, bool ban) {
    app.lines.player_acted();
    const protocol::Room* room = current_room(app, room_id);
    if (room == nullptr || v2_server(app) == nullptr) return;
    send_request(app, api::request::KickMember{app.lobby.described_address, room_id, app.lobby.nickname, target, ban,
                                               server_key(app)});
}

void create_room(LobbyApp& app) {
    app.lines.player_acted();
    const CreateForm& form = app.create_form;
    const std::string name = trimmed(form.name);
    const std::string host = trimmed(app.lobby.nickname);
    if (name.empty() || host.empty()) {
        app.lines.failed("房间名和昵称不能为空");
        return;
    }
    protocol::CreateRoomRequest room{name,
                                     trimmed(form.game),
                                     trimmed(form.mod_name),
                                     trimmed(form.mod_version),
                                     trimmed(form.map_name),
                                     host,
                                     std::clamp(form.max_players, protocol::fewest_players, protocol::most_players),
                                     trimmed(form.region),
                                     form.require_password};
    if (form.require_password && passwords_enabled(app)) {
        if (!is_room_password(form.password)) {
            app.lines.failed(std::string(room_password_rule));
            return;
        }
        room.password = form.password;
    }
    if (const protocol::MapEntry* map = find_map(app, form.map_id)) {
        room.map = map->id;
        room.map_name = map->name;
        room.max_players = std::min(room.max_players, std::max(map->players, protocol::fewest_players));
    }
    send_request(app, api::request::CreateRoom{app.lobby.described_address, std::move(room), server_key(app)});
    app.lines.show("正在创建房间...");
}

void leave_room_on_close(LobbyApp& app, std::chrono::milliseconds limit) {
    if (!app.lobby.current_room) return;
    const protocol::Room& room = *app.lobby.current_room;
    if (protocol::find_member(room, app.lobby.nickname) == nullptr) return;
    api::ApiRequest leave =
        api::request::LeaveRoom{app.lobby.described_address, room.id, app.lobby.nickname, server_key(app)};
    app.lobby.current_room.reset();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    send_request(app, std::move(leave));
    // The answers before the leave's are of no use to a closing window. A
    // leave unanswered by the deadline is left to the worker, which ends
    // with the process; the room then expires on the server in time.
    ApiLink& worker = app.tasks.api;
    while (!worker.unanswered.empty()) {
        if (!worker.results.receive_until(deadline)) return;
        worker.unanswered.pop_front();
    }
}

}  // namespace vantorel::app
