// Which address a request counts against: the peer, or what the trusted
// proxy says of its client.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "server/client_address.h"

namespace vantorel::server {
namespace {

TEST(ClientAddress, OnlyTheTrustedProxyNamesTheClientAndOnlyItsOwnEntryCounts) {
    struct Case {
        const char* peer;
        std::optional<std::string_view> forwarded_for;
        const char* trusted_proxy;
        const char* client;
    };
    const Case cases[] = {
        {"198.51.100.9", std::nullopt, "", "198.51.100.9"},
        {"198.51.100.9", "203.0.113.5", "", "198.51.100.9"},           // no proxy trusted
        {"198.51.100.9", "203.0.113.5", "127.0.0.1", "198.51.100.9"},  // not from the proxy
        {"127.0.0.1", "203.0.113.5", "127.0.0.1", "203.0.113.5"},
        {"127.0.0.1", std::nullopt, "127.0.0.1", "127.0.0.1"},
        // The client may send its own header; the proxy appends the truth.
        {"127.0.0.1", "10.9.9.9, 1.2.3.4 ,203.0.113.5", "127.0.0.1", "203.0.113.5"},
        {"127.0.0.1", " 2001:DB8::1 ", "127.0.0.1", "2001:db8::1"},
        {"127.0.0.1", "203.0.113.5, unknown", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "\xff\xfe", "127.0.0.1", "127.0.0.1"},
        {"::1", "203.0.113.5", "::1", "203.0.113.5"},
        // A dual-stack proxy names IPv4 clients by their mapped form.
        {"127.0.0.1", "::ffff:203.0.113.5", "127.0.0.1", "203.0.113.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(client_address(c.peer, c.forwarded_for, c.trusted_proxy), c.client)
            << c.peer << " " << c.forwarded_for.value_or("<none>");
    }
    EXPECT_EQ(canonical_ip("127.000.0.1"), std::nullopt);
    EXPECT_EQ(canonical_ip("::ffff:127.0.0.1"), "127.0.0.1");
    EXPECT_EQ(canonical_ip("::FFFF:7F00:1"), "127.0.0.1");
}

TEST(ClientAddress, LimitsCountIPv6ByItsSlash64AndMappedIPv4AsIPv4) {
    const std::pair<const char*, const char*> cases[] = {
        {"198.51.100.9", "198.51.100.9"},
        {"::ffff:198.51.100.9", "198.51.100.9"},
        {"2001:db8:1:2::a", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:DB8:1:3::a", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"?", "?"},
    };
    for (const auto& [address, key] : cases) EXPECT_EQ(limit_key(address), key) << address;
}

}  // namespace
}  // namespace vantorel::server
