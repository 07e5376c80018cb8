#pragma once

// Switching servers: the server field's text is taken as the address (after
// a question while the player is in a room), and a changed address is a
// change of server. The field's actions are in app/actions.h.

#include "app/lobby_app.h"

namespace vantorel::app {

// Frame step: a changed server address is a change of server. The player
// leaves its room on the old server (with the old server's key), the events
// request ends, and the new server is asked which version it speaks.
void follow_server_address(LobbyApp& app);

}  // namespace vantorel::app
