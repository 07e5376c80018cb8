#include "app/relay_pings.h"

#include <algorithm>
#include <utility>

#include "app/lobby_app.h"
#include "app/lobby_requests.h"
#include "app/server_version.h"
#include "platform/datagram_socket.h"
#include "protocol/lobby_values.h"

namespace vantorel::app {
namespace {

bool is_followed_room(const RoomRelays& relays, const std::string& server, const std::string& room_id) {
    return relays.server == server && relays.room_id == room_id;
}

bool round_due(const RoomRelays& relays, std::uint64_t now) {
    if (!relays.last_round) return true;
    // A time point in the future counts as not passed.
    return now >= *relays.last_round && now - *relays.last_round >= relay_pings_period_ms;
}

// The relays the socket can reach: those with an address of the IPv4 form
// and a port. The figures come back in the order of what is pinged.
std::vector<protocol::RelayInfo> reachable(const std::vector<protocol::RelayInfo>& relays,
                                           std::vector<platform::Ipv4Endpoint>& endpoints) {
    std::vector<protocol::RelayInfo> kept;
    for (const protocol::RelayInfo& relay : relays) {
        const std::optional<std::uint32_t> address = platform::parse_ipv4(relay.ip);
        if (!address || relay.port == 0) continue;
        endpoints.push_back({*address, relay.port});
        kept.push_back(relay);
    }
    return kept;
}

void report_pinged(LobbyApp& app, RelaysPinged&& pinged) {
    RoomRelays& relays = app.relays;
    if (!pinged.figures || !wants_relay_pings(app) || !is_followed_room(relays, pinged.server, pinged.room_id)) {
        return;
    }
    std::vector<protocol::RelayPing> pings;
    const std::size_t count = std::min(pinged.relays.size(), pinged.figures->size());
    for (std::size_t i = 0; i < count && pings.size() < protocol::relay_pings_limit; ++i) {
        const api::RelayFigure& figure = (*pinged.figures)[i];
        pings.push_back({pinged.relays[i].id, std::min(figure.ms, protocol::relay_ms_limit), figure.loss});
    }
    relays.own = pings;
    if (pings.empty()) return;
    send_request(app, api::request::ReportRelayPings{pinged.server, pinged.room_id, app.lobby.nickname,
                                                     std::move(pings), server_key(app)});
}

}  // namespace

const protocol::RelayPing* own_relay_figure(const RoomRelays& relays, const std::string& relay_id) {
    const auto found = std::find_if(relays.own.begin(), relays.own.end(),
                                    [&](const protocol::RelayPing& ping) { return ping.relay == relay_id; });
    return found == relays.own.end() ? nullptr : &*found;
}

bool wants_relay_pings(const LobbyApp& app) {
    const protocol::ServerInfo* server = v2_server(app);
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    return server != nullptr && server->has(protocol::feature::relays) && room &&
           room->protocol.value_or(1) >= protocol::protocol_version_2 && room->state == protocol::room_state_waiting;
}

void follow_relay_pings(LobbyApp& app, std::uint64_t now) {
    if (std::optional<RelaysPinged> pinged = app.tasks.relay_pings.take_outcome()) {
        report_pinged(app, std::move(*pinged));
    }
    RoomRelays& relays = app.relays;
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    const std::string& server = app.lobby.described_address;
    // Another room (or none): what was kept was the other room's.
    if (!room || !is_followed_room(relays, server, room->id)) {
        relays = RoomRelays{};
        if (room) {
            relays.server = server;
            relays.room_id = room->id;
        }
    }
    if (!wants_relay_pings(app) || !round_due(relays, now)) return;
    relays.last_round = now;
    send_request(app, api::request::ListRelays{server, room->id, server_key(app)});
}

void relay_pings_answered(LobbyApp& app, const api::request::ReportRelayPings& report) {
    if (is_followed_room(app.relays, report.server, report.room_id)) app.relays.reported = true;
}

bool measuring_relays(const LobbyApp& app) {
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    if (!wants_relay_pings(app) || !is_followed_room(app.relays, app.lobby.described_address, room->id) ||
        app.relays.reported) {
        return false;
    }
    return awaiting<api::request::ListRelays>(app) || app.tasks.relay_pings.running() ||
           awaiting<api::request::ReportRelayPings>(app);
}

void apply_relays_listed(LobbyApp& app, api::result::RelaysListed&& listed) {
    RoomRelays& relays = app.relays;
    if (!is_followed_room(relays, listed.server, listed.room_id) || !wants_relay_pings(app)) return;
    relays.relays = std::move(listed.relays);
    // One round at a time: a round still measuring reports for itself.
    if (app.tasks.relay_pings.running()) return;
    std::vector<platform::Ipv4Endpoint> endpoints;
    std::vector<protocol::RelayInfo> pinged = reachable(relays.relays, endpoints);
    if (pinged.empty() || !app.outside.ping_relays) return;
    (void)app.tasks.relay_pings.start([ping = app.outside.ping_relays, server = listed.server, room_id = listed.room_id,
                                       pinged = std::move(pinged), endpoints = std::move(endpoints)](TaskProgress&) {
        return RelaysPinged{server, room_id, pinged, ping(endpoints)};
    });
}

}  // namespace vantorel::app
