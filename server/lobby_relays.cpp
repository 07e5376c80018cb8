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

// inet_pton takes the full dotted form alone, so a host name, an IPv6 address or a short form such
// as 127.1 gives false.
bool is_ipv4(const std::string& text) {
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}

// Built on the first call, once even when several threads arrive together, and shared by the
// answers that have nothing to tell.
const std::shared_ptr<const std::string>& empty_object() {
    static const std::shared_ptr<const std::string> body = shared("{}");
    return body;
}

}  // namespace

// The signature is checked before the body is decoded, so a sender without a valid one learns
// nothing about its body. A bad signature, another relay's name and a signed time the store does
// not take all get the same 403.
HttpAnswer LobbyService::relay_heartbeat(const HttpRequest& request) {
    const auto refused = [] { return refuse(403, protocol::relay_auth_refused); };
    if (!request.authorization) return refused();
    // The lambda confines the lock to the check: relay_signatures_ is shared between requests, and
    // decoding the body need not hold it.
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
    // A relay speaks for itself alone: a heartbeat signed with the secret of relay a that names
    // relay b is refused.
    if (heartbeat->name != *signer) return refused();
    if (!is_ipv4(heartbeat->ip) || heartbeat->port == 0)
        return refuse(400, "请求内容无效: 中继地址须为 IPv4 地址和端口");
    // The signature's memory of replays is this process's own; the relay's
    // last signed time is the lobby's, seen by every process that shares its
    // state, and checked in the same change that keeps the heartbeat.
    const std::optional<protocol::RelayClaim> claim = protocol::parse_relay_authorization(*request.authorization);
    if (!claim) return refused();
    const bool taken = with_store([&](RoomStore& store) { return store.relay_heard(*heartbeat, claim->unix_seconds); });
    if (!taken) return refused();
    return {200, empty_object(), {}};
}

HttpAnswer LobbyService::list_relays(const Call&) {
    protocol::RelaysResponse answer;
    for (const RelayEndpoint& relay : with_current_store([](RoomStore& store) { return store.listed_relays(); })) {
        answer.relays.push_back(relay_info(relay));
    }
    return {200, shared(protocol::encode_relays_response(answer)), {}};
}

HttpAnswer LobbyService::choose_relay(const Call& call, const protocol::RelayChoiceBody& body) {
    // The route is served to version 2 requests alone, hence the fixed true.
    return room_answer(with_store(
                           [&](RoomStore& store) { return store.set_relay(call.ids.room, body, call.requester); }),
                       true);
}

HttpAnswer LobbyService::relay_pings(const Call& call, const protocol::RelayPingsBody& body) {
    const Outcome<protocol::Room> kept =
        with_store([&](RoomStore& store) { return store.set_relay_pings(call.ids.room, body, call.requester); });
    if (!kept) return refuse(status_of(kept.refusal().kind), kept.refusal().message);
    return {200, empty_object(), {}};
}

// Visits the store twice: plan_start under the lock, then start_with_relay, which asks the relays
// with no lock held and goes back to keep the start. Without waiting.later, as when called through
// handle, the caller's own thread waits for the relays.
std::optional<HttpAnswer> LobbyService::start(const Call& call, const std::string& player) {
    const bool v2 = call.requester.v2;
    Outcome<StartPlan> plan =
        with_store([&](RoomStore& store) { return store.plan_start(call.ids.room, player, call.requester); });
    if (!plan) return room_answer(plan.refusal(), v2);
    if (!call.waiting.later) return room_answer(start_with_relay(plan.value(), call.requester), v2);
    // The allocation waits on a relay, up to relays_per_start timeouts: on a
    // thread of starts_, while the connection's thread serves the others.
    Reply reply = call.waiting.later();
    // The job may run after this call has returned, so it owns the plan and copies the requester
    // and the reply instead of referring to call. The plan is moved from here on.
    const bool queued = starts_.try_run([this, plan = std::move(plan.value()), requester = call.requester, v2, reply] {
        // The catch in serve does not reach this thread: an unavailable store must become a 503
        // here, or the client would get no answer.
        try {
            reply(room_answer(start_with_relay(plan, requester), v2));
        } catch (const StoreUnavailable&) {
            reply(refusal_answer(503));
        }
    });
    if (!queued) reply(refusal_answer(503));
    return std::nullopt;
}

Outcome<protocol::Room> LobbyService::start_with_relay(const StartPlan& plan, const Requester& requester) {
    // Outside the store's lock: every other request goes on meanwhile.
    std::size_t tried = 0;
    for (const RelayEndpoint& relay : plan.relays) {
        // Counts the relays asked, not those passed over: with relays_per_start 2 and the list a,
        // b, c, where a is announced but has no secret, both b and c are asked.
        if (tried == policy_.relays_per_start) break;
        const auto secret = policy_.relay_secrets.find(relay.id);
        if (relay.announced && secret == policy_.relay_secrets.end()) continue;
        ++tried;
        Result<std::vector<std::uint16_t>> ids =
            allocate_relay_ids(relay, plan.game_id, plan.members.size(),
                               relay.announced ? std::string_view(secret->second) : std::string_view{},
                               policy_.relay_timeout);
        if (!ids) {
            std::fprintf(stderr, "vantorel-lobby: relay %s (%s:%u) gave no ids: %s\n", relay.id.c_str(),
                         relay.ip.c_str(), unsigned{relay.port}, ids.error().c_str());
            continue;
        }
        // The first relay to give ids ends the search. The store was free to change meanwhile, so
        // it gets the plan again and its outcome, even a refusal, is final.
        return with_store([&](RoomStore& store) {
            return store.start(plan, RelayIds{relay, std::move(*ids)}, requester);
        });
    }
    return Refusal{RefusalKind::unavailable, std::string(protocol::no_relay_answers)};
}

}  // namespace vantorel::server
