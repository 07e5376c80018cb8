#include "relay/relay_table.h"

#include <algorithm>

namespace vantorel::relay {
namespace {

std::uint16_t id_at(std::span<const char> datagram, std::size_t offset) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(datagram[offset]) << 8) |
                                      static_cast<unsigned char>(datagram[offset + 1]));
}

// The receiving runtime drops anything shorter: a header and one byte of game data.
constexpr std::size_t shortest_datagram = 5;

}  // namespace

std::string_view drop_name(Drop drop) {
    switch (drop) {
        case Drop::too_short: return "too_short";
        case Drop::too_long: return "too_long";
        case Drop::bad_source: return "bad_source";
        case Drop::bad_ping: return "bad_ping";
        case Drop::ping_budget: return "ping_budget";
        case Drop::unknown_id: return "unknown_id";
        case Drop::same_id: return "same_id";
        case Drop::other_game: return "other_game";
        case Drop::wrong_sender: return "wrong_sender";
        case Drop::target_unbound: return "target_unbound";
    }
    return "unknown";
}

RelayTable::RelayTable(RelayLimits limits, std::function<std::uint16_t()> draw)
    : limits_(limits), draw_(std::move(draw)) {}

std::size_t RelayTable::bound_ids() const {
    return static_cast<std::size_t>(
        std::count_if(ids_.begin(), ids_.end(), [](const auto& id) { return id.second.bound; }));
}

Result<std::vector<std::uint16_t>> RelayTable::allocate(std::uint32_t game, std::size_t players, std::uint64_t now_ms) {
    if (players < 2 || players > 8) return Failure{"玩家人数必须在 2 到 8 之间", 400};
    if (ids_.size() + players > limits_.max_clients) return Failure{"中继服务器已满", 503};
    const std::uint64_t key = next_allocation_++;
    Live live{game, now_ms, {}};
    while (live.ids.size() < players) {
        const std::uint16_t id = draw_();
        if (id == 0 || ids_.contains(id)) continue;
        ids_.emplace(id, Id{key, false, {}, now_ms});
        live.ids.push_back(id);
    }
    std::vector<std::uint16_t> ids = live.ids;
    allocations_.emplace(key, std::move(live));
    ++counters_.allocations_made;
    return ids;
}

Verdict RelayTable::dropped(Drop drop) {
    ++counters_.dropped[static_cast<std::size_t>(drop)];
    return {Verdict::Kind::drop, {}, drop};
}

bool RelayTable::source_refused(const Ipv4Endpoint& from) const {
    if (from.port == 0 || from.address == 0 || from.address == 0xffffffffu) return true;
    return !limits_.allow_loopback && (from.address >> 24) == 127;
}

bool RelayTable::ping_allowed(std::uint32_t address, std::uint64_t now_ms) {
    PingWindow& window = pings_[address];
    if (window.count == 0 || now_ms - window.started_ms >= limits_.ping_window_ms) window = {now_ms, 0};
    if (window.count >= limits_.pings_per_window) return false;
    ++window.count;
    return true;
}

bool RelayTable::id_expired(const Id& id, std::uint64_t now_ms) const {
    return now_ms - id.last_seen_ms >= (id.bound ? limits_.idle_ms : limits_.unbound_ms);
}

Verdict RelayTable::route(const Ipv4Endpoint& from, std::span<const char> datagram, std::uint64_t now_ms) {
    if (datagram.size() > largest_datagram) return dropped(Drop::too_long);
    if (datagram.size() < shortest_datagram) return dropped(Drop::too_short);
    if (source_refused(from)) return dropped(Drop::bad_source);
    const std::uint16_t from_id = id_at(datagram, 0);
    const std::uint16_t to_id = id_at(datagram, 2);
    if (from_id == 0 && to_id == 0) {
        if (datagram.size() != ping_size) return dropped(Drop::bad_ping);
        if (!ping_allowed(from.address, now_ms)) return dropped(Drop::ping_budget);
        ++counters_.pings_answered;
        return {Verdict::Kind::answer_ping, from, {}};
    }
    if (from_id == to_id) return dropped(Drop::same_id);
    const auto sender = ids_.find(from_id);
    const auto target = ids_.find(to_id);
    if (sender == ids_.end() || target == ids_.end()) return dropped(Drop::unknown_id);
    // An id past its time is gone even before the next sweep.
    if (id_expired(sender->second, now_ms) || id_expired(target->second, now_ms)) return dropped(Drop::unknown_id);
    if (sender->second.allocation != target->second.allocation) return dropped(Drop::other_game);
    Id& source = sender->second;
    if (source.bound && source.endpoint != from) return dropped(Drop::wrong_sender);
    // Bound on first use, never moved while bound.
    source.bound = true;
    source.endpoint = from;
    source.last_seen_ms = now_ms;
    if (!target->second.bound) return dropped(Drop::target_unbound);
    ++counters_.datagrams_forwarded;
    counters_.bytes_forwarded += datagram.size();
    return {Verdict::Kind::forward, target->second.endpoint, {}};
}

void RelayTable::expire(std::uint64_t now_ms) {
    for (auto live = allocations_.begin(); live != allocations_.end();) {
        const bool too_old = now_ms - live->second.made_ms >= limits_.allocation_ms;
        std::erase_if(live->second.ids, [&](std::uint16_t id) {
            const auto found = ids_.find(id);
            if (found == ids_.end()) return true;
            if (!too_old && !id_expired(found->second, now_ms)) return false;
            ids_.erase(found);
            return true;
        });
        live = live->second.ids.empty() ? allocations_.erase(live) : std::next(live);
    }
    std::erase_if(pings_,
                  [&](const auto& window) { return now_ms - window.second.started_ms >= limits_.ping_window_ms; });
}

}  // namespace vantorel::relay
