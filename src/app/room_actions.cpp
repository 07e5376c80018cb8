// The lobby's actions: each sends one request to the API worker.

#include <algorithm>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "api/api_operations.h"
#include "api/players.h"
#include "app/actions.h"
#include "common/text.h"

namespace vantorel::app {
namespace {

const api::Room* find_room(const LobbyApp& app, const std::string& room_id) {
    const auto found = std::find_if(app.lobby.rooms.begin(), app.lobby.rooms.end(),
                                    [&](const api::Room& room) { return room.id == room_id; });
    if (found != app.lobby.rooms.end()) return &*found;
    if (app.lobby.current_room && app.lobby.current_room->id == room_id) return &*app.lobby.current_room;
    return nullptr;
}

std::string trimmed(const std::string& text) { return std::string(trim_unicode_whitespace(text)); }

}  // namespace

void refresh_rooms(LobbyApp& app, std::uint64_t now) {
    app.lobby.rooms_request_pending = true;
    app.api.requests.send(api::request::ListRooms{app.lobby.server_address});
    app.lobby.last_rooms_refresh = now;
}

void select_room(LobbyApp& app, const std::string& room_id) { app.lobby.selected_room_id = room_id; }

void join_room(LobbyApp& app, const std::string& room_id) {
    app.api.requests.send(api::request::JoinRoom{app.lobby.server_address, room_id, app.lobby.nickname});
    if (const api::Room* room = find_room(app, room_id)) app.status = "正在加入 " + room->name + "...";
}

void leave_room(LobbyApp& app, const std::string& room_id) {
    app.api.requests.send(api::request::LeaveRoom{app.lobby.server_address, room_id, app.lobby.nickname});
    app.lobby.current_room.reset();
}

void close_room(LobbyApp& app, const std::string& room_id) {
    app.api.requests.send(api::request::CloseRoom{app.lobby.server_address, room_id});
    app.lobby.current_room.reset();
}

void toggle_ready(LobbyApp& app, const std::string& room_id) {
    const api::Room* room = find_room(app, room_id);
    const api::Member* entry = room == nullptr ? nullptr : api::find_member(*room, app.lobby.nickname);
    if (entry == nullptr) return;
    app.api.requests.send(api::request::SetReady{app.lobby.server_address, room_id, app.lobby.nickname, !entry->ready,
                                                 entry->team, entry->side, entry->color});
}

void start_room(LobbyApp& app, const std::string& room_id) {
    app.api.requests.send(api::request::StartRoom{app.lobby.server_address, room_id, app.lobby.nickname});
    app.status = "正在发送开局指令...";
}

void create_room(LobbyApp& app) {
    const CreateForm& form = app.create_form;
    const std::string name = trimmed(form.name);
    const std::string host = trimmed(app.lobby.nickname);
    if (name.empty() || host.empty()) {
        app.error = "房间名和昵称不能为空";
        return;
    }
    api::CreateRoomRequest room{name,
                                trimmed(form.game),
                                trimmed(form.mod_name),
                                trimmed(form.mod_version),
                                trimmed(form.map_name),
                                host,
                                std::clamp<std::uint64_t>(form.max_players, 2, 8),
                                trimmed(form.region),
                                form.require_password};
    app.api.requests.send(api::request::CreateRoom{app.lobby.server_address, std::move(room)});
    app.status = "正在创建房间...";
}

void leave_room_on_close(LobbyApp& app, std::chrono::milliseconds limit) {
    if (!app.lobby.current_room) return;
    const api::Room& room = *app.lobby.current_room;
    if (api::find_member(room, app.lobby.nickname) == nullptr) return;
    api::ApiRequest leave = api::request::LeaveRoom{app.lobby.server_address, room.id, app.lobby.nickname};
    app.lobby.current_room.reset();
    // The thread keeps its own request and promise: when the wait ends first,
    // it is detached and touches nothing of the closing window.
    auto answered = std::make_shared<std::promise<void>>();
    std::future<void> done = answered->get_future();
    try {
        std::thread([leave = std::move(leave), answered] {
            (void)api::run_request(leave);
            answered->set_value();
        }).detach();
    } catch (const std::system_error&) {
        return;  // no thread: the room expires on the server in time
    }
    done.wait_for(limit);
}

}  // namespace vantorel::app
