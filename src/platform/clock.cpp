#include "platform/clock.h"

#include <chrono>

namespace vantorel::platform {

__extension__ unsigned __int128 unix_time_nanoseconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    return nanoseconds < 0 ? 0 : __extension__ static_cast<unsigned __int128>(nanoseconds);
}

std::uint64_t unix_time_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::uint64_t monotonic_milliseconds() {
    const auto since_origin = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since_origin).count());
}

}  // namespace vantorel::platform
