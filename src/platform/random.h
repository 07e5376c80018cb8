#pragma once

// Bytes from the system's random source (getrandom on Linux,
// BCryptGenRandom on Windows), fit for keys.

#include <cstddef>
#include <string>

#include "common/result.h"

namespace vantorel::platform {

// count bytes, or the system's text when its source fails.
Result<std::string> random_bytes(std::size_t count);

}  // namespace vantorel::platform
