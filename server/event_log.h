#pragma once

// A waiting room's recent events: numbered from 1 in the order they
// happened, the newest protocol::kept_events of them kept. Free of HTTP, as
// the room store that holds one per room.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>

#include "protocol/lobby_v2.h"

namespace vantorel::server {

class EventLog {
public:
    // Appends the event (numbered one past the newest) and gives its number.
    std::uint64_t record(std::string_view kind, std::string_view player, std::string_view text, std::uint64_t at);

    // The newest event's number; 0 before the first.
    std::uint64_t newest() const { return newest_; }

    // What a member that saw every event up to `after` is told: the events
    // since, or a gap when `after` is older than the kept events or newer
    // than any event (the asker's number came from an earlier run).
    protocol::EventsResponse since(std::uint64_t after, protocol::Room room) const;

    bool operator==(const EventLog&) const = default;
    void swap(EventLog& other) noexcept {
        kept_.swap(other.kept_);
        std::swap(newest_, other.newest_);
    }

    // Whether since(after) has something to tell at once.
    bool has_news(std::uint64_t after) const { return after != newest_ || is_gap(after); }

    // The kept events, oldest first, and a log set from them (a snapshot of
    // the room store).
    const std::deque<protocol::Event>& kept() const { return kept_; }
    static EventLog restored(std::deque<protocol::Event> kept, std::uint64_t newest) {
        EventLog log;
        log.kept_ = std::move(kept);
        log.newest_ = newest;
        return log;
    }

private:
    bool is_gap(std::uint64_t after) const;

    std::deque<protocol::Event> kept_;
    std::uint64_t newest_ = 0;
};

}  // namespace vantorel::server
