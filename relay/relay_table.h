#pragma once

// The relay's forwarding rules, without sockets: which ids are allocated to
// which game, which endpoint each id is bound to, and what becomes of each
// datagram. One table serves the data plane (route) and the control plane
// (allocate), under its owner's lock.
//
// The wire: every game datagram is u16 from_id | u16 to_id (big-endian) |
// game data, forwarded byte for byte; a datagram of exactly 50 bytes whose
// two ids are 0 is a ping, answered with its first 12 bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "platform/datagram_socket.h"

namespace vantorel::relay {

using platform::Ipv4Endpoint;

inline constexpr std::size_t ping_size = 50;
inline constexpr std::size_t ping_answer_size = 12;
// The header's two ids and the game's 1024 bytes.
inline constexpr std::size_t largest_datagram = 4 + 1024;

struct RelayLimits {
    std::size_t max_clients = 400;       // ids in all live allocations together
    std::uint64_t unbound_ms = 120'000;  // an id never used, from its allocation
    std::uint64_t idle_ms = 60'000;      // a bound id without a datagram
    std::uint64_t allocation_ms = 6ull * 60 * 60 * 1000;
    std::size_t pings_per_window = 120;  // per source address
    std::uint64_t ping_window_ms = 60'000;
    bool allow_loopback = false;
};

enum class Drop : std::uint8_t {
    too_short,
    too_long,
    bad_source,   // port 0, 0.0.0.0, 255.255.255.255, loopback unless allowed
    bad_ping,     // ids 0 and 0 but not 50 bytes
    ping_budget,  // the source address pinged too often
    unknown_id,   // from or to was never allocated, or has expired
    same_id,
    other_game,      // from and to belong to different allocations
    wrong_sender,    // from is bound to another endpoint
    target_unbound,  // to has not sent its first datagram yet
};
inline constexpr std::size_t drop_kinds = 10;
std::string_view drop_name(Drop drop);

struct Verdict {
    enum class Kind : std::uint8_t { forward, answer_ping, drop };
    Kind kind = Kind::drop;
    Ipv4Endpoint to;  // forward: where the datagram goes whole
    Drop drop{};      // drop: why
};

struct RelayCounters {
    std::uint64_t allocations_made = 0;
    std::uint64_t datagrams_forwarded = 0;
    std::uint64_t bytes_forwarded = 0;
    std::uint64_t pings_answered = 0;
    std::array<std::uint64_t, drop_kinds> dropped{};
};

struct Allocation {
    std::uint32_t game = 0;
    std::vector<std::uint16_t> ids;
};

class RelayTable {
public:
    // draw gives a random 16-bit value; the table draws ids from it until
    // one is free (never 0).
    RelayTable(RelayLimits limits, std::function<std::uint16_t()> draw);

    // players ids for one game, unique among live allocations; refused with
    // "中继服务器已满" past max_clients.
    Result<std::vector<std::uint16_t>> allocate(std::uint32_t game, std::size_t players, std::uint64_t now_ms);

    Verdict route(const Ipv4Endpoint& from, std::span<const char> datagram, std::uint64_t now_ms);

    // Ends what has outlived its time; call it now and then (each second).
    void expire(std::uint64_t now_ms);

    std::size_t live_allocations() const { return allocations_.size(); }
    std::size_t live_ids() const { return ids_.size(); }
    std::size_t bound_ids() const;
    const RelayCounters& counters() const { return counters_; }
    const RelayLimits& limits() const { return limits_; }

private:
    struct Id {
        std::uint64_t allocation = 0;
        bool bound = false;
        Ipv4Endpoint endpoint;
        std::uint64_t last_seen_ms = 0;  // the allocation's time until bound
    };
    struct Live {
        std::uint32_t game = 0;
        std::uint64_t made_ms = 0;
        std::vector<std::uint16_t> ids;
    };
    struct PingWindow {
        std::uint64_t started_ms = 0;
        std::size_t count = 0;
    };

    Verdict dropped(Drop drop);
    bool source_refused(const Ipv4Endpoint& from) const;
    bool ping_allowed(std::uint32_t address, std::uint64_t now_ms);
    bool id_expired(const Id& id, std::uint64_t now_ms) const;

    RelayLimits limits_;
    std::function<std::uint16_t()> draw_;
    std::unordered_map<std::uint16_t, Id> ids_;
    std::map<std::uint64_t, Live> allocations_;
    std::unordered_map<std::uint32_t, PingWindow> pings_;
    std::uint64_t next_allocation_ = 1;
    RelayCounters counters_;
};

}  // namespace vantorel::relay
