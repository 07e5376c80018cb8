/*
 * Runs the relay's two sides on one port number: datagrams over UDP, and allocation and metrics
 * over HTTP on TCP. The thread that calls run receives datagrams in batches, has the table decide
 * on each one and sends the results, while libmicrohttpd answers requests on a thread of its own.
 * Both sides meet in the table of ids, guarded by one mutex. bind must succeed before run, stop
 * may come from another thread, and the destructor ends the HTTP side.
 */
#include "relay/relay_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#include "common/ascii.h"
#include "common/json_encoder.h"
#include "platform/clock.h"
#include "platform/datagram_socket.h"
#include "platform/random.h"
#include "protocol/relay_records.h"
#include "protocol/relay_signature.h"
#include "protocol/wire_records.h"

namespace vantorel::relay {
namespace {

constexpr std::size_t largest_body = 4096;
// Sizes the receive buffer and the reserve for outgoing datagrams alike, as each datagram received
// yields at most one to send.
constexpr std::size_t receive_batch = 64;
// How long the data plane waits before it looks at the stop flag and the clock.
constexpr std::chrono::milliseconds receive_wait{100};
constexpr std::uint64_t sweep_every_ms = 1000;
// Marks a bind that failed because the port number was taken.
constexpr std::uint16_t address_in_use = 1;

// Filled by position in many places, so the order of status, body and content type matters.
struct Answer {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
};

Answer json_error(unsigned status, std::string_view text) {
    return {status, json::encode(protocol::ErrorResponse{std::string(text)})};
}

// Ids drawn from the system's random source, a block at a time, so a
// stranger cannot guess the ids of a game that is about to start.
class IdSource {
public:
    // Two bytes make one id, high byte first: 0x12 and 0x34 give 0x1234, or 4660. A block of 256
    // bytes lasts for 128 ids. Values may repeat, as nothing drawn earlier is remembered here.
    std::uint16_t operator()() {
        // The block starts out empty, so the first call fills it too.
        if (next_ + 2 > block_.size()) {
            Result<std::string> bytes = platform::random_bytes(256);
            if (bytes) {
                block_ = std::move(*bytes);
            } else {
                // The system's source failed: fall back on a generator it seeded.
                block_.assign(256, '\0');
                for (char& c : block_) c = static_cast<char>(fallback_());
            }
            next_ = 0;
        }
        const auto high = static_cast<unsigned char>(block_[next_]);
        const auto low = static_cast<unsigned char>(block_[next_ + 1]);
        next_ += 2;
        return static_cast<std::uint16_t>((high << 8) | low);
    }

private:
    std::string block_;
    std::size_t next_ = 0;
    std::mt19937 fallback_{std::random_device{}()};
};

// What has arrived of one HTTP request. on_request creates it and request_completed deletes it.
struct PendingRequest {
    std::string body;
    bool too_large = false;
};

}  // namespace

struct RelayServer::Impl {
    RelayOptions options;
    std::string secret;
    // Mutable because the const readers, metrics_text and load, lock it as well.
    mutable std::mutex mutex;  // the table, the signature check and the request counts
    RelayTable table;
    protocol::RelaySignatureCheck signatures;
    // One address's count of open requests in its current minute; a count of 0 marks an entry just
    // created.
    struct Window {
        std::uint64_t started_ms = 0;
        std::size_t count = 0;
    };
    // Keyed by the IPv4 address in host byte order, as peer_address returns it.
    std::unordered_map<std::uint32_t, Window> open_requests;
    platform::DatagramSocket socket;
    // Stays null until the HTTP side has started, which is how the destructor knows whether there
    // is something to stop.
    MHD_Daemon* daemon = nullptr;
    std::atomic<bool> stopping{false};

    // Members are initialized in the order they are declared, so options has to stay above table,
    // which is built from options.limits.
    Impl(RelayOptions given, std::string key)
        : options(std::move(given)), secret(std::move(key)), table(options.limits, IdSource{}) {}

    // A header that was not sent reads as an empty string, so callers need no null test.
    static std::string header(MHD_Connection* connection, const char* name) {
        const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
        return value == nullptr ? std::string() : std::string(value);
    }

    // Returns 0 when the peer has no IPv4 address to give; such peers would share one entry in
    // open_requests.
    static std::uint32_t peer_address(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (info == nullptr || info->client_addr == nullptr || info->client_addr->sa_family != AF_INET) return 0;
        sockaddr_in address{};
        std::memcpy(&address, info->client_addr, sizeof address);
        return ntohl(address.sin_addr.s_addr);
    }

