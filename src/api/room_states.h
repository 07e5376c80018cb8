#pragma once

// The values of a room's "state" field.

#include <string_view>

namespace vantorel::api::room_state {

inline constexpr std::string_view waiting = "waiting";
inline constexpr std::string_view starting = "starting";

}  // namespace vantorel::api::room_state
