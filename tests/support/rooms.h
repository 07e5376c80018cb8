#pragma once

// A room as the frame-step tests feed it to the app: every member ready and
// none the host, and with a game id a ticket that lists every member.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/wire_records.h"

namespace vantorel::test {

inline protocol::Room listed_room(const std::string& id, const std::string& state, std::vector<std::string> members,
                                  std::optional<std::uint64_t> game_id = std::nullopt) {
    protocol::Room r;
    r.id = id;
    r.name = "房间" + id;
    r.state = state;
    r.players = members.size();
    r.max_players = 4;
    for (const std::string& name : members) r.members.push_back(protocol::Member{name, 0, 0, 0, true, false});
    if (game_id) {
        protocol::StartPayload ticket{*game_id, "127.0.0.1", 50000, 1, "冰天雪地", "2_snow_valley.map", {}};
        for (const std::string& name : members) ticket.players.push_back(protocol::StartPlayer{name, 1, 0, 0, false});
        r.start_payload = ticket;
    }
    return r;
}

}  // namespace vantorel::test
