#include "app/server_switch.h"

#include <utility>

#include "api/server_address.h"
#include "app/actions.h"
#include "app/lobby_requests.h"
#include "app/room_events.h"
#include "app/server_version.h"

namespace vantorel::app {

void follow_server_address(LobbyApp& app) {
    if (app.lobby.server_address == app.lobby.described_address) return;
    const std::string old_server = std::exchange(app.lobby.described_address, app.lobby.server_address);
    stop_room_events(app);
    if (app.lobby.current_room) {
        // The old server's key goes with the leave, as the room belongs to it.
        send_request(app, api::request::LeaveRoom{old_server, app.lobby.current_room->id, app.lobby.nickname,
                                                  server_key_for(app, old_server)});
        app.lobby.current_room.reset();
    }
    app.lobby.rooms.clear();
    app.lobby.selected_room_id.reset();
    app.lines.connecting();
    describe_server(app);
}

namespace {

// Two texts of one server: equal, or naming the same address.
bool same_server(const std::string& typed, const std::string& followed) {
    if (typed == followed) return true;
    const Result<std::string> a = api::normalize_server_address(typed);
    const Result<std::string> b = api::normalize_server_address(followed);
    return a && b && *a == *b;
}

}  // namespace

void take_server_field(LobbyApp& app) {
    app.lines.player_acted();
    std::optional<std::string>& draft = app.lobby.server_draft;
    if (!draft || app.windows.server_change) return;
    if (same_server(*draft, app.lobby.server_address)) {
        draft.reset();
        return;
    }
    if (app.lobby.current_room) {
        app.windows.server_change = true;
        return;
    }
    app.lobby.server_address = std::move(*draft);
    draft.reset();
}

void confirm_server_change(LobbyApp& app) {
    app.lines.player_acted();
    app.windows.server_change = false;
    if (!app.lobby.server_draft) return;
    app.lobby.server_address = std::move(*app.lobby.server_draft);
    app.lobby.server_draft.reset();
}

void cancel_server_change(LobbyApp& app) {
    app.lines.player_acted();
    app.windows.server_change = false;
    app.lobby.server_draft.reset();
}

}  // namespace vantorel::app
