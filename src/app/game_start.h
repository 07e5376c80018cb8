#pragma once

#include "api/wire_records.h"
#include "app/lobby_app.h"

namespace vantorel::app {

// Acts on the room's start ticket, if it has one not acted on before: the
// game is started and watched, or the failure is shown and logged. Each
// ticket is acted on once, unless the player retries.
void launch_game(LobbyApp& app, const api::Room& room);

}  // namespace vantorel::app
