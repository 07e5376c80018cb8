#pragma once

// One HTTP/1.1 exchange with the lobby server over a fresh TCP connection:
// one request, the whole answer read until the server closes, no TLS, no
// redirects followed, no connection reuse. Every failure is one Chinese
// text that the player sees unchanged.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/result.h"

namespace vantorel::api {

// An unreachable address (packets dropped) fails after the connect time-out
// instead of the system's own, which is much longer.
inline constexpr std::chrono::milliseconds connect_timeout{6000};
inline constexpr std::chrono::milliseconds receive_timeout{6000};
inline constexpr std::chrono::milliseconds send_timeout{6000};
// Connecting, sending and reading together: a server that trickles a byte
// now and then, each within the receive time-out, holds the API worker (and
// every request queued behind it) no longer than this.
inline constexpr std::chrono::milliseconds exchange_deadline{15000};

// How long one exchange may wait. Each wait is also cut short where the
// whole deadline ends; a step cut short that way fails with the system's
// time-out text.
struct ExchangeLimits {
    std::chrono::milliseconds connect = connect_timeout;  // each address the name resolves to
    std::chrono::milliseconds receive = receive_timeout;  // each receive
    std::chrono::milliseconds send = send_timeout;        // each send
    std::chrono::milliseconds whole = exchange_deadline;  // from the start of connecting to the last byte read
};
// Past this many bytes an answer is refused, so a runaway server cannot
// exhaust memory: a success answer, head and body, some forty times the
// largest real one...
inline constexpr std::size_t answer_size_limit = 8u * 1024 * 1024;
// ...and the body of an error answer (400 and above), which only ever holds
// a short text.
inline constexpr std::size_t error_body_size_limit = 64u * 1024;

// The exact bytes of a request.
std::string build_request(std::string_view method, std::string_view path, std::string_view host, std::string_view body);

// Connects to the normalised address, sends the request and gives the body
// of a success answer (status below 300), or the failure text, within the
// limits. The deadline runs from the call on; the system resolver, which
// takes no time-out, counts against it but cannot be cut short.
Result<std::string> fetch_body(std::string_view address_text, std::string_view method, std::string_view path,
                               std::string_view body, const ExchangeLimits& limits = {});

// fetch_body, then the body decoded: decode(body) gives Result<T>.
template <typename Decoder>
auto perform_request(std::string_view address_text, std::string_view method, std::string_view path,
                     std::string_view body, Decoder decode) -> std::invoke_result_t<Decoder, std::string_view> {
    Result<std::string> answer = fetch_body(address_text, method, path, body);
    if (!answer) return std::move(answer).failure();
    auto decoded = decode(std::string_view(*answer));
    if (!decoded) return fail("服务器 JSON 无效: " + decoded.error());
    return decoded;
}

}  // namespace vantorel::api
