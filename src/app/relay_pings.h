#pragma once

// The relays of the player's room (feature "relays"): while the player is in
// a waiting version 2 room, on entering it and every 30 s, the client asks
// the server for its relays, pings each of them on a background task and
// reports its figures to the room. The list and the player's own figures
// stay in app.relays (app/relay_state.h) for the waiting room to show.

#include <cstdint>

#include "api/api_messages.h"
#include "app/relay_state.h"

namespace vantorel::app {

struct LobbyApp;

// Whether the player's room is one whose relays are followed now.
bool wants_relay_pings(const LobbyApp& app);

// A frame's step: asks for the list on entering and every 30 s, and reports
// each round's figures once measured.
void follow_relay_pings(LobbyApp& app, std::uint64_t now);

// The server's list, for the room it was asked for: pinged at once.
void apply_relays_listed(LobbyApp& app, api::result::RelaysListed&& listed);

// The server's answer to a report of the player's figures, whichever it was.
void relay_pings_answered(LobbyApp& app, const api::request::ReportRelayPings& report);

// The player's first figures for the room's relays are on their way: the
// relays asked for, pinged, or their figures reported and not yet answered.
// A round that fails leaves nothing on its way.
bool measuring_relays(const LobbyApp& app);

}  // namespace vantorel::app
