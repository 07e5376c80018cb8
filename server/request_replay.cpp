#include "server/request_replay.h"

#include <algorithm>

namespace vantorel::server {

RequestReplay::RequestReplay(std::size_t capacity, std::chrono::seconds kept, StoreClock clock)
    : capacity_(capacity), kept_(kept), clock_(std::move(clock)) {}

std::string RequestReplay::key(std::string_view requester, std::string_view target, std::string_view request_id) {
    std::string key;
    key.reserve(requester.size() + target.size() + request_id.size() + 2);
    key.append(requester).append(1, '\n').append(target).append(1, '\n').append(request_id);
    return key;
}

std::optional<ReplayedAnswer> RequestReplay::find(const std::string& key) {
    forget_old(clock_());
    const auto found = answers_.find(key);
    if (found == answers_.end()) return std::nullopt;
    return found->second.answer;
}

void RequestReplay::keep(const std::string& key, ReplayedAnswer answer) {
    const auto now = clock_();
    forget_old(now);
    if (answers_.contains(key)) return;
    while (answers_.size() >= capacity_ && !order_.empty()) {
        answers_.erase(order_.front());
        order_.pop_front();
    }
    answers_.emplace(key, Kept{std::move(answer), now});
    order_.push_back(key);
}

void RequestReplay::forget_old(std::chrono::steady_clock::time_point now) {
    while (!order_.empty()) {
        const auto found = answers_.find(order_.front());
        if (found != answers_.end() && now - found->second.at < kept_) break;
        if (found != answers_.end()) answers_.erase(found);
        order_.pop_front();
    }
}

bool is_valid_request_id(std::string_view id) {
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

}  // namespace vantorel::server
