#include "server/request_rate.h"

#include <algorithm>
#include <iterator>

namespace vantorel::server {
namespace {

constexpr std::size_t fewest_swept = 1024;

}  // namespace

RateLimiter::RateLimiter(RateLimit limit, StoreClock clock)
    : limit_(limit), clock_(std::move(clock)), sweep_at_(fewest_swept) {}

void RateLimiter::refill(Bucket& bucket, std::chrono::steady_clock::time_point now) const {
    const std::chrono::duration<double> passed = (now - bucket.updated) / static_cast<double>(limit_.period.count());
    bucket.tokens = std::min(static_cast<double>(limit_.burst),
                             bucket.tokens + passed.count() * static_cast<double>(limit_.per_second));
    bucket.updated = now;
}

bool RateLimiter::take(std::string_view key) {
    if (limit_.per_second == 0) return true;
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    if (buckets_.size() >= sweep_at_) forget_full_buckets(now);
    auto [found, added] = buckets_.try_emplace(std::string(key), Bucket{static_cast<double>(limit_.burst), now});
    Bucket& bucket = found->second;
    if (!added) refill(bucket, now);
    if (bucket.tokens < 1) return false;
    bucket.tokens -= 1;
    return true;
}

std::size_t RateLimiter::tracked() {
    std::lock_guard lock(mutex_);
    forget_full_buckets(clock_());
    return buckets_.size();
}

// A full bucket is what a new one would be: the memory follows the
// addresses active in the last few seconds, not every address ever seen.
void RateLimiter::forget_full_buckets(std::chrono::steady_clock::time_point now) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        refill(it->second, now);
        it = it->second.tokens >= static_cast<double>(limit_.burst) ? buckets_.erase(it) : std::next(it);
    }
    sweep_at_ = std::max(fewest_swept, 2 * buckets_.size());
}

}  // namespace vantorel::server
