#include "api/http_transport.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "api/http_answer.h"
#include "api/server_address.h"
#include "common/ascii.h"
#include "common/client_version.h"
#include "platform/socket.h"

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
Result<std::string> read_until_closed(platform::TcpStream& stream, StepLimits& steps) {
    std::string answer;
    std::size_t limit = answer_size_limit;
    std::size_t limit_in_text = answer_size_limit;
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

}  // namespace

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
    Result<std::string> answer = read_until_closed(*stream, steps);
    stream->close();
    if (!answer) return fail("读取响应失败: " + answer.error());

    Result<std::string_view> answer_body = interpret_answer(*answer);
    if (!answer_body) return std::move(answer_body).failure();
    // The body is the tail of the answer: drop the head in place, no copy.
    answer->erase(0, static_cast<std::size_t>(answer_body->data() - answer->data()));
    return answer;
}

}  // namespace vantorel::api
