#pragma once

// How often one client address may change the lobby's state: a bucket of
// tokens per address that fills at a steady rate up to a burst.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/room_store.h"

namespace vantorel::server {

struct RateLimit {
    // Requests a second, on average (0: no limit).
    std::size_t per_second = 2;
    // Requests at once after a quiet while.
    std::size_t burst = 10;
    // The time per_second counts over, when it is not a second.
    std::chrono::seconds period{1};
};

// Thread-safe.
class RateLimiter {
public:
    explicit RateLimiter(RateLimit limit, StoreClock clock = std::chrono::steady_clock::now);

    // Takes one request from the key's share: false when none is left now.
    bool take(std::string_view key);
    // Keys with a bucket that is not full; others are forgotten as they fill.
    std::size_t tracked();

private:
    struct Bucket {
        double tokens = 0;
        std::chrono::steady_clock::time_point updated;
    };
    // Tops the bucket up for the time since its last update.
    void refill(Bucket& bucket, std::chrono::steady_clock::time_point now) const;
    void forget_full_buckets(std::chrono::steady_clock::time_point now);

    RateLimit limit_;
    StoreClock clock_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
    // The number of buckets at which full ones are next forgotten.
    std::size_t sweep_at_;
};

}  // namespace vantorel::server
