#pragma once

// The limits on player ids that the room store does not see: how many new
// ids one address may bring (a machine minting keys to escape the per-id
// limits), how often one id may change the lobby's state, and how often all
// ids of one address together may.

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/request_rate.h"

namespace vantorel::server {

struct IdentityRates {
    // State-changing requests of one id.
    RateLimit requests_per_id{2, 10};
    // State-changing requests with a key from one address, all ids together.
    RateLimit keyed_requests_per_address{60, 120};
    // Ids one address shows for the first time.
    RateLimit new_ids_per_address{20, 20, std::chrono::hours(1)};
};

// Thread-safe.
class IdentityLimits {
public:
    explicit IdentityLimits(IdentityRates rates, StoreClock clock = std::chrono::steady_clock::now);

    // Whether a request of this id from this address may go on: false when
    // the id is new and the address has shown too many new ids lately.
    bool admit(std::string_view address, std::string_view id);
    // Takes one state-changing request from the id's and the address's share.
    bool take(std::string_view address, std::string_view id);

private:
    StoreClock clock_;
    RateLimiter new_ids_;
    RateLimiter per_id_;
    RateLimiter per_address_;
    std::mutex mutex_;
    // Ids seen, and when last: forgotten an hour after.
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> known_;
    std::size_t sweep_at_;
};

}  // namespace vantorel::server
