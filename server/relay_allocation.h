#pragma once

// The lobby asks a relay for a game's ids: a relay of this project through
// its signed POST /api/allocate, a stock relay through GET /request, as a
// stock CnCNet V2 relay answers it. Outgoing HTTP through libcurl.

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "server/relay_choice.h"

namespace vantorel::server {

// The ids, one per player, non-zero and unique, or why the relay gave none.
// The secret signs an announced relay's request (ignored for a stock relay).
// Gives up after the timeout, the connection included.
Result<std::vector<std::uint16_t>> allocate_relay_ids(const RelayEndpoint& relay, std::uint32_t game,
                                                      std::size_t players, std::string_view secret,
                                                      std::chrono::milliseconds timeout);

// A stock relay's answer to /request: a JSON array of signed 16-bit decimals,
// their 16 bits taken as unsigned.
Result<std::vector<std::uint16_t>> parse_stock_relay_ids(std::string_view body);

}  // namespace vantorel::server
