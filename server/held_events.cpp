#include "server/held_events.h"

#include <algorithm>

namespace vantorel::server {

HeldEvents::HeldEvents(std::size_t per_address, Answer answer, Deliver deliver)
    : per_address_(per_address), answer_(std::move(answer)), deliver_(std::move(deliver)) {}

std::optional<HttpAnswer> HeldEvents::hold(Handle handle, EventsWait wait) {
    std::lock_guard lock(mutex_);
    if (stopping_) return answer_(wait);
    // One held request per player: the client that asks again has given up
    // on the first, or another client of the same player took over.
    if (!wait.player_id.empty()) {
        const auto earlier = by_player_.find(wait.player_id);
        if (earlier != by_player_.end()) answer_and_drop(earlier->second);
    }
    if (per_address_ != 0 && !wait.address.empty()) {
        const auto held = by_address_.find(wait.address);
        if (held != by_address_.end() && held->second >= per_address_) return refusal_answer(429);
    }
    if (!wait.player_id.empty()) by_player_[wait.player_id] = handle;
    if (!wait.address.empty()) ++by_address_[wait.address];
    by_room_[wait.room_id].push_back(handle);
    const auto due = deadlines_.emplace(wait.deadline, handle);
    waiting_.emplace(handle, Waiter{std::move(wait), due});
    return std::nullopt;
}

void HeldEvents::room_changed(std::string_view room_id) {
    std::lock_guard lock(mutex_);
    const auto room = by_room_.find(std::string(room_id));
    if (room == by_room_.end()) return;
    const std::vector<Handle> handles = room->second;
    for (Handle handle : handles) answer_and_drop(handle);
}

std::optional<HeldEvents::Clock::time_point> HeldEvents::answer_due(Clock::time_point now) {
    std::lock_guard lock(mutex_);
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) answer_and_drop(deadlines_.begin()->second);
    if (deadlines_.empty()) return std::nullopt;
    return deadlines_.begin()->first;
}

void HeldEvents::answer_now(Handle handle) {
    std::lock_guard lock(mutex_);
    answer_and_drop(handle);
}

void HeldEvents::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    while (!waiting_.empty()) answer_and_drop(waiting_.begin()->first);
}

void HeldEvents::forget(Handle handle) {
    std::lock_guard lock(mutex_);
    drop(handle);
}

std::size_t HeldEvents::size() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void HeldEvents::answer_and_drop(Handle handle) {
    const auto found = waiting_.find(handle);
    if (found == waiting_.end()) return;
    HttpAnswer answer = answer_(found->second.wait);
    drop(handle);
    deliver_(handle, std::move(answer));
}

void HeldEvents::drop(Handle handle) {
    const auto found = waiting_.find(handle);
    if (found == waiting_.end()) return;
    const EventsWait& wait = found->second.wait;
    deadlines_.erase(found->second.due);
    if (const auto room = by_room_.find(wait.room_id); room != by_room_.end()) {
        std::erase(room->second, handle);
        if (room->second.empty()) by_room_.erase(room);
    }
    if (const auto player = by_player_.find(wait.player_id); player != by_player_.end() && player->second == handle) {
        by_player_.erase(player);
    }
    if (const auto address = by_address_.find(wait.address); address != by_address_.end() && --address->second == 0) {
        by_address_.erase(address);
    }
    waiting_.erase(found);
}

}  // namespace vantorel::server
