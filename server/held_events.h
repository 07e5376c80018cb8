#pragma once

// The events requests held until their room changes or their wait runs out,
// each known by an opaque handle of the HTTP side (its connection's request).
// Free of any HTTP library: answering a held request is the deliver
// function's business, and the answers come from the store.
//
// Every call but forget() is made under the store's lock, so that nothing
// happens in a room between a request's check and its hold; the registry
// keeps its own lock besides, which forget() takes alone.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/lobby_routes.h"

namespace vantorel::server {

class HeldEvents {
public:
    using Handle = const void*;
    using Clock = std::chrono::steady_clock;
    // The answer a waiter gets now: the events after its `after` and its
    // room as it is (or the room's refusal).
    using Answer = std::function<HttpAnswer(const EventsWait&)>;
    // Hands an answer to the held request; called at most once per hold.
    using Deliver = std::function<void(Handle, HttpAnswer)>;

    // per_address: requests held at once for one client address (0: no limit).
    HeldEvents(std::size_t per_address, Answer answer, Deliver deliver);

    // Holds the request until its room changes or its deadline, or gives
    // its answer now: a refusal past its address's share, the current state
    // once stopping. An earlier request of the same player id is answered
    // at once.
    std::optional<HttpAnswer> hold(Handle handle, EventsWait wait);
    // Answers every request held on the room.
    void room_changed(std::string_view room_id);
    // Answers the requests whose wait ran out by `now`; gives the next
    // deadline, if any.
    std::optional<Clock::time_point> answer_due(Clock::time_point now);
    // Answers the request now if it is held (its client hung up).
    void answer_now(Handle handle);
    // Answers every held request, and from now on every new one at once.
    void stop();
    // The request ended without its answer (its connection went away).
    void forget(Handle handle);

    std::size_t size() const;

private:
    struct Waiter {
        EventsWait wait;
        std::multimap<Clock::time_point, Handle>::iterator due;
    };

    // Both under mutex_.
    void answer_and_drop(Handle handle);
    void drop(Handle handle);

    const std::size_t per_address_;
    const Answer answer_;
    const Deliver deliver_;

    mutable std::mutex mutex_;
    bool stopping_ = false;
    std::unordered_map<Handle, Waiter> waiting_;
    std::unordered_map<std::string, std::vector<Handle>> by_room_;
    std::unordered_map<std::string, Handle> by_player_;
    std::unordered_map<std::string, std::size_t> by_address_;
    std::multimap<Clock::time_point, Handle> deadlines_;
};

}  // namespace vantorel::server
