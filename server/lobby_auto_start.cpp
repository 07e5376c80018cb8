// Auto start on the wire: the host's flag, and the starts the store decided
// during a request, each made once the request's own work is done, as the
// host's start is: planned under the lock, its relay ids allocated outside
// it (on a thread of starts_ when the request may wait), started under it.

#include <cstdio>

#include "server/lobby_answers.h"
#include "server/lobby_routes.h"
#include "server/request_records.h"

namespace vantorel::server {

HttpAnswer LobbyService::set_auto_start(const Call& call, const protocol::AutoStartBody& body) {
    return room_answer(with_store(
                           [&](RoomStore& store) { return store.set_auto_start(call.ids.room, body, call.requester); }),
                       true);
}

void LobbyService::run_auto_starts(const Waiting& waiting) {
    std::vector<AutoStart> due;
    {
        std::lock_guard lock(mutex_);
        due = store_.take_auto_starts();
    }
    // A refused start leaves the flag off; the room hears why.
    const auto failed = [this](const AutoStart& start, const std::string& reason) {
        std::fprintf(stderr, "vantorel-lobby: auto start of room %s refused: %s\n", start.room_id.c_str(),
                     reason.c_str());
        try {
            with_store([&](RoomStore& store) { store.auto_start_failed(start.room_id, reason); });
        } catch (const StoreUnavailable& unavailable) {
            std::fprintf(stderr, "vantorel-lobby: auto start of room %s lost: %s\n", start.room_id.c_str(),
                         unavailable.what());
        }
    };
    const auto started = [this, failed](const AutoStart& start, const StartPlan& plan) {
        try {
            const Outcome<protocol::Room> room = start_with_relay(plan, start.host_requester);
            if (!room) failed(start, room.refusal().message);
        } catch (const StoreUnavailable& unavailable) {
            // The flag is off in the state as kept, and the host may start.
            std::fprintf(stderr, "vantorel-lobby: auto start of room %s lost: %s\n", start.room_id.c_str(),
                         unavailable.what());
        }
    };
    for (const AutoStart& start : due) {
        Outcome<StartPlan> plan = Refusal{RefusalKind::unavailable, std::string(text_for_status(503))};
        try {
            plan = with_store(
                [&](RoomStore& store) { return store.plan_start(start.room_id, start.host, start.host_requester); });
        } catch (const StoreUnavailable& unavailable) {
            std::fprintf(stderr, "vantorel-lobby: auto start of room %s lost: %s\n", start.room_id.c_str(),
                         unavailable.what());
            continue;
        }
        if (!plan) {
            failed(start, plan.refusal().message);
            continue;
        }
        if (!waiting.later) {
            started(start, plan.value());
            continue;
        }
        if (!starts_.try_run([started, start, plan = std::move(plan.value())] { started(start, plan); })) {
            failed(start, std::string(text_for_status(503)));
        }
    }
}

}  // namespace vantorel::server
