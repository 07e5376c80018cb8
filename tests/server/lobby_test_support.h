#pragma once

// What the lobby server's tests share: readable records in failure output,
// the checks every room must pass, and a server running in-process on a free
// loopback port, driven by the client's own operations.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "api/api_operations.h"
#include "api/http_transport.h"
#include "server/lobby_server.h"
#include "server/redis_test_support.h"
#include "server/room_slots.h"
#include "server/room_store.h"
#include "server/update_manifest.h"
#include "support/stock_relay.h"

// Readable failure output for the records the tests compare.
namespace vantorel::protocol {

inline void PrintTo(const Member& m, std::ostream* out) {
    *out << "{" << m.name << " team " << int{m.team} << " side " << int{m.side} << " color " << int{m.color}
         << (m.ready ? " ready" : "") << (m.host ? " host" : "") << "}";
}

inline void PrintTo(const StartPlayer& p, std::ostream* out) {
    *out << "{" << p.name << " tunnel " << p.tunnel_id << " side " << int{p.side} << " color " << int{p.color}
         << (p.host ? " host" : "") << "}";
}

inline void PrintTo(const Room& room, std::ostream* out) {
    *out << "{" << room.id << " " << room.state << " " << room.players << "/" << room.max_players << " host "
         << room.host << " members";
    for (const Member& m : room.members) PrintTo(m, out);
    if (room.start_payload) *out << " game " << room.start_payload->game_id;
    *out << "}";
}

}  // namespace vantorel::protocol

namespace vantorel::server {

namespace request = api::request;
namespace result = api::result;
using api::ApiResult;
using protocol::Room;

// A version 1 request from the address, without a key.
inline Requester from_address(std::string_view address) { return Requester(address, {}, false); }

// The relay the tests' lobbies name: a stock relay's stand-in on loopback,
// one for the whole test program.
inline const TunnelAddress& test_tunnel() {
    static test::StockRelay relay;
    static const TunnelAddress address{"127.0.0.1", relay.port()};
    return address;
}

// The store with a catalogue of the test's (none: the built-in map alone).
inline RoomStore with_maps(RoomStore store, std::shared_ptr<const MapCatalogue> maps) {
    store.set_catalogue(std::move(maps));
    return store;
}

// A start as the lobby makes it, with ids of the test's own in place of a
// relay's: 1001, 1002, ... on the first relay the store would try.
inline Outcome<Room> start_with_ids(RoomStore& store, const std::string& room, const std::string& player,
                                    const Requester& requester) {
    Outcome<StartPlan> plan = store.plan_start(room, player, requester);
    if (!plan) return plan.refusal();
    RelayIds allocated;
    allocated.relay = plan->relays.empty() ? RelayEndpoint{"default", "default", test_tunnel().ip, test_tunnel().port}
                                           : plan->relays.front();
    for (std::size_t i = 0; i < plan->members.size(); ++i) {
        allocated.ids.push_back(static_cast<std::uint16_t>(1001 + i));
    }
    return store.start(plan.value(), allocated, requester);
}

// The room's one event since seq is the player's change.
inline void expect_one_change(const RoomStore& store, const std::string& room, std::uint64_t seq,
                              const std::string& player) {
    const auto events = store.events_since(room, seq);
    ASSERT_TRUE(events);
    ASSERT_EQ(events->events.size(), 1u);
    EXPECT_EQ(events->events[0].kind, "changed");
    EXPECT_EQ(events->events[0].player, player);
}

// The ticket a start with this seed resolves for the room's members, on a
// map of six start positions.
inline protocol::StartPayload ticket_of(const protocol::Room& room, std::uint32_t seed) {
    protocol::StartPayload ticket;
    ticket.seed = seed;
    for (const protocol::Member& m : room.members) {
        ticket.players.push_back(protocol::StartPlayer{m.name, 0, m.side, m.color, m.host});
    }
    resolve_slots(ticket, room, 6);
    return ticket;
}

inline protocol::CreateRoomRequest room_request(std::string host, std::uint64_t max_players = 4) {
    return {"新房间", "红色警戒2", "共和国之辉", "1.0", "冰天雪地", std::move(host), max_players, "自动", false};
}

// What every room record must satisfy, whichever way it was reached.
inline void expect_consistent(const Room& room) {
    EXPECT_EQ(room.players, room.members.size()) << room.id;
    EXPECT_EQ(room.status, room.state == "starting" ? "游戏中" : "等待中") << room.id;
    EXPECT_EQ(room.start_payload.has_value(), room.state == "starting") << room.id;
    if (room.members.empty()) return;
    const auto hosts = std::count_if(room.members.begin(), room.members.end(), [](auto& m) { return m.host; });
    EXPECT_EQ(hosts, 1) << room.id;
    EXPECT_TRUE(room.members.front().host) << "the host is the first member, " << room.id;
    EXPECT_EQ(room.host, room.members.front().name) << room.id;
}

inline std::string describe(const ApiResult& outcome) {
    if (const auto* failed = std::get_if<result::RequestFailed>(&outcome)) return "RequestFailed: " + failed->message;
    if (const auto* failed = std::get_if<result::UpdateCheckFailed>(&outcome)) {
        return "UpdateCheckFailed: " + failed->message;
    }
    return "result kind " + std::to_string(outcome.index());
}

inline Room room_of(const Outcome<Room>& outcome) {
    if (outcome) return outcome.value();
    ADD_FAILURE() << "refused: " << outcome.refusal().message;
    return {};
}

inline Room room_of(const ApiResult& outcome) {
    if (const auto* loaded = std::get_if<result::RoomLoaded>(&outcome)) {
        expect_consistent(loaded->room);
        return loaded->room;
    }
    ADD_FAILURE() << "expected a room, got " << describe(outcome);
    return {};
}

inline std::string failure_of(const ApiResult& outcome) {
    if (const auto* failed = std::get_if<result::RequestFailed>(&outcome)) return failed->message;
    return "<not a failure: " + describe(outcome) + ">";
}

inline std::vector<std::string> names_of(const Room& room) {
    std::vector<std::string> names;
    for (const protocol::Member& member : room.members) names.push_back(member.name);
    return names;
}

// The tests play whole lobbies from 127.0.0.1: many players of one address.
// Only the tests of the per-address limits keep them.
inline StoreLimits many_players_rooms() {
    StoreLimits limits;
    limits.memberships_per_address = 0;
    limits.keyed_memberships_per_address = 0;
    limits.keyed_rooms_per_address = limits.max_rooms;
    return limits;
}
inline ServerLimits many_players_server() {
    ServerLimits limits;
    limits.policy.requests_per_address.per_second = 0;
    limits.policy.identity.requests_per_id.per_second = 0;
    limits.policy.identity.keyed_requests_per_address.per_second = 0;
    limits.policy.identity.new_ids_per_address.per_second = 0;
    return limits;
}

class RunningServer {
public:
    explicit RunningServer(const protocol::UpdateResponse& update = no_update(),
                           StoreLimits store_limits = many_players_rooms(),
                           ServerLimits server_limits = many_players_server(),
                           std::shared_ptr<const MapCatalogue> maps = nullptr,
                           std::optional<RelaySetup> relays = std::nullopt) {
        // With relays of the test's own, no default relay.
        RoomStore store =
            with_maps(RoomStore(relays ? TunnelAddress{} : test_tunnel(), store_limits, 42), std::move(maps));
        if (relays) store.set_relays(*relays);
        std::unique_ptr<StoreKeeper> keeper = keeper_under_test(store);
        server_ = std::make_unique<LobbyServer>(std::move(store), update, std::move(server_limits), std::move(keeper));
        const Result<std::uint16_t> port = server_->bind("127.0.0.1", 0);
        if (!port) {
            ADD_FAILURE() << port.error();
            return;
        }
        port_ = *port;
        thread_ = std::thread([this] { served_ = server_->run(); });
    }
    ~RunningServer() {
        server_->stop();
        if (thread_.joinable()) thread_.join();
        EXPECT_TRUE(served_) << served_.error();
    }

