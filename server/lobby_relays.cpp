// The lobby's relays on the wire: the relays' heartbeats, the list players
// ping, the host's pick, the members' figures, and the start whose ids a
// relay allocates.

#include <arpa/inet.h>

#include <cstdio>

#include "common/json_encoder.h"
#include "platform/clock.h"
#include "protocol/lobby_relays.h"
#include "protocol/relay_records.h"
#include "server/lobby_answers.h"
#include "server/lobby_routes.h"
#include "server/relay_allocation.h"

namespace vantorel::server {
namespace {

bool is_ipv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

const std::shared_ptr<const std::string>& empty_object() {
    static const std::shared_ptr<const std::string> body = shared("{}");
    return body;
}

}  // namespace

HttpAnswer LobbyService::relay_heartbeat(const HttpRequest& request) {
    const auto refused = [] { return refuse(403, protocol::relay_auth_refused); };
    if (!request.authorization) return refused();
    Result<std::string> signer = [&] {
        std::lock_guard lock(relay_signatures_mutex_);
        return relay_signatures_.check(*request.authorization, {"POST", request.target, request.body},
                                       platform::unix_time_seconds(),
                                       [&](std::string_view name) -> std::optional<std::string> {
                                           const auto found = policy_.relay_secrets.find(name);
                                           if (found == policy_.relay_secrets.end()) return std::nullopt;
                                           return found->second;
                                       });
    }();
    if (!signer) return refused();
    Result<protocol::HeartbeatBody> heartbeat = protocol::decode_heartbeat_body(request.body);
    if (!heartbeat) return refuse(400, "请求内容无效: " + heartbeat.error());
    if (heartbeat->name != *signer) return refused();
    if (!is_ipv4(heartbeat->ip) || heartbeat->port == 0)
        return refuse(400, "请求内容无效: 中继地址须为 IPv4 地址和端口");
    with_store([&](RoomStore& store) { store.relay_heard(*heartbeat); });
    return {200, empty_object(), {}};
}

HttpAnswer LobbyService::list_relays(const Call&) {
    protocol::RelaysResponse answer;
    for (const RelayEndpoint& relay : with_current_store([](RoomStore& store) { return store.listed_relays(); })) {
        answer.relays.push_back(relay_info(relay));
    }
    return {200, shared(protocol::encode_relays_response(answer)), {}};
}

HttpAnswer LobbyService::choose_relay(const Call& call) {
    Result<protocol::RelayChoiceBody> body = protocol::decode_relay_choice_body(call.http.body);
    if (!body) return refuse(400, "请求内容无效: " + body.error());
    return room_answer(with_store(
                           [&](RoomStore& store) { return store.set_relay(call.room_id, *body, call.requester); }),
                       true);
}

HttpAnswer LobbyService::relay_pings(const Call& call) {
    Result<protocol::RelayPingsBody> body = protocol::decode_relay_pings_body(call.http.body);
    if (!body) return refuse(400, "请求内容无效: " + body.error());
    const Outcome<protocol::Room> kept =
        with_store([&](RoomStore& store) { return store.set_relay_pings(call.room_id, *body, call.requester); });
    if (!kept) return refuse(status_of(kept.refusal().kind), kept.refusal().message);
    return {200, empty_object(), {}};
}

Outcome<protocol::Room> LobbyService::start_game(const std::string& room_id, const std::string& player,
                                                 const Requester& requester) {
    Outcome<StartPlan> plan =
        with_store([&](RoomStore& store) { return store.plan_start(room_id, player, requester); });
    if (!plan) return plan.refusal();
    // Outside the store's lock: every other request goes on meanwhile.
    std::size_t tried = 0;
    for (const RelayEndpoint& relay : plan->relays) {
        if (tried == policy_.relays_per_start) break;
        const auto secret = policy_.relay_secrets.find(relay.id);
        if (relay.announced && secret == policy_.relay_secrets.end()) continue;
        ++tried;
        Result<std::vector<std::uint16_t>> ids =
            allocate_relay_ids(relay, plan->game_id, plan->members.size(),
                               relay.announced ? std::string_view(secret->second) : std::string_view{},
                               policy_.relay_timeout);
        if (!ids) {
            std::fprintf(stderr, "vantorel-lobby: relay %s (%s:%u) gave no ids: %s\n", relay.id.c_str(),
                         relay.ip.c_str(), unsigned{relay.port}, ids.error().c_str());
            continue;
        }
        return with_store([&](RoomStore& store) {
            return store.start(plan.value(), RelayIds{relay, std::move(*ids)}, requester);
        });
    }
    return Refusal{RefusalKind::unavailable, std::string(protocol::no_relay_answers)};
}

}  // namespace vantorel::server
