/*
 * Checks the slots, computers, seats and settings a room may take, and turns random values into
 * concrete ones when a match starts. The checks leave the room untouched and return the first
 * refusal they meet, so their order decides which message a player reads. Where a request brings
 * new slot values, their ranges are tested before they are compared with what members and
 * computers hold. resolve_slots relies on those checks: it lists the colours and starts nobody
 * holds and draws from the lists with one engine seeded from the ticket, which makes the order of
 * the draws part of the result.
 */
#include "server/room_slots.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "protocol/game_options.h"
#include "protocol/lobby_values.h"

namespace vantorel::server {
namespace {

using protocol::Member;

// Local to this source, which does not include room_rules.h: with both definitions visible, a call
// to invalid or conflict would be ambiguous.
Refusal invalid(std::string message) { return {RefusalKind::invalid, std::move(message)}; }
Refusal conflict(std::string message) { return {RefusalKind::conflict, std::move(message)}; }

std::string number(unsigned value) { return std::to_string(value); }

// The built-in map has start waypoints 0 and 1 (assets/maps/2_snow_valley.map).
constexpr std::uint8_t snow_valley_start_positions = 2;

// A version 1 member has no spectator value at all and counts as a player.
bool is_player(const Member& member) { return !member.spectator.value_or(false); }

std::size_t players_of(const protocol::Room& room) {
    return static_cast<std::size_t>(std::count_if(room.members.begin(), room.members.end(), is_player));
}

// A computer as a refusal names it: "电脑 2 " (the space before the verb that
// follows, as after every number in these texts).
std::string computer_name(std::size_t index) { return "电脑 " + number(static_cast<unsigned>(index + 1)) + " "; }

Refusal color_held(std::uint8_t color, std::string_view holder) {
    return conflict("颜色 " + number(color) + " 已被" + std::string(holder) + "使用");
}

Refusal start_held(std::uint8_t start, std::string_view holder) {
    return conflict("出生点 " + number(start) + " 已被" + std::string(holder) + "占用");
}

std::string in_quotes(std::string_view name) { return "“" + std::string(name) + "”"; }

Refusal room_full_of_players(const protocol::Room& room, std::size_t seats) {
    return conflict("此房间最多 " + number(static_cast<unsigned>(room.max_players)) + " 名玩家，加上电脑共 " +
                    number(static_cast<unsigned>(seats)) + " 名");
}

// A colour or start position one of the room's computers holds (random
// never clashes): the refusal names the computer; computers from skip on
// are not looked at.
std::optional<Refusal> held_by_computer(const std::vector<protocol::Computer>& computers, std::uint8_t color,
                                        std::optional<std::uint8_t> start, std::size_t skip) {
    // Passing the list's size as skip looks at all computers; passing a computer's own index looks
    // at the earlier ones alone, so index 0 compares with none.
    for (std::size_t index = 0; index < std::min(skip, computers.size()); ++index) {
        const protocol::Computer& computer = computers[index];
        if (color != protocol::color_random && computer.color == color) {
            return color_held(color, computer_name(index));
        }
        // An absent start turns this half of the check off, just as color_random turns off the
        // colour half; check_slot uses both to ask for one at a time.
        if (start && *start != protocol::start_random && computer.start == *start) {
            return start_held(*start, computer_name(index));
        }
    }
    return std::nullopt;
}

Refusal too_many_players(std::uint8_t positions, std::size_t players) {
    return conflict("此地图只有 " + number(positions) + " 个出生点，但有 " + number(static_cast<unsigned>(players)) +
                    " 名玩家");
}

Refusal beyond_the_map(std::uint8_t positions, std::uint8_t start) {
    return conflict("此地图只有 " + number(positions) + " 个出生点，没有出生点 " + number(start));
}

// Side and colour have a random value outside their range, so each needs its own exception. Team
// has no random value, and start gets no exception: whatever it holds must lie within 0 to
// start_last.
std::optional<Refusal> check_ranges(const SlotValues& wanted) {
    if (wanted.side > protocol::side_last && wanted.side != protocol::side_random) {
        return invalid("国家编号须在 0 到 " + number(protocol::side_last) + " 之间，或为 255（随机）");
    }
    if (wanted.color > protocol::color_last && wanted.color != protocol::color_random) {
        return invalid("颜色编号须在 0 到 " + number(protocol::color_last) + " 之间，或为 255（随机）");
    }
    if (wanted.team > protocol::team_last) return invalid("队伍编号须在 0 到 " + number(protocol::team_last) + " 之间");
    if (wanted.start > protocol::start_last) {
        return invalid("出生点编号须在 0 到 " + number(protocol::start_last) + " 之间");
    }
    return std::nullopt;
}

// A uniform index below count from the engine's 32-bit outputs: a draw at
// or above the largest multiple of count that fits in 32 bits is drawn
// again, any other is taken modulo count. std::mt19937's outputs are fixed
// by the C++ standard, so every standard library gives the same indices
// (std::uniform_int_distribution's mapping differs between them).
std::size_t pick(std::mt19937& engine, std::size_t count) {
    // Needs 64 bits, since 2^32 itself does not fit in 32. With count 9, range % count is 4, so
    // limit is 4294967292 and the four highest outputs are drawn again; keeping them would favour
    // indices 0 to 3. A count of zero would divide by zero, so callers test for an empty list
    // first.
    const std::uint64_t range = std::uint64_t{1} << 32;
    const std::uint64_t limit = range - range % count;
    while (true) {
        const std::uint64_t drawn = engine();
        if (drawn < limit) return static_cast<std::size_t>(drawn % count);
    }
}

// Draws one of the values not taken, and takes it.
std::uint8_t pick_free(std::mt19937& engine, std::vector<std::uint8_t>& free_values) {
    // The list must not be empty. Erasing keeps the rest in ascending order, which later draws
    // depend on: from {1, 3, 4} index 1 gives 3 and leaves {1, 4}. Swapping the last value into
    // the gap would change the tickets that seeds produce.
    const std::size_t index = pick(engine, free_values.size());
    const std::uint8_t value = free_values[index];
    free_values.erase(free_values.begin() + static_cast<std::ptrdiff_t>(index));
    return value;
}

}  // namespace

// Team and colour stay as the caller set them; a joining member keeps the lowest free colour it
// was just given.
void give_v2_slot(protocol::Member& member, bool verified) {
    member.verified = verified;
    member.side = protocol::side_random;
    member.start = protocol::start_random;
    member.spectator = false;
}

std::optional<std::uint8_t> built_in_start_positions(const protocol::Room& room) {
    // The file name alone is not enough: a room that also carries a map id is not counted as
    // playing the built-in map.
    if (room.map_file == protocol::snow_valley_map_file && !room.map_id) return snow_valley_start_positions;
    return std::nullopt;
}

std::uint8_t start_positions_of(const protocol::Room& room, const StartPositions& lookup) {
    const std::optional<std::uint8_t> positions = lookup ? lookup(room) : std::nullopt;
    // An answer of 0 or above start_last is treated like no answer. The result therefore never
    // exceeds start_last, which the 8-bit loop over the starts in resolve_slots needs in order to
    // end.
    if (!positions || *positions == 0 || *positions > protocol::start_last) return protocol::start_last;
    return *positions;
}

// The room still holds the member's old slot while this runs, so the member's own entry is skipped
// in the comparisons and its present spectator state tells whether a new seat is being taken.
std::optional<Refusal> check_slot(const protocol::Room& room, std::string_view player, const SlotValues& wanted,
                                  std::uint8_t positions) {
    const bool v2 = room.protocol.has_value();
    if (v2) {
        if (auto refused = check_ranges(wanted)) return refused;
    }
    for (const Member& other : room.members) {
        if (other.name == player) continue;
        if (wanted.color != protocol::color_random && other.color == wanted.color) {
            return color_held(wanted.color, in_quotes(other.name));
        }
    }
    // Compares colours alone; the computers' starts wait until a version 1 room or a spectator has
    // returned below.
    if (auto refused = held_by_computer(room.computers, wanted.color, std::nullopt, room.computers.size())) {
        return refused;
    }
    // A spectator holds a colour, checked above, but no start and no seat, so nothing further
    // applies to it.
    if (!v2 || wanted.spectator) return std::nullopt;
    if (wanted.start > positions) return beyond_the_map(positions, wanted.start);
    for (const Member& other : room.members) {
        if (other.name == player || !is_player(other)) continue;
        if (wanted.start != protocol::start_random && other.start == wanted.start) {
            return start_held(wanted.start, in_quotes(other.name));
        }
    }
    // color_random switches the colour comparison off, as it was already made above.
    if (auto refused = held_by_computer(room.computers, protocol::color_random, wanted.start, room.computers.size())) {
        return refused;
    }
    // A spectator who takes a seat: refused only when no seat is left.
    const auto member =
        std::find_if(room.members.begin(), room.members.end(), [&](const Member& m) { return m.name == player; });
    if (member != room.members.end() && !is_player(*member)) {
        // The member still counts as a spectator in the room, so its future seat is added by hand.
        // With 2 positions and 2 seats taken this gives 3 and is refused, while a player who
        // merely changes its start skips the test.
        const std::size_t seats = seats_taken(room) + 1;
        if (seats > positions) return too_many_players(positions, seats);
        if (seats > room.max_players) return room_full_of_players(room, seats);
    }
    return std::nullopt;
}

std::size_t seats_taken(const protocol::Room& room) { return players_of(room) + room.computers.size(); }

// Repeated at the start because earlier checks used the map of their time: a player who took start
// 5 on a map with 8 positions is refused here once the map has 2.
std::optional<Refusal> check_seats(const protocol::Room& room, std::uint8_t positions) {
    const std::size_t players = seats_taken(room);
    if (players > positions) return too_many_players(positions, players);
    for (const Member& member : room.members) {
        const std::uint8_t start = member.start.value_or(protocol::start_random);
        // A spectator's stored start is ignored, as it takes no position.
        if (is_player(member) && start > positions) return beyond_the_map(positions, start);
    }
    for (const protocol::Computer& computer : room.computers) {
        if (computer.start > positions) return beyond_the_map(positions, computer.start);
    }
    return std::nullopt;
}

std::optional<Refusal> check_computers(const protocol::Room& room, const std::vector<protocol::Computer>& computers,
                                       std::uint8_t positions) {
    // The list is judged as a whole: a range error in the last computer is reported before any
    // seat or clash problem of the first.
    if (!room.protocol) return conflict("此房间不支持电脑玩家");
    for (const protocol::Computer& computer : computers) {
        if (computer.difficulty > protocol::difficulty_last) {
            return invalid("电脑难度须在 0 到 " + number(protocol::difficulty_last) + " 之间");
        }
        // The values are given by position, so they must follow SlotValues' field order (team,
        // side, color, start); all are 8-bit numbers, and a reordered struct would still compile.
        if (auto refused = check_ranges(SlotValues{computer.team, computer.side, computer.color, computer.start})) {
            return refused;
        }
    }
    // Counts the list asked for rather than the room's present computers, so seats_taken would be
    // the wrong sum here. With 3 players and 2 computers asked for, 5 seats are needed, whatever
    // computers the room has now.
    const std::size_t seats = players_of(room) + computers.size();
    if (seats > room.max_players) return room_full_of_players(room, seats);
    if (seats > positions) return too_many_players(positions, seats);
    for (std::size_t index = 0; index < computers.size(); ++index) {
        const protocol::Computer& computer = computers[index];
        if (computer.start > positions) return beyond_the_map(positions, computer.start);
        for (const Member& member : room.members) {
            // Colours are compared with spectators too, since they hold one; starts are compared
            // with players alone.
            if (computer.color != protocol::color_random && member.color == computer.color) {
                return color_held(computer.color, in_quotes(member.name));
            }
            if (is_player(member) && computer.start != protocol::start_random && member.start == computer.start) {
                return start_held(computer.start, in_quotes(member.name));
            }
        }
        // Looking at the earlier computers is enough for each pair to be compared once; a look at
        // the whole list would let a computer clash with itself.
        if (auto refused = held_by_computer(computers, computer.color, computer.start, index)) return refused;
    }
    return std::nullopt;
}

bool seats_filled(const protocol::Room& room) { return seats_taken(room) >= room.max_players; }

std::optional<Refusal> check_options(const protocol::Room& room, const protocol::GameOptions& options) {
    if (!room.protocol) return conflict("此房间不支持游戏设置");
    // Names the first unknown key alone, even when there are several.
    if (!options.unknown_keys.empty()) return invalid("未知的游戏设置：" + options.unknown_keys.front());
    if (Status in_range = protocol::check_game_options(options); !in_range) return invalid(in_range.error());
    return std::nullopt;
}

// The ticket's players must already carry their members' colours and sides, because the draws
// below replace what is random in the ticket. Team, spectating and start are copied from the room
// here.
void resolve_slots(protocol::StartPayload& ticket, const protocol::Room& room, std::uint8_t positions) {
    // All draws share this engine: colours, then sides, then starts, with members before computers
    // each time. Moving, adding or dropping a draw changes the values that follow it for the same
    // seed.
    std::mt19937 engine(ticket.seed);
    // Colours: the free ones, drawn member by member in the room's order.
    std::vector<std::uint8_t> free_colors;
    for (std::uint8_t color = 0; color <= protocol::color_last; ++color) {
        // A spectator's colour is held as well, so it is not handed to anyone else.
        const bool held = std::any_of(room.members.begin(), room.members.end(),
                                      [&](const Member& member) { return member.color == color; }) ||
                          std::any_of(room.computers.begin(), room.computers.end(),
                                      [&](const protocol::Computer& computer) { return computer.color == color; });
        if (!held) free_colors.push_back(color);
    }
    std::vector<std::uint8_t> free_starts;
    // Positions count from 1: with 4 positions and a player on 2, the free ones are 1, 3 and 4.
    for (std::uint8_t start = 1; start <= positions; ++start) {
        const bool held =
            std::any_of(room.members.begin(), room.members.end(),
                        [&](const Member& member) { return is_player(member) && member.start == start; }) ||
            std::any_of(room.computers.begin(), room.computers.end(),
                        [&](const protocol::Computer& computer) { return computer.start == start; });
        if (!held) free_starts.push_back(start);
    }
    // Players and members are paired by index; the smaller size keeps both lists within bounds.
    const std::size_t count = std::min(ticket.players.size(), room.members.size());
    for (std::size_t index = 0; index < count; ++index) {
        protocol::StartPlayer& player = ticket.players[index];
        // Colours are unique among at most 8 members: a free one is left for each.
        if (player.color == protocol::color_random && !free_colors.empty()) {
            player.color = pick_free(engine, free_colors);
        }
    }
    // The computers after the members, in their order, for each value: a
    // room without computers draws as it always did.
    ticket.computers = room.computers;
    // Works on the ticket's copy, so the room's computers stay random and are drawn afresh for the
    // next match.
    for (protocol::Computer& computer : ticket.computers) {
        if (computer.color == protocol::color_random && !free_colors.empty()) {
            computer.color = pick_free(engine, free_colors);
        }
    }
    for (std::size_t index = 0; index < count; ++index) {
        protocol::StartPlayer& player = ticket.players[index];
        if (player.side == protocol::side_random) {
            // side_last is itself a valid side, so the count is one more. Sides may repeat, hence
            // no list of free ones.
            player.side = static_cast<std::uint8_t>(pick(engine, protocol::side_last + 1u));
        }
    }
    for (protocol::Computer& computer : ticket.computers) {
        if (computer.side == protocol::side_random) {
            computer.side = static_cast<std::uint8_t>(pick(engine, protocol::side_last + 1u));
        }
    }
    for (std::size_t index = 0; index < count; ++index) {
        const Member& member = room.members[index];
        protocol::StartPlayer& player = ticket.players[index];
        player.team = member.team;
        player.spectator = !is_player(member);
        // Leaves before the start is drawn or written, so a spectator uses up neither a position
        // nor a draw.
        if (!is_player(member)) continue;
        std::uint8_t start = member.start.value_or(protocol::start_random);
        // Checked at start: the players fit the positions.
        if (start == protocol::start_random && !free_starts.empty()) start = pick_free(engine, free_starts);
        player.start = start;
    }
    for (protocol::Computer& computer : ticket.computers) {
        if (computer.start == protocol::start_random && !free_starts.empty()) {
            computer.start = pick_free(engine, free_starts);
        }
    }
    ticket.options = room.options.value_or(protocol::GameOptions{});
}

}  // namespace vantorel::server
