#pragma once

// The player's own clock: a moment as the time of day where the player is.

#include <cstdint>

namespace vantorel::platform {

struct TimeOfDay {
    int hour = 0;    // 0..23
    int minute = 0;  // 0..59

    bool operator==(const TimeOfDay&) const = default;
};

// The local time of day of a moment given in seconds since 1970-01-01 UTC,
// in the time zone the system is set to; 00:00 for a moment it cannot place.
TimeOfDay local_time_of_day(std::uint64_t unix_seconds);

}  // namespace vantorel::platform
