#include "platform/local_time.h"

#include <ctime>
#include <limits>

namespace vantorel::platform {

TimeOfDay local_time_of_day(std::uint64_t unix_seconds) {
    if (unix_seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return {};
    const auto moment = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    // The C runtime's own thread-safe form (arguments the other way round).
    if (localtime_s(&local, &moment) != 0) return {};
    return TimeOfDay{local.tm_hour, local.tm_min};
}

}  // namespace vantorel::platform
