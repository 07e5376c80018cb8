#pragma once

// HTTP/1.1 exchanges with the lobby server, no TLS, no redirects followed.
// Every failure is one Chinese text that the player sees unchanged.
//
// A version 1 request goes over a fresh TCP connection and its answer is
// read until the server closes. A version 2 request (one with a server key)
// carries the v2 headers and goes over a kept connection that the caller
// holds (api/lobby_client.h keeps them), to one server at a time. Its answer
// is read by its Content-Length, and the connection stays open for the next
// request unless the server closes it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/result.h"
#include "platform/socket.h"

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

// Past this many bytes an answer is refused, so a runaway server cannot
// exhaust memory: a success answer, head and body, some forty times the
// largest real one...
inline constexpr std::size_t answer_size_limit = 8u * 1024 * 1024;
// ...and the body of an error answer (400 and above), which only ever holds
// a short text.
inline constexpr std::size_t error_body_size_limit = 64u * 1024;

// How long one exchange may wait, and how much it may read. Each wait is
// also cut short where the whole deadline ends; a step cut short that way
// fails with the system's time-out text.
struct ExchangeLimits {
    std::chrono::milliseconds connect = connect_timeout;  // each address the name resolves to
    std::chrono::milliseconds receive = receive_timeout;  // each receive
    std::chrono::milliseconds send = send_timeout;        // each send
    std::chrono::milliseconds whole = exchange_deadline;  // from the start of connecting to the last byte read
    std::size_t answer = answer_size_limit;               // a success answer, head and body
};
// A kept connection idle this long is not used again: the server closes
// one idle for 5 s, and a request sent as it does would be lost.
inline constexpr std::chrono::milliseconds kept_connection_idle_limit{4000};

// One connection kept open between version 2 exchanges, to one server at a
// time; used by one thread at a time. Its socket closes with it, so it is
// destroyed as an ordinary object on a running thread, never as a
// thread_local one (on the Windows build those are destroyed after the
// runtime has freed their storage).
struct KeptConnection {
    std::string address;  // normalised
    platform::TcpStream stream;
    std::chrono::steady_clock::time_point last_used;

    void close() {
        stream.close();
        address.clear();
    }
};

// What a version 2 request carries beyond version 1's lines.
struct RequestHeaders {
    // The key derived for this server (api/player_key.h); empty: a version 1
    // request, byte for byte.
    std::string server_key;
    // X-Request-Id: the server answers a request id once, so a request that
    // carries one is sent again, with the same id, when the kept connection
    // turns out closed. Empty: none.
    std::string request_id;
    // If-None-Match: the ETag of this server's last answer to the same
    // request. Empty: none.
    std::string if_none_match;
};

// What a version 2 exchange tells beyond the body.
struct AnswerFacts {
    std::uint16_t status = 0;
    std::string etag;  // empty when the answer has none
};

// A fresh request id: 32 lowercase hex digits from the system's random
// source; empty when that fails (the request then goes without one).
std::string make_request_id();

// The exact bytes of a version 1 request.
std::string build_request(std::string_view method, std::string_view path, std::string_view host, std::string_view body);
// The exact bytes of a request with these headers: version 1's when it has
// no server key; else version 1's lines without "Connection: close", then
// X-Lobby-Protocol, Authorization and the optional ones.
std::string build_request(std::string_view method, std::string_view path, std::string_view host, std::string_view body,
                          const RequestHeaders& headers);

// Connects to the normalised address, sends the request and gives the body
// of a success answer (status below 300), or the failure text, within the
// limits. The deadline runs from the call on; the system resolver, which
// takes no time-out, counts against it but cannot be cut short.
Result<std::string> fetch_body(std::string_view address_text, std::string_view method, std::string_view path,
                               std::string_view body, const ExchangeLimits& limits = {});

// fetch_body with the request's headers: a version 1 exchange without a
// server key, else a version 2 exchange on the kept connection. A
// 304 answer to a request with If-None-Match is a success with an empty
// body. facts, when given, receives the answer's status and ETag. No failure
// text ever holds the server key.
Result<std::string> fetch_body(KeptConnection& kept, std::string_view address_text, std::string_view method,
                               std::string_view path, std::string_view body, const RequestHeaders& headers,
                               AnswerFacts* facts = nullptr, const ExchangeLimits& limits = {});

// How long a download may wait, and how much it takes.
struct DownloadLimits {
    std::chrono::milliseconds silence{30000};  // each receive: the download ends after this without a byte
    std::chrono::milliseconds whole{600000};   // from the start of connecting to the last byte read
    std::size_t body = 0;                      // the largest body taken
};
// Told the body's bytes so far and the length its answer announced, after
// every piece that arrives; false ends the download.
using DownloadProgress = std::function<bool(std::size_t received, std::size_t announced)>;

// GET of a large body over a fresh connection, with the request's headers
// (version 2 ones when it has a server key). A success answer must announce
// its length, at most limits.body: a longer one is refused before its body
// is read, and exactly that many bytes are read, no more. An error answer
// gives the server's text, as fetch_body does; no failure text holds the
// server key.
Result<std::string> download_body(std::string_view address_text, std::string_view path, const RequestHeaders& headers,
                                  const DownloadLimits& limits, const DownloadProgress& progress);

// The body decoded: decode(body) gives Result<T>.
template <typename Decoder>
auto decode_answer(Result<std::string> answer, Decoder decode) -> std::invoke_result_t<Decoder, std::string_view> {
    if (!answer) return std::move(answer).failure();
    auto decoded = decode(std::string_view(*answer));
    if (!decoded) return fail("服务器 JSON 无效: " + decoded.error());
    return decoded;
}

// fetch_body, then the body decoded: decode(body) gives Result<T>.
template <typename Decoder>
auto perform_request(std::string_view address_text, std::string_view method, std::string_view path,
                     std::string_view body, Decoder decode) -> std::invoke_result_t<Decoder, std::string_view> {
    return decode_answer(fetch_body(address_text, method, path, body), decode);
}
template <typename Decoder>
auto perform_request(KeptConnection& kept, std::string_view address_text, std::string_view method,
                     std::string_view path, std::string_view body, const RequestHeaders& headers, Decoder decode)
    -> std::invoke_result_t<Decoder, std::string_view> {
    return decode_answer(fetch_body(kept, address_text, method, path, body, headers), decode);
}

}  // namespace vantorel::api
