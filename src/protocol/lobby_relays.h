#pragma once

// What the lobby tells its clients of the relays that carry their games, and
// what the clients tell it: the relays listed, the host's pick and each
// member's figures (feature "relays").

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_decoder.h"
#include "common/result.h"

namespace vantorel::protocol {

// A room's relay when the host picked none: the server chooses at start.
inline constexpr std::string_view relay_auto = "auto";
inline constexpr std::string_view no_relay_answers = "没有可用的中继服务器，请稍后再试";

// GET /api/relays: the relays a game may go through now.
struct RelayInfo {
    std::string id;
    std::string name;
    std::string ip;  // dotted IPv4
    std::uint16_t port = 0;
    std::string region;
    std::string isp;
    std::uint8_t load = 0;  // 0..100

    bool operator==(const RelayInfo&) const = default;
};

struct RelaysResponse {
    std::vector<RelayInfo> relays;

    bool operator==(const RelaysResponse&) const = default;
};

// POST /api/rooms/<id>/relay: the host pins a relay, or "auto".
struct RelayChoiceBody {
    std::string player;
    std::string relay;

    bool operator==(const RelayChoiceBody&) const = default;
};

// One member's figures for one relay: the median of its probes' round trips,
// and the share of them lost.
struct RelayPing {
    std::string relay;
    std::uint32_t ms = 0;
    std::uint8_t loss = 0;  // percent, 0..100

    bool operator==(const RelayPing&) const = default;
};

// POST /api/rooms/<id>/relay-pings:
//   {"player": <nickname>, "pings": {"<relay id>": {"ms": <median>, "loss": <0..100>}}}
struct RelayPingsBody {
    std::string player;
    std::vector<RelayPing> pings;  // in the body's order, one per relay

    bool operator==(const RelayPingsBody&) const = default;
};

// The relays one report may name; a body with more is refused.
inline constexpr std::size_t relay_pings_limit = 32;
// A figure above this is kept as this: no relay is that far.
inline constexpr std::uint32_t relay_ms_limit = 60000;

// The game's network settings every member writes alike (StartPayload).
struct NetworkSettings {
    std::uint8_t protocol = 0;
    std::uint8_t frame_send_rate = 2;
    std::uint8_t max_latency_level = 4;
    std::uint16_t reconnect_timeout = 1400;

    bool operator==(const NetworkSettings&) const = default;
};

std::string encode_relays_response(const RelaysResponse& response);
Result<RelaysResponse> decode_relays_response(std::string_view body);
std::string encode_relay_choice_body(const RelayChoiceBody& body);
Result<RelayChoiceBody> decode_relay_choice_body(std::string_view body);
// The record layer has no map of records: the pings body is read by a
// reader of its own, as strict as the record decoder (types, ranges,
// duplicate keys, a relay id of a relay's name form) and bounded in the
// relays it keeps. Keys it does not know are skipped, as records skip them.
std::string encode_relay_pings_body(const RelayPingsBody& body);
Result<RelayPingsBody> decode_relay_pings_body(std::string_view body);

}  // namespace vantorel::protocol

namespace vantorel::json {
template <>
const RecordType& record_type<protocol::RelayInfo>();
template <>
const RecordType& record_type<protocol::RelaysResponse>();
template <>
const RecordType& record_type<protocol::RelayChoiceBody>();
template <>
const RecordType& record_type<protocol::NetworkSettings>();
}  // namespace vantorel::json