    // The signature comes first: the body is not decoded, nor the maintenance state told, until it
    // has been accepted. One lock spans the signature check and the allocation, since both change
    // state that the mutex guards.
    Answer allocate(MHD_Connection* connection, const char* url, const std::string& body) {
        const std::string authorization = header(connection, MHD_HTTP_HEADER_AUTHORIZATION);
        const std::uint64_t now_ms = platform::monotonic_milliseconds();
        std::lock_guard lock(mutex);
        const Result<std::string> signer =
            signatures.check(authorization, {"POST", url, body}, platform::unix_time_seconds(),
                             [&](std::string_view name) -> std::optional<std::string> {
                                 // Just one name has a key here, the relay's own. With no secret
                                 // configured no name has one, rather than an empty key being
                                 // handed out.
                                 if (secret.empty() || name != options.name) return std::nullopt;
                                 return secret;
                             });
        if (!signer) return json_error(403, signer.error());
        const Result<protocol::AllocateBody> wanted = protocol::decode_allocate_body(body);
        if (!wanted) return json_error(400, "请求格式错误");
        if (options.maintenance) return json_error(503, protocol::relay_full);
        Result<std::vector<std::uint16_t>> ids = table.allocate(wanted->game, wanted->players, now_ms);
        // The table's refusal carries the HTTP status to answer with.
        if (!ids) return json_error(ids.refusal_status(), ids.error());
        // Tells the caller how long an id may stay unused, in whole seconds: 120000 ms goes out as
        // 120.
        const auto expires_in = static_cast<std::uint32_t>(options.limits.unbound_ms / 1000);
        return {200, protocol::encode_allocate_response({std::move(*ids), expires_in})};
    }

    // As a stock relay answers: the ids as signed 16-bit decimals.
    Answer open_request(MHD_Connection* connection) {
        // Gives the same answer as an unknown path when the option is off.
        if (!options.open_requests) return json_error(404, "未找到");
        const char* clients = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "clients");
        const std::optional<std::uint64_t> count = clients == nullptr ? std::nullopt : parse_decimal(clients);
        if (!count || *count < 2 || *count > 8) return {400, "", "text/plain"};
        const std::uint64_t now_ms = platform::monotonic_milliseconds();
        std::lock_guard lock(mutex);
        Window& window = open_requests[peer_address(connection)];
        // The minute starts with an address's first counted request. With a limit of 4, a fifth
        // request 59999 ms after the first gets 429, and one at 60000 ms starts a new window.
        if (window.count == 0 || now_ms - window.started_ms >= 60'000) window = {now_ms, 0};
        if (window.count >= options.open_requests_per_minute) return {429, "", "text/plain"};
        // Counted before the allocation is tried, so requests refused below with 503 use up the
        // quota as well.
        ++window.count;
        if (options.maintenance) return {503, "", "text/plain"};
        // An open request names no game, so 0 stands in its place.
        Result<std::vector<std::uint16_t>> ids = table.allocate(0, *count, now_ms);
        if (!ids) return {503, "", "text/plain"};
        std::string text = "[";
        for (const std::uint16_t id : *ids) {
            if (text.size() > 1) text += ',';
            // The cast wraps ids from 32768 up to negative numbers: ids 1 and 40000 are written as
            // "[1,-25536]".
            text += std::to_string(static_cast<std::int16_t>(id));
        }
        return {200, text + "]"};
    }

    Answer route(MHD_Connection* connection, std::string_view method, const char* url, const PendingRequest& pending) {
        const std::string_view path = url;
        // Tested before the path, so a body over the limit gets 413 wherever it was sent, and
        // allocate never sees a shortened one.
        if (pending.too_large) return json_error(413, "请求过大");
        if (path == protocol::relay_allocate_path) {
            if (method != "POST") return json_error(405, "不支持的请求方法");
            return allocate(connection, url, pending.body);
        }
        if (path == "/request") {
            if (method != "GET") return json_error(405, "不支持的请求方法");
            return open_request(connection);
        }
        if (path == "/metrics") {
            if (method != "GET") return json_error(405, "不支持的请求方法");
            return {200, metrics_text(), "text/plain; version=0.0.4"};
        }
        return json_error(404, "未找到");
    }

    // libmicrohttpd calls this several times per request: first with the headers alone, then for
    // each piece of the body, and last with an upload size of 0, when the answer is due. The state
    // pointer carries the PendingRequest from call to call.
    static enum MHD_Result on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                                      const char*, const char* upload, size_t* upload_size, void** state) {
        auto* impl = static_cast<Impl*>(self);
        if (*state == nullptr) {
            *state = new PendingRequest;
            return MHD_YES;
        }
        auto* pending = static_cast<PendingRequest*>(*state);
        if (*upload_size != 0) {
            // With 4000 bytes held, a piece of 200 would make 4200 and is dropped. The flag is
            // never cleared, so a later piece that fits does not undo it; the rest is still taken
            // in, and the 413 goes out at the end.
            if (pending->body.size() + *upload_size > largest_body) {
                pending->too_large = true;
            } else {
                pending->body.append(upload, *upload_size);
            }
            *upload_size = 0;
            return MHD_YES;
        }
        const Answer answer = impl->route(connection, method, url, *pending);
        // The library must copy the body, because the answer is a local that is gone before the
        // response has been sent.
        MHD_Response* response =
            MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                            MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
        const MHD_Result queued = MHD_queue_response(connection, answer.status, response);
        // Gives up this function's own reference; the queued response keeps the one the library
        // holds.
        MHD_destroy_response(response);
        return queued;
    }

