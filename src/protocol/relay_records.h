#pragma once

// What a lobby and a relay say to each other over HTTP: the allocation of a
// game's ids. Refusals are ErrorResponse, as the lobby's are.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vantorel::protocol {

inline constexpr std::string_view relay_allocate_path = "/api/allocate";
inline constexpr std::string_view relay_full = "中继服务器已满";

// POST /api/allocate: ids for one game's players (2..8).
struct AllocateBody {
    std::uint32_t game = 0;
    std::uint8_t players = 0;

    bool operator==(const AllocateBody&) const = default;
};

struct AllocateResponse {
    std::vector<std::uint16_t> ids;  // non-zero, unique among the relay's live games
    std::uint32_t expires_in = 0;    // seconds an id lives before its first datagram

    bool operator==(const AllocateResponse&) const = default;
};

inline constexpr std::string_view relay_heartbeat_path = "/api/relays/heartbeat";

// POST <lobby>/api/relays/heartbeat, every 15 s: the relay is there, where
// players reach it, and how full it is.
struct HeartbeatBody {
    std::string name;
    std::string ip;  // dotted IPv4, as the game reads it
    std::uint16_t port = 0;
    std::string region;
    std::string isp;
    std::uint32_t clients = 0;  // live ids
    std::uint32_t max_clients = 0;
    std::uint32_t games = 0;
    bool maintenance = false;

    bool operator==(const HeartbeatBody&) const = default;
};

std::string encode_heartbeat_body(const HeartbeatBody& body);
Result<HeartbeatBody> decode_heartbeat_body(std::string_view body);

std::string encode_allocate_body(const AllocateBody& body);
Result<AllocateBody> decode_allocate_body(std::string_view body);
std::string encode_allocate_response(const AllocateResponse& response);
Result<AllocateResponse> decode_allocate_response(std::string_view body);

}  // namespace vantorel::protocol
