/*
 * Runs the password prompt for joining a room, from the typed password to the server's answer.
 * join_room opens the prompt in app.windows.room_password, which holds one at most, and
 * join_with_password sends what was typed while leaving it open. The answer then closes it or puts
 * the refusal into it, matched by room id because the player may have opened another prompt
 * meanwhile.
 */
#include "app/room_passwords.h"

#include <algorithm>

#include "app/actions.h"
#include "app/lobby_requests.h"
#include "app/server_version.h"
#include "common/text.h"
#include "protocol/players.h"
#include "protocol/request_bodies.h"

namespace vantorel::app {

bool passwords_enabled(const LobbyApp& app) {
    const protocol::ServerInfo* server = v2_server(app);
    return server != nullptr && server->has(protocol::feature::password);
}

// A player already in the room's member list is not asked again.
bool asks_password(const LobbyApp& app, const protocol::Room& room) {
    return room.require_password && room.protocol.value_or(1) >= protocol::protocol_version_2 &&
           passwords_enabled(app) && protocol::find_member(room, app.lobby.nickname) == nullptr;
}

// Counts code points, not bytes: six Chinese characters count as 6, though UTF-8 needs 18 bytes
// for them.
bool is_room_password(std::string_view text) {
    const std::size_t length = count_code_points(text);
    return length >= 1 && length <= protocol::room_password_limit;
}

void join_with_password(LobbyApp& app) {
    app.lines.player_acted();
    std::optional<PasswordPrompt>& prompt = app.windows.room_password;
    if (!prompt || prompt->password.empty()) return;
    // An earlier refusal is cleared as the new try goes out.
    prompt->error.reset();
    api::request::JoinRoom join{app.lobby.described_address, prompt->room_id, app.lobby.nickname, server_key(app)};
    join.password = prompt->password;
    send_request(app, std::move(join));
    app.lines.show("正在加入 " + prompt->room_name + "...");
}

void cancel_room_password(LobbyApp& app) {
    app.lines.player_acted();
    app.windows.room_password.reset();
}

void password_join_answered(LobbyApp& app, const api::request::JoinRoom& join) {
    const std::optional<PasswordPrompt>& prompt = app.windows.room_password;
    if (prompt && prompt->room_id == join.room_id) app.windows.room_password.reset();
}

void password_join_refused(LobbyApp& app, const api::request::JoinRoom& join, const std::string& message) {
    std::optional<PasswordPrompt>& prompt = app.windows.room_password;
    // A join sent without a password did not come from the prompt, so its refusal leaves the
    // prompt alone.
    if (!join.password || !prompt || prompt->room_id != join.room_id) return;
    prompt->error = message;
    // The refused password is dropped, so join_with_password sends nothing until another is typed.
    prompt->password.clear();
}

// With an empty room list, an open prompt is closed as well.
void close_password_of_unlisted_room(LobbyApp& app) {
    const std::optional<PasswordPrompt>& prompt = app.windows.room_password;
    if (!prompt) return;
    const bool listed = std::any_of(app.lobby.rooms.begin(), app.lobby.rooms.end(),
                                    [&](const protocol::Room& room) { return room.id == prompt->room_id; });
    if (!listed) app.windows.room_password.reset();
}

}  // namespace vantorel::app
