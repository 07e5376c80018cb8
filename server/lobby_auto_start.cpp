// Auto start on the wire: the host's flag, and the starts the store decided
// during a request, each made once the request's own work is done, through
// the host's start (start_game).

#include <cstdio>

#include "server/lobby_answers.h"
#include "server/lobby_routes.h"
#include "server/request_records.h"

namespace vantorel::server {

HttpAnswer LobbyService::set_auto_start(const Call& call) {
    Result<protocol::AutoStartBody> body = decode_auto_start_body(call.http.body);
    if (!body) return refuse(400, "请求内容无效: " + body.error());
    return room_answer(with_store(
                           [&](RoomStore& store) { return store.set_auto_start(call.room_id, *body, call.requester); }),
                       true);
}

void LobbyService::run_auto_starts() {
    std::vector<AutoStart> due;
    {
        std::lock_guard lock(mutex_);
        due = store_.take_auto_starts();
    }
    for (const AutoStart& start : due) {
        try {
            const Outcome<protocol::Room> started = start_game(start.room_id, start.host, start.host_requester);
            if (started) continue;
            std::fprintf(stderr, "vantorel-lobby: auto start of room %s refused: %s\n", start.room_id.c_str(),
                         started.refusal().message.c_str());
            with_store([&](RoomStore& store) { store.auto_start_failed(start.room_id, started.refusal().message); });
        } catch (const StoreUnavailable& unavailable) {
            // The request that filled the room has its answer already; the
            // flag is off in the state as kept, and the host may start.
            std::fprintf(stderr, "vantorel-lobby: auto start of room %s lost: %s\n", start.room_id.c_str(),
                         unavailable.what());
        }
    }
}

}  // namespace vantorel::server
