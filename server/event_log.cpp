#include "server/event_log.h"

namespace vantorel::server {

std::uint64_t EventLog::record(std::string_view kind, std::string_view player, std::string_view text,
                               std::uint64_t at) {
    ++newest_;
    kept_.push_back(protocol::Event{newest_, std::string(kind), std::string(player), std::string(text), at});
    if (kept_.size() > protocol::kept_events) kept_.pop_front();
    return newest_;
}

bool EventLog::is_gap(std::uint64_t after) const {
    if (after > newest_) return true;
    // Every event after `after` must still be kept.
    return !kept_.empty() && after + 1 < kept_.front().seq;
}

protocol::EventsResponse EventLog::since(std::uint64_t after, protocol::Room room) const {
    protocol::EventsResponse answer;
    answer.seq = newest_;
    room.seq = newest_;
    answer.room = std::move(room);
    if (is_gap(after)) {
        // The room as it is now stands for everything missed.
        answer.gap = true;
        return answer;
    }
    for (const protocol::Event& event : kept_) {
        if (event.seq > after) answer.events.push_back(event);
    }
    return answer;
}

}  // namespace vantorel::server
