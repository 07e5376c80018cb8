// The relay's table under any sequence of allocations, datagrams from a few
// endpoints, time passing and sweeps, and its request bodies as any bytes:
// nothing is ever forwarded between two games, to anywhere but the endpoint
// its id is bound to, or from an endpoint other than the one the sender's id
// was bound to; bodies that decode encode back to the same record.

#include <map>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "protocol/lobby_relays.h"
#include "protocol/relay_records.h"
#include "relay/relay_table.h"

namespace {

using namespace vantorel;
using namespace vantorel::relay;

class Input {
public:
    Input(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    unsigned char next() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void check_bodies(std::string_view text) {
    if (const auto body = protocol::decode_allocate_body(text)) {
        const auto again = protocol::decode_allocate_body(protocol::encode_allocate_body(*body));
        fuzz::check(again && *again == *body, "an allocation body encodes back to itself");
    }
    if (const auto answer = protocol::decode_allocate_response(text)) {
        const auto again = protocol::decode_allocate_response(protocol::encode_allocate_response(*answer));
        fuzz::check(again && *again == *answer, "an allocation answer encodes back to itself");
    }
    if (const auto pings = protocol::decode_relay_pings_body(text)) {
        fuzz::check(pings->pings.size() <= protocol::relay_pings_limit, "a pings body keeps a bounded number");
        const auto again = protocol::decode_relay_pings_body(protocol::encode_relay_pings_body(*pings));
        fuzz::check(again && *again == *pings, "a pings body encodes back to itself");
    }
    if (const auto beat = protocol::decode_heartbeat_body(text)) {
        const auto again = protocol::decode_heartbeat_body(protocol::encode_heartbeat_body(*beat));
        fuzz::check(again && *again == *beat, "a heartbeat encodes back to itself");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    check_bodies(fuzz::as_text(data, size));

    Input input(data, size);
    std::uint16_t counter = 1;
    RelayLimits limits;
    limits.max_clients = 24;
    limits.allow_loopback = (input.next() & 1) != 0;
    RelayTable table(limits, [&] { return static_cast<std::uint16_t>(counter++ * 7919); });
    const Ipv4Endpoint endpoints[] = {
        {0xC6336401, 1000}, {0xC6336401, 1001}, {0xC6336402, 1000}, {0x7f000001, 5000}, {0, 1},
        {0xC6336403, 0},    {0xffffffff, 9},    {0xCB007109, 6666},
    };
    std::map<std::uint16_t, int> game_of;  // as the allocations gave them
    std::map<std::uint16_t, Ipv4Endpoint> bound;
    std::vector<std::uint16_t> known;
    int games = 0;
    std::uint64_t now = 0;
    while (!input.done()) {
        switch (input.next() % 4) {
            case 0: {
                const std::size_t players = 2 + input.next() % 7;
                const Result<std::vector<std::uint16_t>> ids = table.allocate(1, players, now);
                if (!ids) break;
                ++games;
                for (const std::uint16_t id : *ids) {
                    fuzz::check(id != 0, "no id is 0");
                    game_of[id] = games;
                    bound.erase(id);
                    known.push_back(id);
                }
                break;
            }
            case 1: {
                const Ipv4Endpoint& from = endpoints[input.next() % 8];
                const auto pick = [&]() -> std::uint16_t {
                    const unsigned char choice = input.next();
                    if (choice < 16 || known.empty()) return static_cast<std::uint16_t>(choice);
                    return known[choice % known.size()];
                };
                const std::uint16_t from_id = pick();
                const std::uint16_t to_id = pick();
                std::string bytes{static_cast<char>(from_id >> 8), static_cast<char>(from_id & 0xff),
                                  static_cast<char>(to_id >> 8), static_cast<char>(to_id & 0xff)};
                const unsigned char length = input.next();
                bytes.resize(length < 250 ? length : (length - 250) * 300u, 'x');
                const Verdict verdict = table.route(from, {bytes.data(), bytes.size()}, now);
                if (verdict.kind == Verdict::Kind::answer_ping) {
                    fuzz::check(bytes.size() == ping_size && from_id == 0 && to_id == 0, "only pings are answered");
                    fuzz::check(verdict.to == from, "a ping is answered to its sender");
                }
                const bool binds = verdict.kind == Verdict::Kind::forward ||
                                   (verdict.kind == Verdict::Kind::drop && verdict.drop == Drop::target_unbound);
                if (binds) {
                    fuzz::check(game_of.contains(from_id) && game_of.contains(to_id), "only allocated ids bind");
                    fuzz::check(game_of[from_id] == game_of[to_id], "an id binds only towards its own game");
                    const auto [place, first] = bound.emplace(from_id, from);
                    fuzz::check(first || place->second == from, "a bound id never moves");
                }
                if (verdict.kind == Verdict::Kind::forward) {
                    fuzz::check(bytes.size() >= 5 && bytes.size() <= largest_datagram,
                                "forwarded sizes are the game's");
                    fuzz::check(bound.contains(to_id) && verdict.to == bound[to_id],
                                "a datagram goes to the endpoint its id is bound to");
                    fuzz::check(from.port != 0 && from.address != 0 && from.address != 0xffffffff,
                                "refused sources are never forwarded");
                    fuzz::check(limits.allow_loopback || (from.address >> 24) != 127, "loopback only when allowed");
                }
                break;
            }
            case 2: now += static_cast<std::uint64_t>(input.next()) * 1000; break;
            case 3: table.expire(now); break;
        }
        fuzz::check(table.live_ids() <= limits.max_clients, "never more ids than max_clients");
    }
    return 0;
}
