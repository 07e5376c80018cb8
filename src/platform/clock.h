#pragma once

// The clocks: wall time since the Unix epoch, and a monotonic clock for
// intervals.

#include <cstdint>

namespace vantorel::platform {

// Nanoseconds since 1970-01-01 00:00:00 UTC; 0 if the clock is earlier.
__extension__ unsigned __int128 unix_time_nanoseconds();
// Whole seconds since 1970-01-01 00:00:00 UTC; 0 if the clock is earlier.
std::uint64_t unix_time_seconds();
// Milliseconds on a clock that never goes back, from an arbitrary origin.
std::uint64_t monotonic_milliseconds();

}  // namespace vantorel::platform
