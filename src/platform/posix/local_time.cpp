#include "platform/local_time.h"

#include <ctime>
#include <limits>

namespace vantorel::platform {

TimeOfDay local_time_of_day(std::uint64_t unix_seconds) {
    if (unix_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return {};
    const auto moment = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (localtime_r(&moment, &local) == nullptr) return {};
    return TimeOfDay{local.tm_hour, local.tm_min};
}

}  // namespace vantorel::platform
