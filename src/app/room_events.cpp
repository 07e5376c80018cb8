#include "app/room_events.h"

#include "api/api_operations.h"
#include "app/chat_log.h"
#include "app/room_chat.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "app/server_version.h"
#include "protocol/lobby_values.h"
#include "protocol/players.h"

namespace vantorel::app {
namespace {

using FetchEvents = decltype(Outside::fetch_events);

// The poll's loop: it holds copies of everything it uses.
void poll_events(const StopFlag& stop, Sender<RoomEventsAnswer>& answers, const FetchEvents& fetch,
                 const std::string& server, const std::string& key, const std::string& room_id, std::uint64_t after) {
    std::uint64_t retry_ms = events_retry_first_ms;
    while (!stop.stopped()) {
        Result<protocol::EventsResponse> answer = fetch(server, key, room_id, after, events_wait_seconds);
        if (stop.stopped()) return;
        if (answer) {
            after = answer->seq;
            retry_ms = events_retry_first_ms;
            if (!answers.send(RoomEventsAnswer{server, room_id, std::move(answer)})) return;
            continue;
        }
        const std::uint16_t status = answer.refusal_status();
        if (status == 403 || status == 404) {
            (void)answers.send(RoomEventsAnswer{server, room_id, std::move(answer)});
            return;
        }
        // The network or the server failed: asked again after a pause.
        stop.pause(std::chrono::milliseconds(retry_ms));
        retry_ms = std::min(retry_ms * 2, events_retry_longest_ms);
    }
}

bool wants_events(const LobbyApp& app) {
    const protocol::ServerInfo* server = v2_server(app);
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    return server != nullptr && server->has(protocol::feature::events) && room &&
           room->protocol.value_or(1) >= protocol::protocol_version_2;
}

void start_room_events(LobbyApp& app) {
    const protocol::Room& room = *app.lobby.current_room;
    FetchEvents fetch = app.outside.fetch_events;
    if (!fetch) return;
    RoomEventsFollow follow{{}, app.lobby.described_address, room.id};
    const Status started = follow.answers.start(
        [fetch = std::move(fetch), server = follow.server, key = server_key(app), room_id = room.id,
         after = room.seq.value_or(0)](const StopFlag& stop, Sender<RoomEventsAnswer>& answers) {
            poll_events(stop, answers, fetch, server, key, room_id, after);
        });
    // No thread: the room list still follows the room.
    if (started) app.tasks.room_events = std::move(follow);
}

void apply_events_answer(LobbyApp& app, RoomEventsAnswer answered) {
    std::optional<protocol::Room>& current = app.lobby.current_room;
    if (!current || current->id != answered.room_id || answered.server != app.lobby.described_address) return;
    if (!answered.answer) {
        // 403 or 404: the player is no longer in the room, or it is gone.
        app.lines.failed(answered.answer.error());
        current.reset();
        stop_room_events(app);
        return;
    }
    protocol::EventsResponse& events = *answered.answer;
    // A gap changes nothing here: the room as it is now is all the client keeps.
    const protocol::Room before = std::move(*current);
    current = std::move(events.room);
    for (const protocol::Event& event : events.events) {
        note_room_event(app, event);
        // The room ends for this player: closed by its host, or the player
        // moved out of it. The next request would only be refused.
        const bool kicked =
            event.kind == protocol::event_kind::kicked && protocol::is_same_player(app.lobby.nickname, event.player);
        if (kicked || event.kind == protocol::event_kind::closed) {
            if (kicked) {
                app.lines.notice("你已被房主移出此房间");
            } else {
                app.lines.notice(std::string(api::room_closed_text));
            }
            current.reset();
            stop_room_events(app);
            return;
        }
    }
    note_room_change(app, before);
}

}  // namespace

void stop_room_events(LobbyApp& app) {
    if (!app.tasks.room_events) return;
    app.tasks.room_events->answers.stop();
    app.tasks.room_events.reset();
}

void follow_room_events(LobbyApp& app) {
    // The chat log is the current room's: in another room, or in none, it
    // starts anew (and so does the numbering of the events it has taken).
    const std::optional<protocol::Room>& current = app.lobby.current_room;
    const std::string room = current ? app.lobby.described_address + "/" + current->id : std::string();
    if (app.chat.room != room) {
        clear_room(app.chat);
        app.chat.room = room;
    }
    if (app.tasks.room_events) {
        while (std::optional<RoomEventsAnswer> answer = app.tasks.room_events->answers.try_receive()) {
            apply_events_answer(app, std::move(*answer));
            if (!app.tasks.room_events) break;
        }
    }
    const bool wanted = wants_events(app);
    const RoomEventsFollow* running = app.tasks.room_events ? &*app.tasks.room_events : nullptr;
    if (running != nullptr &&
        (!wanted || running->room_id != app.lobby.current_room->id || running->server != app.lobby.described_address)) {
        stop_room_events(app);
    }
    if (wanted && !app.tasks.room_events) start_room_events(app);
}

}  // namespace vantorel::app
