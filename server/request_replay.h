#pragma once

// The first answer to each X-Request-Id, kept a minute: a client that lost
// an answer and sends the request again gets that answer, not a second room
// or a second seat. Bounded: the oldest go first past the cap.

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/request_rate.h"

namespace vantorel::server {

struct ReplayedAnswer {
    int status = 200;
    std::shared_ptr<const std::string> body;
};

// Not thread-safe: the service uses it under the store's lock.
class RequestReplay {
public:
    explicit RequestReplay(std::size_t capacity = 20000, std::chrono::seconds kept = std::chrono::seconds(60),
                           StoreClock clock = std::chrono::steady_clock::now);

    // The key of a request: who sent it, what it asked, and its id.
    static std::string key(std::string_view requester, std::string_view target, std::string_view request_id);
    std::optional<ReplayedAnswer> find(const std::string& key);
    void keep(const std::string& key, ReplayedAnswer answer);
    std::size_t size() const { return answers_.size(); }

private:
    void forget_old(std::chrono::steady_clock::time_point now);

    std::size_t capacity_;
    std::chrono::seconds kept_;
    StoreClock clock_;
    struct Kept {
        ReplayedAnswer answer;
        std::chrono::steady_clock::time_point at;
    };
    std::unordered_map<std::string, Kept> answers_;
    // Keys in the order they were kept.
    std::deque<std::string> order_;
};

// Whether a request id is one the server keeps: 1..64 visible ASCII characters.
bool is_valid_request_id(std::string_view id);

}  // namespace vantorel::server
