#include "app/room_chat.h"

#include <algorithm>
#include <utility>

#include "app/actions.h"
#include "app/lobby_requests.h"
#include "app/server_version.h"
#include "platform/clock.h"
#include "protocol/lobby_values.h"
#include "protocol/players.h"

namespace vantorel::app {
namespace {

// Every member besides the host ready, as many members as a start needs.
bool everyone_ready(const protocol::Room& room) {
    return room.members.size() >= protocol::fewest_players &&
           std::all_of(room.members.begin(), room.members.end(),
                       [](const protocol::Member& member) { return member.host || member.ready; });
}

RoomHappening happening_of(const LobbyApp& app, const protocol::Event& event, bool became_ready) {
    if (event.kind == protocol::event_kind::chat) {
        if (protocol::is_same_player(app.lobby.nickname, event.player)) return RoomHappening::chat_from_self;
        return is_muted(app.chat, event.player) ? RoomHappening::other : RoomHappening::chat_from_other;
    }
    if (event.kind == protocol::event_kind::starting) return RoomHappening::starting;
    if (became_ready) return RoomHappening::all_ready;
    if (event.kind == protocol::event_kind::joined && !protocol::is_same_player(app.lobby.nickname, event.player)) {
        return RoomHappening::joined;
    }
    return RoomHappening::other;
}

}  // namespace

void note_room_event(LobbyApp& app, const protocol::Event& event) {
    // An event seen already (a retried answer) was noted then.
    const bool seen = app.chat.newest_seq && event.seq <= *app.chat.newest_seq;
    (void)add_room_event(app.chat, event);
    if (seen) return;
    const protocol::Room* room = app.lobby.current_room ? &*app.lobby.current_room : nullptr;
    const bool ready_now = room != nullptr && everyone_ready(*room);
    const bool became_ready = ready_now && !app.attention.all_ready;
    app.attention.all_ready = ready_now;

    AttentionContext context;
    context.window_focused = app.attention.window_focused;
    context.own_game_running = app.tasks.game_watch.running() || running_game(app.launch.start) != nullptr;
    context.host = room != nullptr && protocol::is_same_player(app.lobby.nickname, room->host);
    if (wants_attention(happening_of(app, event, became_ready), context)) app.attention.requested = true;
}

void note_room_change(LobbyApp& app, const protocol::Room& before) {
    const std::optional<protocol::Room>& after = app.lobby.current_room;
    if (!after || after->id != before.id) return;
    const protocol::Member* was = protocol::find_member(before, app.lobby.nickname);
    const protocol::Member* is = protocol::find_member(*after, app.lobby.nickname);
    if (was == nullptr || is == nullptr || !was->ready || is->ready || is->host) return;
    const bool host_changed = before.options != after->options || before.map_id != after->map_id ||
                              before.map_file != after->map_file || before.map_name != after->map_name;
    if (!host_changed) return;
    if (chat_enabled(app)) add_client_line(app.chat, ready_again_text, platform::unix_time_seconds());
    app.lines.notice(ready_again_text);
}

bool chat_enabled(const LobbyApp& app) {
    const protocol::ServerInfo* server = v2_server(app);
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    return server != nullptr && server->has(protocol::feature::chat) && room &&
           room->protocol.value_or(1) >= protocol::protocol_version_2;
}

void send_chat_lines(LobbyApp& app) {
    if (app.chat.outgoing.empty()) return;
    if (!chat_enabled(app)) {
        app.chat.outgoing.clear();
        return;
    }
    const std::string& room_id = app.lobby.current_room->id;
    for (std::string& text : app.chat.outgoing) {
        send_request(app, api::request::SendChat{app.lobby.described_address, room_id, app.lobby.nickname,
                                                 std::move(text), server_key(app)});
    }
    app.chat.outgoing.clear();
}

void set_window_focused(LobbyApp& app, bool focused) { app.attention.window_focused = focused; }

bool take_attention_request(LobbyApp& app) { return std::exchange(app.attention.requested, false); }

void send_chat(LobbyApp& app) {
    app.lines.player_acted();
    std::optional<std::string> text = sendable_chat_text(app.chat.draft);
    if (!text) return;
    app.chat.outgoing.push_back(std::move(*text));
    app.chat.draft.clear();
}

void set_muted(LobbyApp& app, const std::string& nickname, bool muted) {
    app.lines.player_acted();
    if (muted) {
        app.chat.muted.insert(nickname);
    } else {
        app.chat.muted.erase(nickname);
    }
}

}  // namespace vantorel::app
