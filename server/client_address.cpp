#include "server/client_address.h"

#include <arpa/inet.h>

#include <cstring>

namespace vantorel::server {
namespace {

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

std::string printed_v4(const in_addr& address) {
    char printed[INET_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET, &address, printed, sizeof printed);
}

std::string printed_v6(const in6_addr& address) {
    char printed[INET6_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET6, &address, printed, sizeof printed);
}

}  // namespace

std::optional<std::string> canonical_ip(std::string_view text) {
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string terminated(text);
    in_addr v4{};
    if (inet_pton(AF_INET, terminated.c_str(), &v4) == 1) return printed_v4(v4);
    in6_addr v6{};
    if (inet_pton(AF_INET6, terminated.c_str(), &v6) != 1) return std::nullopt;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], sizeof v4);
        return printed_v4(v4);
    }
    return printed_v6(v6);
}

std::string client_address(std::string_view peer, std::optional<std::string_view> forwarded_for,
                           std::string_view trusted_proxy) {
    if (trusted_proxy.empty() || peer != trusted_proxy || !forwarded_for) return std::string(peer);
    const std::size_t comma = forwarded_for->rfind(',');
    const std::string_view last = comma == std::string_view::npos ? *forwarded_for : forwarded_for->substr(comma + 1);
    return canonical_ip(trim_spaces(last)).value_or(std::string(peer));
}

std::string limit_key(std::string_view address) {
    const std::optional<std::string> canonical = canonical_ip(address);
    if (!canonical) return std::string(address);
    in6_addr v6{};
    if (inet_pton(AF_INET6, canonical->c_str(), &v6) != 1) return *canonical;  // IPv4
    std::memset(&v6.s6_addr[8], 0, 8);
    return printed_v6(v6) + "/64";
}

}  // namespace vantorel::server
