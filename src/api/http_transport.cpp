#include "api/http_transport.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "api/http_answer.h"
#include "api/server_address.h"
#include "common/ascii.h"
#include "common/client_version.h"
#include "common/text.h"
#include "platform/random.h"
#include "platform/socket.h"
#include "protocol/lobby_v2.h"

namespace vantorel::api {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The end of the whole exchange.
class Deadline {
public:
    explicit Deadline(milliseconds whole) : end_(steady_clock::now() + whole) {}
    // How long the next step may wait: its own limit, cut short where the
    // deadline ends; nothing once it has passed.
    std::optional<milliseconds> wait(milliseconds step) const {
        const milliseconds left = std::chrono::ceil<milliseconds>(end_ - steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        return std::min(step, left);
    }
    bool passed() const { return steady_clock::now() >= end_; }

private:
    steady_clock::time_point end_;
};

struct HostAndPort {
    std::string host;
    std::uint16_t port = 0;
};

std::optional<std::uint16_t> parse_port(std::string_view text) {
    return parse_decimal<std::uint16_t>(text, LeadingPlus::accepted);
}

// "[v6 address]:port" keeps its address whole; anything else splits at the
// last colon.
Result<HostAndPort> split_address(std::string_view address) {
    std::string_view host = address;
    std::string_view port_text;
    if (address.starts_with('[') && address.find("]:") != std::string_view::npos) {
        const std::size_t close = address.find("]:");
        host = address.substr(1, close - 1);
        port_text = address.substr(close + 2);
    } else {
        const std::size_t colon = address.rfind(':');
        host = address.substr(0, colon);
        port_text = address.substr(colon + 1);
    }
    const std::optional<std::uint16_t> port = parse_port(port_text);
    if (!port) return fail("invalid port value");
    return HostAndPort{std::string(host), *port};
}

Result<platform::TcpStream> connect_to(const std::string& address, const ExchangeLimits& limits,
                                       const Deadline& deadline) {
    Result<HostAndPort> target = split_address(address);
    if (!target) return std::move(target).failure();
    auto endpoints = platform::resolve_stream_endpoints(target->host, target->port);
    if (!endpoints) return std::move(endpoints).failure();
    if (endpoints->empty()) return fail("could not resolve to any addresses");
    std::string last_error;
    for (const platform::Endpoint& endpoint : *endpoints) {
        const std::optional<milliseconds> wait = deadline.wait(limits.connect);
        if (!wait) return fail(platform::timed_out_error_text());
        auto stream = platform::TcpStream::connect(endpoint, *wait);
        if (stream) return stream;
        last_error = stream.error();
    }
    return fail(last_error);
}

// The stream's time-outs for the next send or receive, set again only when
// the deadline makes them shorter.
class StepLimits {
public:
    StepLimits(platform::TcpStream& stream, const ExchangeLimits& limits, const Deadline& deadline)
        : stream_(stream), limits_(limits), deadline_(deadline) {}

    // The first time-outs; the failure is the player's text.
    Status start() {
        const std::optional<milliseconds> receive = deadline_.wait(limits_.receive);
        const std::optional<milliseconds> send = deadline_.wait(limits_.send);
        if (!receive || !send) return fail("发送请求失败: " + platform::timed_out_error_text());
        if (Status set = stream_.set_receive_timeout(*receive); !set) return fail("设置超时失败: " + set.error());
        if (Status set = stream_.set_send_timeout(*send); !set) return fail("设置发送超时失败: " + set.error());
        receive_ = *receive;
        send_ = *send;
        return {};
    }
    Status before_receive() { return bound(limits_.receive, receive_, &platform::TcpStream::set_receive_timeout); }
    milliseconds receive_limit() const { return receive_; }
    Status before_send() { return bound(limits_.send, send_, &platform::TcpStream::set_send_timeout); }
    // A step that failed once the deadline had passed ran out of time,
    // whatever the system called it.
    Status failed(Status step) const {
        if (!step && deadline_.passed()) return fail(platform::timed_out_error_text());
        return step;
    }

private:
    Status bound(milliseconds limit, milliseconds& current, Status (platform::TcpStream::*set)(milliseconds)) {
        const std::optional<milliseconds> wait = deadline_.wait(limit);
        if (!wait) return fail(platform::timed_out_error_text());
        if (*wait == current) return {};
        current = *wait;
        return (stream_.*set)(*wait);
    }