    std::uint16_t port() const { return port_; }
    // Events requests the server holds now.
    std::size_t held_requests() const { return server_->held_requests(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

    // The client's own operation for this request kind.
    template <typename Request, typename... Fields>
    ApiResult send(Fields&&... fields) const {
        return api::run_request(Request{address(), std::forward<Fields>(fields)...});
    }
    ApiResult set_ready(const std::string& id, const std::string& player, bool ready, std::uint8_t team,
                        std::uint8_t side, std::uint8_t color) const {
        return api::run_request(request::SetReady{address(), id, player, ready, team, side, color});
    }
    Room create(protocol::CreateRoomRequest room) const { return room_of(send<request::CreateRoom>(std::move(room))); }
    Room act(ApiResult outcome) const { return room_of(outcome); }
    std::vector<Room> rooms() const {
        const ApiResult listed = send<request::ListRooms>();
        if (const auto* loaded = std::get_if<result::RoomsLoaded>(&listed)) {
            for (const Room& room : loaded->rooms) expect_consistent(room);
            return loaded->rooms;
        }
        ADD_FAILURE() << "listing failed: " << describe(listed);
        return {};
    }
    // The client's transport with a body of the test's own making.
    Result<std::string> fetch(std::string_view method, std::string_view path, std::string_view body = "") const {
        return api::fetch_body(address(), method, path, body);
    }

private:
    std::unique_ptr<LobbyServer> server_;
    std::uint16_t port_ = 0;
    Status served_;
    std::thread thread_;
};

// Two members, both ready, as a starting point for a match.
inline std::string ready_pair(const RunningServer& server, const std::string& host, const std::string& guest) {
    const std::string id = server.create(room_request(host, 2)).id;
    server.act(server.send<request::JoinRoom>(id, guest));
    server.act(server.set_ready(id, host, true, 0, 0, 0));
    server.act(server.set_ready(id, guest, true, 0, 0, 1));
    return id;
}

}  // namespace vantorel::server
