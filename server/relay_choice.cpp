/*
 * Turns members' measurements into an order of relays and converts relay data into what the lobby
 * lists. It keeps no state: rank_relays scores its own copy of the list through relay_score.
 */
#include "server/relay_choice.h"

#include <algorithm>
#include <tuple>

namespace vantorel::server {

std::uint32_t relay_score(const RelayFigures* figures, std::string_view relay) {
    if (figures == nullptr) return unknown_relay_score;
    const auto found = figures->find(relay);
    if (found == figures->end()) return unknown_relay_score;
    // 80 ms with 3 percent lost scores 80 + 30 = 110.
    return found->second.ms + 10u * found->second.loss;
}

std::vector<RelayEndpoint> rank_relays(std::vector<RelayEndpoint> listed,
                                       const std::vector<const RelayFigures*>& members, std::string_view pinned) {
    const auto worst = [&](const RelayEndpoint& relay) {
        std::uint32_t score = 0;
        for (const RelayFigures* figures : members) score = std::max(score, relay_score(figures, relay.id));
        return score;
    };
    const auto key = [&](const RelayEndpoint& relay) {
        // Tuples compare from the left and false sorts before true, so the pinned relay leads.
        // Without members each score is 0, and load then id decide.
        return std::make_tuple(relay.id != pinned, worst(relay), relay.load, relay.id);
    };
    std::stable_sort(listed.begin(), listed.end(),
                     [&](const RelayEndpoint& a, const RelayEndpoint& b) { return key(a) < key(b); });
    return listed;
}

protocol::RelayInfo relay_info(const RelayEndpoint& relay) {
    return {relay.id, relay.name, relay.ip, relay.port, relay.region, relay.isp, relay.load};
}

std::uint8_t relay_load(const protocol::HeartbeatBody& heartbeat) {
    if (heartbeat.max_clients == 0) return 100;
    // Widened to 64 bits before multiplying, so a large client count cannot overflow; 45 of 200
    // gives 22.
    const std::uint64_t percent = std::uint64_t{heartbeat.clients} * 100 / heartbeat.max_clients;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(percent, 100));
}

}  // namespace vantorel::server
