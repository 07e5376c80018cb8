#include "server/client_address.h"

#include <arpa/inet.h>

namespace vantorel::server {
namespace {

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<std::string> canonical_ip(std::string_view text) {
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    const std::string terminated(text);
    char printed[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    if (inet_pton(AF_INET, terminated.c_str(), &v4) == 1) {
        return std::string(inet_ntop(AF_INET, &v4, printed, sizeof printed));
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, terminated.c_str(), &v6) == 1) {
        return std::string(inet_ntop(AF_INET6, &v6, printed, sizeof printed));
    }
    return std::nullopt;
}

std::string client_address(std::string_view peer, std::optional<std::string_view> forwarded_for,
                           std::string_view trusted_proxy) {
    if (trusted_proxy.empty() || peer != trusted_proxy || !forwarded_for) return std::string(peer);
    const std::size_t comma = forwarded_for->rfind(',');
    const std::string_view last = comma == std::string_view::npos ? *forwarded_for : forwarded_for->substr(comma + 1);
    return canonical_ip(trim_spaces(last)).value_or(std::string(peer));
}

}  // namespace vantorel::server