    platform::TcpStream& stream_;
    const ExchangeLimits& limits_;
    const Deadline& deadline_;
    milliseconds receive_{0};
    milliseconds send_{0};
};

Status send_all(platform::TcpStream& stream, StepLimits& steps, std::string_view bytes) {
    while (!bytes.empty()) {
        if (Status bounded = steps.before_send(); !bounded) return bounded;
        const Result<std::size_t> sent = stream.send(bytes.data(), bytes.size());
        if (!sent) return steps.failed(sent.failure());
        if (*sent == 0) return fail("failed to write whole buffer");
        bytes.remove_prefix(*sent);
    }
    return {};
}

std::string over_limit_text(std::size_t limit) { return "响应超过 " + std::to_string(limit) + " 字节的上限"; }

// The whole answer, read until the server closes. Once the head is complete
// its status tells which limit holds: an error body is kept much smaller.
Result<std::string> read_until_closed(platform::TcpStream& stream, StepLimits& steps, std::size_t answer_limit) {
    std::string answer;
    std::size_t limit = answer_limit;
    std::size_t limit_in_text = answer_limit;
    bool head_complete = false;
    char buffer[64 * 1024];
    for (;;) {
        if (Status bounded = steps.before_receive(); !bounded) return bounded.failure();
        const Result<std::size_t> received = stream.receive(buffer, sizeof buffer);
        if (!received) return steps.failed(received.failure()).failure();
        if (*received == 0) return answer;
        if (answer.size() + *received > limit) return fail(over_limit_text(limit_in_text));
        const std::size_t searched = answer.size() < 3 ? 0 : answer.size() - 3;
        answer.append(buffer, *received);
        if (head_complete) continue;
        const std::size_t split = answer.find("\r\n\r\n", searched);
        if (split == std::string::npos) continue;
        head_complete = true;
        const std::optional<std::uint16_t> code = status_code_of_head(std::string_view(answer).substr(0, split));
        if (code && *code >= 400) {
            limit = std::min(limit, split + 4 + error_body_size_limit);
            limit_in_text = error_body_size_limit;
            if (answer.size() > limit) return fail(over_limit_text(limit_in_text));
        }
    }
}

// An answer read by its length.
struct LengthAnswer {
    std::string bytes;  // head and body
    std::uint16_t status = 0;
    bool keep_open = false;
};

bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
        if (equals_ignoring_ascii_case(item, token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// Reads one answer: its head, then as many body bytes as its Content-Length
// says (none for 204 and 304), or, without a length, until the server
// closes. closed_early is set when the server closed, or reset, the
// connection before the first byte of an answer: a kept connection it had
// given up on.
Result<LengthAnswer> read_by_length(platform::TcpStream& stream, StepLimits& steps, std::size_t answer_limit,
                                    bool& closed_early) {
    LengthAnswer answer;
    std::string& bytes = answer.bytes;
    std::size_t limit = answer_limit;
    std::size_t limit_in_text = answer_limit;
    std::optional<std::size_t> head_end;
    std::optional<std::size_t> total;  // head and body, once known
    char buffer[64 * 1024];
    for (;;) {
        if (total && bytes.size() >= *total) break;
        if (Status bounded = steps.before_receive(); !bounded) return bounded.failure();
        std::size_t wanted = sizeof buffer;
        // Never read into the next answer: the connection stays usable.
        if (total) wanted = std::min(wanted, *total - bytes.size());
        const auto waited_from = steady_clock::now();
        const Result<std::size_t> received = stream.receive(buffer, wanted);
        if (!received) {
            const bool timed_out = steady_clock::now() - waited_from >= steps.receive_limit() - milliseconds(50);
            if (bytes.empty() && !timed_out) closed_early = true;
            return steps.failed(received.failure()).failure();
        }
        if (*received == 0) {
            if (bytes.empty()) {
                closed_early = true;
                return fail("服务器关闭了连接");
            }
            if (total) return fail("服务器在响应结束前关闭了连接");
            answer.keep_open = false;
            break;
        }
        if (bytes.size() + *received > limit) return fail(over_limit_text(limit_in_text));
        const std::size_t searched = bytes.size() < 3 ? 0 : bytes.size() - 3;
        bytes.append(buffer, *received);
        if (head_end) continue;
        const std::size_t split = bytes.find("\r\n\r\n", searched);
        if (split == std::string::npos) continue;
        head_end = split;
        const std::string_view head = std::string_view(bytes).substr(0, split);
        const std::optional<std::uint16_t> code = status_code_of_head(head);
        if (!code) return fail("无法解析 HTTP 状态");
        answer.status = *code;
        if (*code >= 400) {
            limit = std::min(limit, split + 4 + error_body_size_limit);
            limit_in_text = error_body_size_limit;
        }
        const std::optional<std::string_view> connection = header_value(head, "connection");
        answer.keep_open = head.starts_with("HTTP/1.1 ") && !(connection && has_token(*connection, "close"));
        const std::optional<std::string_view> length = header_value(head, "content-length");
        if (*code == 204 || *code == 304 || (*code >= 100 && *code < 200)) {
            total = split + 4;
        } else if (length) {
            const std::optional<std::uint64_t> size = parse_decimal<std::uint64_t>(*length, LeadingPlus::refused);
            if (!size) return fail("服务器返回的 Content-Length 无效");
            if (*size > limit - std::min(limit, split + 4)) return fail(over_limit_text(limit_in_text));
            total = split + 4 + static_cast<std::size_t>(*size);
        } else {
            answer.keep_open = false;  // the close ends the body
        }
        if (header_value(head, "transfer-encoding")) answer.keep_open = false;
        if (bytes.size() > limit) return fail(over_limit_text(limit_in_text));
        if (total && bytes.size() > *total) return fail("服务器返回格式错误");
    }
    return answer;
}

// A failure text with the key cut out, should a server have echoed it.
Failure without_key(Failure failure, std::string_view key) {
    if (key.empty()) return failure;
    for (std::size_t at = failure.text.find(key); at != std::string::npos; at = failure.text.find(key, at)) {
        failure.text.replace(at, key.size(), "…");
    }
    return failure;
}

bool may_send_again(std::string_view method, const RequestHeaders& headers) {
    return method == "GET" || !headers.request_id.empty();
}

// One version 2 exchange on the kept connection, opened anew when there is
// none to this address or it has been idle too long. A request that may be
// sent again is, once, on a fresh connection when the kept one turns out
// closed by the server.
Result<LengthAnswer> exchange_kept(KeptConnection& kept, const std::string& address, std::string_view method,
                                   std::string_view path, std::string_view body, const RequestHeaders& headers,
                                   const ExchangeLimits& limits) {
    const Deadline deadline(limits.whole);
    const std::string request = build_request(method, path, address, body, headers);
    for (int attempt = 0;; ++attempt) {
        const bool reusable = kept.stream.is_open() && kept.address == address &&
                              steady_clock::now() - kept.last_used < kept_connection_idle_limit;
        if (!reusable) {
            kept.stream.close();
            auto stream = connect_to(address, limits, deadline);
            if (!stream) return fail("无法连接服务器 " + address + ": " + stream.error());
            kept.stream = std::move(*stream);
            kept.address = address;
        }
        StepLimits steps(kept.stream, limits, deadline);
        if (Status started = steps.start(); !started) {
            kept.stream.close();
            return started.failure();
        }
        bool closed_early = false;
        Result<LengthAnswer> answer = fail("");
        if (Status sent = send_all(kept.stream, steps, request); !sent) {
            closed_early = true;
            answer = fail("发送请求失败: " + sent.error());
        } else {
            answer = read_by_length(kept.stream, steps, limits.answer, closed_early);
            if (!answer) answer = fail("读取响应失败: " + answer.error());
        }
        if (answer && answer->keep_open) {
            kept.last_used = steady_clock::now();
            return answer;
        }
        kept.stream.close();
        if (answer) return answer;
        if (reusable && closed_early && attempt == 0 && may_send_again(method, headers) && !deadline.passed()) continue;
        return answer;
    }
}

}  // namespace

std::string make_request_id() {
    const Result<std::string> bytes = platform::random_bytes(16);
    return bytes ? to_hex(*bytes) : std::string();
}

std::string build_request(std::string_view method, std::string_view path, std::string_view host, std::string_view body,
                          const RequestHeaders& headers) {
    std::string request = build_request(method, path, host, body);
    if (headers.server_key.empty()) return request;
    constexpr std::string_view close_line = "Connection: close\r\n";
    const std::size_t at = request.find(close_line);
    std::string lines;
    const auto add = [&lines](std::string_view name, std::string_view value) {
        lines.append(name).append(": ").append(value).append("\r\n");
    };
    add(protocol::protocol_header, std::to_string(protocol::protocol_version_2));
    add(protocol::authorization_header, "Bearer " + headers.server_key);
    if (!headers.request_id.empty()) add(protocol::request_id_header, headers.request_id);
    if (!headers.if_none_match.empty()) add("If-None-Match", headers.if_none_match);
    request.replace(at, close_line.size(), lines);
    return request;
}

Result<std::string> fetch_body(KeptConnection& kept, std::string_view address_text, std::string_view method,
                               std::string_view path, std::string_view body, const RequestHeaders& headers,
                               AnswerFacts* facts, const ExchangeLimits& limits) {
    if (headers.server_key.empty()) {
        Result<std::string> answer = fetch_body(address_text, method, path, body, limits);
        if (facts != nullptr) *facts = AnswerFacts{answer ? std::uint16_t{200} : answer.refusal_status(), {}};
        return answer;
    }
    Result<std::string> address = normalize_server_address(address_text);
    if (!address) return address;
    Result<LengthAnswer> answer = exchange_kept(kept, *address, method, path, body, headers, limits);
    if (!answer) return without_key(std::move(answer).failure(), headers.server_key);
    const std::string_view bytes = answer->bytes;
    const std::string_view head = bytes.substr(0, bytes.find("\r\n\r\n"));
    if (facts != nullptr) {
        const std::optional<std::string_view> etag = header_value(head, "etag");
        *facts = AnswerFacts{answer->status, etag ? std::string(*etag) : std::string()};
    }
    if (answer->status == 304 && !headers.if_none_match.empty()) return std::string();
    Result<std::string_view> answer_body = interpret_answer(bytes);
    if (!answer_body) return without_key(std::move(answer_body).failure(), headers.server_key);
    return std::string(*answer_body);
}

std::string build_request(std::string_view method, std::string_view path, std::string_view host,
                          std::string_view body) {
    std::string request;
    request.reserve(256 + path.size() + host.size() + body.size());
    request.append(method).append(" ").append(path).append(" HTTP/1.1\r\n");
    request.append("Host: ").append(host).append("\r\n");
    request.append("X-Client-Version: ").append(client_version).append("\r\n");
    request.append("Accept: application/json\r\n");
    request.append("Content-Type: application/json; charset=utf-8\r\n");
    request.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
    request.append("Connection: close\r\n\r\n");
    request.append(body);
    return request;
}

Result<std::string> fetch_body(std::string_view address_text, std::string_view method, std::string_view path,
                               std::string_view body, const ExchangeLimits& limits) {
    const Deadline deadline(limits.whole);
    Result<std::string> address = normalize_server_address(address_text);
    if (!address) return address;

    auto stream = connect_to(*address, limits, deadline);
    if (!stream) return fail("无法连接服务器 " + *address + ": " + stream.error());
    StepLimits steps(*stream, limits, deadline);
    if (Status started = steps.start(); !started) return started.failure();

    if (Status sent = send_all(*stream, steps, build_request(method, path, *address, body)); !sent) {
        return fail("发送请求失败: " + sent.error());
    }
    Result<std::string> answer = read_until_closed(*stream, steps, limits.answer);
    stream->close();
    if (!answer) return fail("读取响应失败: " + answer.error());

    Result<std::string_view> answer_body = interpret_answer(*answer);
    if (!answer_body) return std::move(answer_body).failure();
    // The body is the tail of the answer: drop the head in place, no copy.
    answer->erase(0, static_cast<std::size_t>(answer_body->data() - answer->data()));
    return answer;
}

}  // namespace vantorel::api

namespace vantorel::api {
namespace {

// The most a download's answer head may take.
constexpr std::size_t download_head_limit = 16u * 1024;

Failure read_failure(Failure failure) {
    failure.text = "读取响应失败: " + failure.text;
    return failure;
}

// Reads a download's answer: its head, then the body its Content-Length
// announces, telling progress after every piece; an error answer's text
// once its (small) body is in.
Result<std::string> read_download(platform::TcpStream& stream, StepLimits& steps, std::size_t max_body,
                                  const DownloadProgress& progress) {
    std::string bytes;
    char buffer[64 * 1024];
    std::size_t split = std::string::npos;
    std::optional<std::size_t> total;  // head and body of an error answer, once known
    const auto receive_more = [&](std::size_t wanted) -> Result<std::size_t> {
        if (Status bounded = steps.before_receive(); !bounded) return read_failure(bounded.failure());
        const auto waited_from = steady_clock::now();
        Result<std::size_t> received = stream.receive(buffer, wanted);
        if (received) return received;
        // A receive that waited its whole limit ran out of time, whatever
        // the system called it.
        if (steady_clock::now() - waited_from >= steps.receive_limit() - milliseconds(50)) {
            return read_failure(Failure{platform::timed_out_error_text()});
        }
        return read_failure(steps.failed(received.failure()).failure());
    };
    while (split == std::string::npos) {
        if (bytes.size() > download_head_limit) return read_failure(Failure{over_limit_text(download_head_limit)});
        const Result<std::size_t> received = receive_more(sizeof buffer);
        if (!received) return received.failure();
        if (*received == 0) return fail(bytes.empty() ? "读取响应失败: 服务器关闭了连接" : "服务器返回格式错误");
        const std::size_t searched = bytes.size() < 3 ? 0 : bytes.size() - 3;
        bytes.append(buffer, *received);
        split = bytes.find("\r\n\r\n", searched);
    }
    const std::string_view head = std::string_view(bytes).substr(0, split);
    const std::optional<std::uint16_t> code = status_code_of_head(head);
    if (!code) return fail("无法解析 HTTP 状态");
    std::optional<std::uint64_t> length;
    if (const std::optional<std::string_view> text = header_value(head, "content-length")) {
        length = parse_decimal<std::uint64_t>(*text, LeadingPlus::refused);
        if (!length) return fail("服务器返回的 Content-Length 无效");
    }

    if (*code >= 300) {
        // The server's reason, from a body kept as small as any error's.
        const std::size_t limit = split + 4 + error_body_size_limit;
        if (length) total = split + 4 + static_cast<std::size_t>(std::min<std::uint64_t>(*length, limit));
        while (!total || bytes.size() < *total) {
            if (bytes.size() > limit) return read_failure(Failure{over_limit_text(error_body_size_limit)});
            const std::size_t wanted = total ? std::min(sizeof buffer, *total - bytes.size()) : sizeof buffer;
            const Result<std::size_t> received = receive_more(wanted);
            if (!received) return received.failure();
            if (*received == 0) break;
            bytes.append(buffer, *received);
        }
        Result<std::string_view> meaning = interpret_answer(bytes);
        if (meaning) return fail("服务器返回格式错误");
        return std::move(meaning).failure();
    }

    if (!length) return fail("服务器未说明下载内容的长度");
    if (*length > max_body) return fail(over_limit_text(max_body));
    const auto announced = static_cast<std::size_t>(*length);
    // Whatever came beyond the announced length is no part of the body.
    std::string body = bytes.substr(split + 4, announced);
    body.reserve(announced);
    if (progress && !progress(body.size(), announced)) return fail("下载已取消");
    while (body.size() < announced) {
        const Result<std::size_t> received = receive_more(std::min(sizeof buffer, announced - body.size()));
        if (!received) return received.failure();
        if (*received == 0) return fail("读取响应失败: 服务器在响应结束前关闭了连接");
        body.append(buffer, *received);
        if (progress && !progress(body.size(), announced)) return fail("下载已取消");
    }
    return body;
}

}  // namespace

Result<std::string> download_body(std::string_view address_text, std::string_view path, const RequestHeaders& headers,
                                  const DownloadLimits& limits, const DownloadProgress& progress) {
    const ExchangeLimits exchange{connect_timeout, limits.silence, send_timeout, limits.whole};
    const Deadline deadline(exchange.whole);
    Result<std::string> address = normalize_server_address(address_text);
    if (!address) return address;

    auto stream = connect_to(*address, exchange, deadline);
    if (!stream) return fail("无法连接服务器 " + *address + ": " + stream.error());
    StepLimits steps(*stream, exchange, deadline);
    if (Status started = steps.start(); !started) return started.failure();
    if (Status sent = send_all(*stream, steps, build_request("GET", path, *address, "", headers)); !sent) {
        return without_key(fail("发送请求失败: " + sent.error()), headers.server_key);
    }
    Result<std::string> body = read_download(*stream, steps, limits.body, progress);
    stream->close();
    if (!body) return without_key(std::move(body).failure(), headers.server_key);
    return body;
}

}  // namespace vantorel::api