    // Called when a request ends, whether answered or broken off, which makes it the one place
    // that frees the state. Deleting null does nothing.
    static void request_completed(void*, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
        delete static_cast<PendingRequest*>(*state);
        *state = nullptr;
    }

    std::string metrics_text() const {
        // Held while the text is built, so the figures belong to one moment. The mutex is not
        // recursive: a caller must not hold it already.
        std::lock_guard lock(mutex);
        const RelayCounters& counters = table.counters();
        std::string text;
        const auto add = [&](std::string_view name, std::string_view type, std::string_view help, std::uint64_t value) {
            text.append("# HELP ").append(name).append(" ").append(help).append("\n");
            text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
            text.append(name).append(" ").append(std::to_string(value)).append("\n");
        };
        add("vantorel_relay_allocations", "gauge", "Games with live ids.", table.live_allocations());
        add("vantorel_relay_ids", "gauge", "Live ids, bound or not.", table.live_ids());
        add("vantorel_relay_bound_ids", "gauge", "Ids bound to a player's endpoint.", table.bound_ids());
        add("vantorel_relay_max_clients", "gauge", "Ids the relay takes at most.", options.limits.max_clients);
        add("vantorel_relay_allocations_total", "counter", "Games allocated since start.", counters.allocations_made);
        add("vantorel_relay_datagrams_forwarded_total", "counter", "Datagrams forwarded.",
            counters.datagrams_forwarded);
        add("vantorel_relay_bytes_forwarded_total", "counter", "Bytes forwarded, headers included.",
            counters.bytes_forwarded);
        add("vantorel_relay_pings_answered_total", "counter", "Pings answered.", counters.pings_answered);
        text.append("# HELP vantorel_relay_dropped_total Datagrams dropped, by reason.\n");
        text.append("# TYPE vantorel_relay_dropped_total counter\n");
        // The loop number serves both as the index into the dropped counts and as the Drop value,
        // so the enumerators have to run from 0 without gaps.
        for (std::size_t kind = 0; kind < drop_kinds; ++kind) {
            text.append("vantorel_relay_dropped_total{reason=\"")
                .append(drop_name(static_cast<Drop>(kind)))
                .append("\"} ")
                .append(std::to_string(counters.dropped[kind]))
                .append("\n");
        }
        return text;
    }

    // The whole batch is judged under one lock and one clock reading. The results are copied to
    // outgoing, and run sends them after the lock is released, so a slow send does not hold up the
    // HTTP thread.
    void forward_batch(std::span<platform::DatagramSlot> received, std::vector<platform::DatagramSlot>& outgoing) {
        outgoing.clear();
        const std::uint64_t now_ms = platform::monotonic_milliseconds();
        std::lock_guard lock(mutex);
        for (platform::DatagramSlot& slot : received) {
            // A datagram cut to the buffer was longer than the buffer, and so
            // than any the game sends: the table drops it for its length.
            const Verdict verdict = table.route(slot.peer, {slot.bytes.data(), slot.size}, now_ms);
            if (verdict.kind == Verdict::Kind::drop) continue;
            platform::DatagramSlot& out = outgoing.emplace_back();
            out.peer = verdict.to;
            // A ping's answer is the ping's own first ping_answer_size bytes, sent to the address
            // the table names; a forwarded datagram goes out at full length.
            out.size = verdict.kind == Verdict::Kind::answer_ping ? ping_answer_size : slot.size;
            std::memcpy(out.bytes.data(), slot.bytes.data(), out.size);
        }
    }

