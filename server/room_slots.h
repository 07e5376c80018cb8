#pragma once

// The members' slots (country, colour, team, start position, spectating)
// and the game's settings of a room: what a request may change them to, and
// how a start ticket resolves the random ones. Free of the store's state:
// each takes the room as it is and gives a refusal or a value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "protocol/wire_records.h"
#include "server/store_vocabulary.h"

namespace vantorel::server {

// The slot a member asks for: its values after the request.
struct SlotValues {
    std::uint8_t team = 0;
    std::uint8_t side = 0;
    std::uint8_t color = 0;
    std::uint8_t start = 0;
    bool spectator = false;
};

// The slot a member of a version 2 room starts with, as it creates or joins
// it: verified when it has a player key, a random country and start
// position, playing. (A version 1 room's members keep country 0: a version
// 1 ticket is written as it is, nothing drawn for it.)
void give_v2_slot(protocol::Member& member, bool verified);

// The built-in map's start positions; none for any other map.
std::optional<std::uint8_t> built_in_start_positions(const protocol::Room& room);

// The start positions a room's map has as the store counts them: the lookup's
// word, or the protocol's most when it knows the map not.
std::uint8_t start_positions_of(const protocol::Room& room, const StartPositions& lookup);

// Whether the member may take the slot. In every room: a colour another
// member holds is refused (random never clashes). In a version 2 room also
// each value's range, a start position another player holds (random never
// clashes; spectators hold none), a start beyond the map's positions, and a
// spectator becoming a player when every position or seat is taken. A
// colour or start a computer holds is refused too.
std::optional<Refusal> check_slot(const protocol::Room& room, std::string_view player, const SlotValues& wanted,
                                  std::uint8_t positions);

// Whether the room's players (spectators not counted) and computers fit the
// map's start positions, the refusal naming both numbers, and each one's
// start is one of the map's (the map may have changed since it was taken).
std::optional<Refusal> check_seats(const protocol::Room& room, std::uint8_t positions);

// Whether every seat of the room is taken: its players (spectators not
// counted) and computers fill max_players. What an auto start waits for,
// with every member ready.
bool seats_filled(const protocol::Room& room);
// The seats a room's players (spectators not counted) and computers take.
std::size_t seats_taken(const protocol::Room& room);

// The host's computer players: a version 2 room only, each value in its
// range; the players and computers together at most the room's most
// players and the map's start positions; no colour or start position that a
// member (a player, for starts) or an earlier computer holds, no start beyond
// the map's.
std::optional<Refusal> check_computers(const protocol::Room& room, const std::vector<protocol::Computer>& computers,
                                       std::uint8_t positions);

// The host's settings: a version 2 room only, each value in its range and
// every key known to this server.
std::optional<Refusal> check_options(const protocol::Room& room, const protocol::GameOptions& options);

// Writes each member's resolved slot into a version 2 ticket, whose players
// are the room's members in order: random countries, colours and start
// positions drawn from the ticket's seed (the same room and seed give the
// same ticket), never two members one colour nor two players one start, no
// start for a spectator; the room's computers, drawn after the members
// for each value; and the room's settings.
void resolve_slots(protocol::StartPayload& ticket, const protocol::Room& room, std::uint8_t positions);

}  // namespace vantorel::server
