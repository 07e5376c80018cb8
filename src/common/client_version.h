#pragma once

#include <string_view>

#include "common/build_config.h"

namespace vantorel {

// Sent with every request, compared with the server's latest version,
// written into the launch log and shown in the top bar.
inline constexpr std::string_view client_version = build_config::version;

}  // namespace vantorel