    // Binds UDP on the options' port (0: any) and HTTP on the same number.
    Result<std::uint16_t> bind_once() {
        const std::string where = platform::ipv4_text(options.host) + " port ";
        Result<platform::DatagramSocket> bound = platform::DatagramSocket::bind(options.host, options.port);
        if (!bound)
            return fail("cannot listen for UDP on " + where + std::to_string(options.port) + ": " + bound.error());
        // UDP is bound first because port 0 becomes a real number only then; HTTP is given that
        // number.
        const std::uint16_t port = bound->port();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(options.host);
        address.sin_port = htons(port);
        // The socket address in the list decides where HTTP listens and takes precedence over the
        // port argument. It is passed by pointer, so it must live until the daemon has started.
        // The timeout is in seconds, and the memory limit of 32 KiB is per connection.
        MHD_OptionItem items[] = {
            {MHD_OPTION_SOCK_ADDR, 0, &address},
            {MHD_OPTION_CONNECTION_LIMIT, 256, nullptr},
            {MHD_OPTION_CONNECTION_MEMORY_LIMIT, 32 * 1024, nullptr},
            {MHD_OPTION_CONNECTION_TIMEOUT, 10, nullptr},
            {MHD_OPTION_PER_IP_CONNECTION_LIMIT, 16, nullptr},
            {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::request_completed), this},
            {MHD_OPTION_END, 0, nullptr},
        };
        // Cleared so that a value left by an earlier call is not taken for the reason the daemon
        // failed.
        errno = 0;
        daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, port, nullptr, nullptr,
                                  &Impl::on_request, this, MHD_OPTION_ARRAY, items, MHD_OPTION_END);
        if (daemon == nullptr) {
            // Saved first, since building the message may change errno.
            const int code = errno;
            return Failure{"cannot listen for HTTP on " + where + std::to_string(port) + ": " +
                               (code != 0 ? std::strerror(code) : "the server did not start"),
                           static_cast<std::uint16_t>(code == EADDRINUSE ? address_in_use : 0)};
        }
        // Less than asked is no failure: the relay runs with what it has,
        // and says so.
        const Result<std::size_t> buffers = bound->set_buffer_sizes(options.socket_buffer_bytes);
        if (buffers && *buffers < options.socket_buffer_bytes) {
            std::fprintf(stderr,
                         "vantorel-relay: the system gave %zu KiB of UDP buffer, not %zu: raise net.core.rmem_max and "
                         "net.core.wmem_max so bursts are not dropped\n",
                         *buffers / 1024, options.socket_buffer_bytes / 1024);
        }
        // Moved in last, so an open socket means that both sides were bound; run relies on this.
        socket = std::move(*bound);
        return port;
    }
};

RelayServer::RelayServer(RelayOptions options, std::string secret)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(secret))) {}

RelayServer::~RelayServer() {
    // The HTTP thread works on the Impl, so it has to end before impl_ is destroyed after this
    // body.
    if (impl_->daemon != nullptr) MHD_stop_daemon(impl_->daemon);
}

Result<std::uint16_t> RelayServer::bind() {
    // Port 0: a free UDP port whose number is free for TCP too. Another
    // program may hold that number for TCP, so a few are tried.
    const int tries = impl_->options.port == 0 ? 32 : 1;
    // A placeholder: the loop runs at least once and replaces it.
    Result<std::uint16_t> bound = fail("not tried");
    for (int attempt = 0; attempt < tries; ++attempt) {
        bound = impl_->bind_once();
        // Only a taken TCP number is worth another try, as port 0 asks the system for a new one;
        // success or any other failure ends the loop.
        if (bound || bound.refusal_status() != address_in_use) break;
    }
    return bound;
}

// Blocks its caller until stop is called or receiving fails. Each round waits at most receive_wait
// for datagrams, so a stop is noticed after about 100 ms even without traffic.
Status RelayServer::run() {
    if (!impl_->socket.is_open()) return fail("not listening: bind first");
    std::vector<platform::DatagramSlot> received(receive_batch);
    std::vector<platform::DatagramSlot> outgoing;
    outgoing.reserve(receive_batch);
    std::uint64_t last_sweep = platform::monotonic_milliseconds();
    while (!impl_->stopping.load()) {
        const Result<std::size_t> count = impl_->socket.receive(received, receive_wait);
        if (!count) return fail("receiving datagrams: " + count.error());
        if (*count > 0) {
            impl_->forward_batch({received.data(), *count}, outgoing);
            impl_->socket.send(outgoing);
        }
        const std::uint64_t now_ms = platform::monotonic_milliseconds();
        // Looked at in each round, busy or idle, so steady traffic cannot put off the expiry of
        // old ids.
        if (now_ms - last_sweep >= sweep_every_ms) {
            std::lock_guard lock(impl_->mutex);
            impl_->table.expire(now_ms);
            last_sweep = now_ms;
        }
    }
    return {};
}

// Sets the flag and returns without waiting; run ends by itself, and HTTP goes on answering until
// the destructor.
void RelayServer::stop() { impl_->stopping.store(true); }

std::string RelayServer::metrics() const { return impl_->metrics_text(); }

// Runs on the heartbeat thread, hence the lock. Live ids count as clients whether or not a player
// has used them yet.
Load RelayServer::load() const {
    std::lock_guard lock(impl_->mutex);
    return {static_cast<std::uint32_t>(impl_->table.live_ids()),
            static_cast<std::uint32_t>(impl_->table.live_allocations())};
}

}  // namespace vantorel::relay
