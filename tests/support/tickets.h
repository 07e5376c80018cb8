#pragma once

// The start ticket the launch tests share: two players, A the host and B,
// on the built-in map through a documentation relay address.

#include <cstdint>

#include "protocol/wire_records.h"

namespace vantorel::test {

inline protocol::StartPayload example_ticket(std::uint64_t game_id = 9001) {
    return protocol::StartPayload{game_id,
                             "203.0.113.7",
                             50000,
                             123456,
                             "冰天雪地",
                             "2_snow_valley.map",
                             {protocol::StartPlayer{"A", 1, 0, 2, true}, protocol::StartPlayer{"B", 2, 6, 5, false}}};
}

}  // namespace vantorel::test
