#pragma once

// How a relay and a lobby prove themselves to each other: each relay has a
// name ([a-z0-9-]{1,32}) and a 32-byte secret that both sides hold, and every
// heartbeat and allocation carries
//
//   Authorization: Relay <name>:<unix seconds>:<hex HMAC-SHA-256(secret,
//                  name "\n" seconds "\n" METHOD "\n" path "\n" body)>
//
// The receiving side refuses a wrong HMAC, a time more than 60 s off its own,
// and a header it has already seen in the last 120 s.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vantorel::protocol {

inline constexpr std::size_t relay_secret_size = 32;
inline constexpr std::string_view relay_auth_refused = "中继认证失败";

bool is_relay_name(std::string_view name);

// The secret from its 64 hex digits (surrounding white space ignored).
Result<std::string> parse_relay_secret(std::string_view text);

struct SignedRequest {
    std::string_view method;
    std::string_view path;  // with its query, as sent
    std::string_view body;
};

// The header's value for this request, signed at the given time.
Result<std::string> relay_authorization(std::string_view name, std::string_view secret, std::uint64_t unix_seconds,
                                        const SignedRequest& request);

// What a header names before its signature is checked.
struct RelayClaim {
    std::string name;
    std::uint64_t unix_seconds = 0;
    std::string mac_hex;
};
std::optional<RelayClaim> parse_relay_authorization(std::string_view header);

// Checks headers for one side; remembers the ones it took.
class RelaySignatureCheck {
public:
    static constexpr std::uint64_t clock_slack_seconds = 60;
    static constexpr std::uint64_t replay_seconds = 120;

    // secret_of gives the secret of a relay this side knows, by name.
    // Gives the relay's name when the header is good.
    template <typename SecretOf>
    Result<std::string> check(std::string_view header, const SignedRequest& request, std::uint64_t now_seconds,
                              SecretOf&& secret_of) {
        const std::optional<RelayClaim> claim = parse_relay_authorization(header);
        if (!claim) return refused();
        const std::optional<std::string> secret = secret_of(claim->name);
        if (!secret) return refused();
        return check_claim(*claim, header, *secret, request, now_seconds);
    }

private:
    static Failure refused() { return Failure{std::string(relay_auth_refused), 403}; }
    Result<std::string> check_claim(const RelayClaim& claim, std::string_view header, const std::string& secret,
                                    const SignedRequest& request, std::uint64_t now_seconds);

    std::map<std::string, std::uint64_t, std::less<>> seen_;  // header -> when taken
};

}  // namespace vantorel::protocol
