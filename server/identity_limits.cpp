#include "server/identity_limits.h"

#include <algorithm>

namespace vantorel::server {
namespace {

constexpr std::size_t fewest_swept = 1024;
constexpr std::chrono::hours remembered{1};

}  // namespace

IdentityLimits::IdentityLimits(IdentityRates rates, StoreClock clock)
    : clock_(clock),
      new_ids_(rates.new_ids_per_address, clock),
      per_id_(rates.requests_per_id, clock),
      per_address_(rates.keyed_requests_per_address, clock),
      sweep_at_(fewest_swept) {}

bool IdentityLimits::admit(std::string_view address, std::string_view id) {
    const auto now = clock_();
    std::lock_guard lock(mutex_);
    if (const auto found = known_.find(std::string(id)); found != known_.end()) {
        found->second = now;
        return true;
    }
    if (!new_ids_.take(address)) return false;
    if (known_.size() >= sweep_at_) {
        std::erase_if(known_, [&](const auto& entry) { return now - entry.second >= remembered; });
        sweep_at_ = std::max(fewest_swept, 2 * known_.size());
    }
    known_.emplace(id, now);
    return true;
}

bool IdentityLimits::take(std::string_view address, std::string_view id) {
    return per_address_.take(address) && per_id_.take(id);
}

}  // namespace vantorel::server
