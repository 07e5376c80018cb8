#pragma once

// What a restart left: once the followed server has said which version it
// speaks, the end of a game that was not reported goes to it, and a version 2
// server with "identity" is asked for the player's room, which becomes the
// player's room again (its ticket, launched before, not launched again).

#include <string>

#include "app/lobby_app.h"

namespace vantorel::app {

// After the answer to DescribeServer from this server (app/server_version.h).
void restore_from_server(LobbyApp& app, const std::string& server);
// The answer to FindMyRooms: the player's room on this server becomes its room again.
void apply_my_rooms(LobbyApp& app, api::result::MyRoomsFound found);

}  // namespace vantorel::app
