#pragma once

// The one way a request goes to the API worker: it is kept until its
// answer arrives, so that the answer is read as the answer to it.

#include <cstdint>
#include <type_traits>
#include <variant>

#include "app/lobby_app.h"

namespace vantorel::app {

void send_request(LobbyApp& app, api::ApiRequest request);

// Whether a request of this kind still waits for its answer.
template <typename Kind>
bool awaiting(const LobbyApp& app) {
    for (const api::ApiRequest& request : app.tasks.api.unanswered) {
        if (std::holds_alternative<Kind>(request)) return true;
    }
    return false;
}

// A room list, marked pending and timed for the refresh clock.
void request_room_list(LobbyApp& app, std::uint64_t now);

}  // namespace vantorel::app
