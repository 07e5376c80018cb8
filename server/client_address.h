#pragma once

// Which client a request comes from, for the per-address limits.

#include <optional>
#include <string>
#include <string_view>

namespace vantorel::server {

// The canonical text of an IPv4 or IPv6 address (as the system prints it),
// none when the text is not one. An IPv4-mapped IPv6 address is the IPv4
// address it maps: a dual-stack listener or proxy shows IPv4 clients so.
std::optional<std::string> canonical_ip(std::string_view text);

// The peer's address, or, when the peer is the trusted proxy, the last
// address of its X-Forwarded-For: the one the proxy itself appended. Earlier
// entries come from the client and prove nothing. A header that does not end
// in an address leaves the peer's.
std::string client_address(std::string_view peer, std::optional<std::string_view> forwarded_for,
                           std::string_view trusted_proxy);

// What the per-address limits count a canonical address as: an IPv4 address
// itself, an IPv6 address by its /64 ("2001:db8:1:2::/64"), the network one
// subscriber usually gets whole. Text that is no address stays as it is.
std::string limit_key(std::string_view address);

}  // namespace vantorel::server
