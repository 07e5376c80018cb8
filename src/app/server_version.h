#pragma once

// Which version of the lobby protocol each server speaks, as it said, and
// the key each version 2 request carries. A server is asked once per address
// (at start, when the address changes, and again with the next room list when
// its answer decided nothing); only a version 2 answer, with the player's key
// at hand, makes the client send version 2 requests.

#include <string>

#include "app/lobby_app.h"

namespace vantorel::app {

inline constexpr const char* server_dropped_v2_text = "此服务器不再支持新版协议";

// The key version 2 requests to the server at this address carry: empty
// while the server is not known to speak version 2 or the player has no key
// (the requests are then exactly version 1's).
std::string server_key_for(const LobbyApp& app, const std::string& address);
// The same for the server the client follows now.
std::string server_key(const LobbyApp& app);
// The server's description while it speaks version 2; null otherwise.
const protocol::ServerInfo* v2_server(const LobbyApp& app);
// The server spoke version 2 earlier in this run and now answers as version 1.
bool server_dropped_v2(const LobbyApp& app);

// Asks the followed server which version it speaks.
void describe_server(LobbyApp& app);
// The answers to DescribeServer.
void apply_server_described(LobbyApp& app, api::result::ServerDescribed described);
void apply_server_undecided(LobbyApp& app, const api::result::ServerUndecided& undecided);

}  // namespace vantorel::app
