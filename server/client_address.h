#pragma once

// Which client a request comes from, for the per-address limits.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::server {

// The canonical text of an IPv4 or IPv6 address (as the system prints it),
// none when the text is not one.
std::optional<std::string> canonical_ip(std::string_view text);

// The peer's address, or, when the peer is the trusted proxy, the last
// address of its X-Forwarded-For: the one the proxy itself appended. Earlier
// entries come from the client and prove nothing. A header that does not end
// in an address leaves the peer's.
std::string client_address(std::string_view peer, std::optional<std::string_view> forwarded_for,
                           std::string_view trusted_proxy);

}  // namespace vantorel::server
