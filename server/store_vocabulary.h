#pragma once

// The words the room store and its rules share: a refusal and its kind, an
// outcome (a value or its refusal), a relay's address, and the store's limits.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "protocol/wire_records.h"

namespace vantorel::server {

// Why a request was refused. The HTTP side turns the kind into a status code;
// the message is shown to the player unchanged.
// unavailable: nothing the request can change, a later one may pass (503).
enum class RefusalKind : std::uint8_t { invalid, unauthorized, not_found, forbidden, conflict, too_many, unavailable };

struct Refusal {
    RefusalKind kind;
    std::string message;
};

// The refusal of a request that acts as a member the room does not have.
Refusal not_a_member();

// A value or the refusal of the request that asked for it.
template <typename T>
class [[nodiscard]] Outcome {
public:
    Outcome(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Outcome(Refusal refusal) : state_(std::in_place_index<1>, std::move(refusal)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Refusal& refusal() const { return std::get<1>(state_); }

private:
    std::variant<T, Refusal> state_;
};

// A relay's address, as start tickets name it.
struct TunnelAddress {
    std::string ip;
    std::uint16_t port = 0;
};

struct StoreLimits {
    std::size_t max_rooms = 500;
    // Rooms opened from one client address and still open.
    std::size_t rooms_per_address = 3;
    // Members, hosts included, that requests from one client address added
    // and that are still in their rooms, across all rooms (0: no limit).
    std::size_t memberships_per_address = 8;
    // The same for requests with a player key: per id, and per address as a
    // backstop against one machine making ids (0: min(25, max_rooms / 20)).
    std::size_t rooms_per_id = 1;
    std::size_t memberships_per_id = 1;
    std::size_t keyed_rooms_per_address = 0;
    std::size_t keyed_memberships_per_address = 60;
    // An id holds its nickname while it is a member and this long after it
    // was last seen.
    std::chrono::seconds name_hold = std::chrono::minutes(30);
    // In characters (code points) and in UTF-8 bytes, for every text a
    // player sends: 64 CJK characters fit, and the room list stays small
    // whatever characters a player picks.
    std::size_t max_text_length = 64;
    std::size_t max_text_bytes = 192;
    // A waiting room that no request has touched for this long is removed:
    // its players have gone without leaving.
    std::chrono::seconds idle_room_expiry = std::chrono::hours(2);
    // A "starting" room whose game has run this long without every report
    // goes back to "waiting": some player's client never reported.
    std::chrono::seconds game_time_limit = std::chrono::hours(3);
};

// A version 2 player's nickname: the game's runtime keeps 20 UTF-16 units,
// its terminator included.
inline constexpr std::size_t nickname_code_points = 16;
inline constexpr std::size_t nickname_utf16_units = 19;

// The number of start positions of a room's map; none when the lookup does
// not know the map (the store then allows the protocol's most, 8).
using StartPositions = std::function<std::optional<std::uint8_t>(const protocol::Room&)>;

}  // namespace vantorel::server
