#pragma once

#include "protocol/wire_records.h"
#include "app/lobby_app.h"

namespace vantorel::app {

// Acts on the room's start ticket, if it has one not acted on before: the
// game's start is begun in the background (see app/start_game.h), or the
// missing runtime is shown. Each ticket is acted on once, unless the player
// retries; no ticket is acted on while a start is under way or a game runs.
void launch_game(LobbyApp& app, const protocol::Room& room);

}  // namespace vantorel::app
