#include "protocol/relay_signature.h"

#include "common/ascii.h"
#include "platform/keyed_hash.h"

namespace vantorel::protocol {
namespace {

// Compares every byte whatever the first difference, so the time taken does
// not tell how much of a guess was right.
bool same_bytes(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

Result<std::string> signature_hex(std::string_view name, std::string_view secret, std::uint64_t unix_seconds,
                                  const SignedRequest& request) {
    std::string message;
    message.append(name).append("\n").append(std::to_string(unix_seconds)).append("\n");
    message.append(request.method).append("\n").append(request.path).append("\n").append(request.body);
    Result<std::string> mac = platform::hmac_sha256(secret, message);
    if (!mac) return mac.failure();
    return to_hex(*mac);
}

}  // namespace

bool is_relay_name(std::string_view name) {
    if (name.empty() || name.size() > 32) return false;
    for (const char c : name) {
        if (!((c >= 'a' && c <= 'z') || is_ascii_digit(c) || c == '-')) return false;
    }
    return true;
}

Result<std::string> parse_relay_secret(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    if (!is_sha256_hex(text)) return fail("a relay's secret is 64 hexadecimal digits (32 bytes)");
    return *decode_hex(text);
}

Result<std::string> relay_authorization(std::string_view name, std::string_view secret, std::uint64_t unix_seconds,
                                        const SignedRequest& request) {
    Result<std::string> mac = signature_hex(name, secret, unix_seconds, request);
    if (!mac) return mac.failure();
    return "Relay " + std::string(name) + ":" + std::to_string(unix_seconds) + ":" + *mac;
}

std::optional<RelayClaim> parse_relay_authorization(std::string_view header) {
    constexpr std::string_view scheme = "Relay ";
    if (!header.starts_with(scheme)) return std::nullopt;
    header.remove_prefix(scheme.size());
    const std::size_t first = header.find(':');
    if (first == std::string_view::npos) return std::nullopt;
    const std::size_t second = header.find(':', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    RelayClaim claim;
    claim.name = std::string(header.substr(0, first));
    const std::optional<std::uint64_t> seconds = parse_decimal(header.substr(first + 1, second - first - 1));
    claim.mac_hex = std::string(header.substr(second + 1));
    if (!is_relay_name(claim.name) || !seconds || !is_sha256_hex(claim.mac_hex, HexCase::lower)) return std::nullopt;
    claim.unix_seconds = *seconds;
    return claim;
}

Result<std::string> RelaySignatureCheck::check_claim(const RelayClaim& claim, std::string_view header,
                                                     const std::string& secret, const SignedRequest& request,
                                                     std::uint64_t now_seconds) {
    const std::uint64_t apart =
        claim.unix_seconds > now_seconds ? claim.unix_seconds - now_seconds : now_seconds - claim.unix_seconds;
    if (apart > clock_slack_seconds) return refused();
    const Result<std::string> expected = signature_hex(claim.name, secret, claim.unix_seconds, request);
    if (!expected || !same_bytes(*expected, claim.mac_hex)) return refused();
    std::erase_if(seen_, [&](const auto& entry) { return now_seconds - entry.second >= replay_seconds; });
    if (seen_.contains(header)) return refused();
    seen_.emplace(std::string(header), now_seconds);
    return claim.name;
}

}  // namespace vantorel::protocol
