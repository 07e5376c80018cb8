#include "server/lobby_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <microhttpd.h>

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "protocol/lobby_v2.h"
#include "server/client_address.h"

namespace vantorel::server {
namespace {

constexpr const char* json_type = "application/json; charset=utf-8";
using Clock = std::chrono::steady_clock;

// Request targets come from anyone; keep terminal control sequences out of
// the log.
std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return shown;
}

// The canonical text: an IPv4-mapped peer of a dual-stack socket is its
// IPv4 address.
std::string address_text(const sockaddr* address) {
    char printed[INET6_ADDRSTRLEN] = {};
    if (address == nullptr) return "?";
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, printed, sizeof printed);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, printed, sizeof printed);
    } else {
        return "?";
    }
    return canonical_ip(printed).value_or(printed);
}

std::string peer_of(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return address_text(info == nullptr ? nullptr : info->client_addr);
}

std::optional<std::string_view> header(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (value == nullptr) return std::nullopt;
    return std::string_view(value);
}

// Paths stay as they came: room ids are split from the raw path, so that an
// escaped "/" stays inside its id.
size_t keep_escapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

enum MHD_Result add_to_size(void* size, MHD_ValueKind, const char* key, const char* value) {
    *static_cast<std::size_t*>(size) += std::strlen(key) + (value == nullptr ? 0 : std::strlen(value)) + 4;
    return MHD_YES;
}

void release_body(void* body) { delete static_cast<std::shared_ptr<const std::string>*>(body); }

// A request whose head passed, while its body arrives.
struct PendingRequest {
    BodyPlan plan;
    std::string body;
};

// An open connection, for the per-address limit and the deadline.
struct OpenConnection {
    int socket = -1;
    // When the request now being read or answered began to count: the
    // accept, or for a kept-alive connection the end of its last answer.
    Clock::time_point accepted;
    // The peer as the per-address limit counts it.
    std::string peer_key;
    bool cut = false;
};

}  // namespace

struct LobbyServer::Impl {
    Impl(RoomStore store, const protocol::UpdateResponse& update, ServerLimits limits)
        : limits(std::move(limits)), service(std::move(store), update, this->limits.policy) {}

    ServerLimits limits;
    LobbyService service;
    MHD_Daemon* daemon = nullptr;
    bool log = false;

    std::mutex stop_mutex;
    std::condition_variable stop_signal;
    bool stop_requested = false;

    std::mutex connections_mutex;
    std::unordered_map<MHD_Connection*, OpenConnection> open;
    std::unordered_map<std::string, std::size_t> per_address;

    bool limited(const std::string& peer) const {
        return limits.connections_per_address != 0 && peer != limits.trusted_proxy;
    }

    static enum MHD_Result accept_policy(void* self, const sockaddr* address, socklen_t) {
        auto* impl = static_cast<Impl*>(self);
        const std::string peer = address_text(address);
        if (!impl->limited(peer)) return MHD_YES;
        std::lock_guard lock(impl->connections_mutex);
        const auto found = impl->per_address.find(limit_key(peer));
        const std::size_t count = found == impl->per_address.end() ? 0 : found->second;
        return count < impl->limits.connections_per_address ? MHD_YES : MHD_NO;
    }

    static void connection_changed(void* self, MHD_Connection* connection, void**,
                                   MHD_ConnectionNotificationCode code) {
        auto* impl = static_cast<Impl*>(self);
        std::lock_guard lock(impl->connections_mutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            OpenConnection entry{info == nullptr ? -1 : info->connect_fd, Clock::now(), limit_key(peer_of(connection)),
                                 false};
            // Before the first byte of any answer is written.
            if (entry.socket >= 0) {
                const int size = impl->limits.send_buffer_bytes;
                setsockopt(entry.socket, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            }
            ++impl->per_address[entry.peer_key];
            impl->open.emplace(connection, std::move(entry));
            return;
        }
        // The library closes the socket only after this notice: while an
        // entry is in the map, under this lock, its socket is still ours.
        const auto found = impl->open.find(connection);
        if (found == impl->open.end()) return;
        const auto count = impl->per_address.find(found->second.peer_key);
        if (count != impl->per_address.end() && --count->second == 0) impl->per_address.erase(count);
        impl->open.erase(found);
    }

    // Ends the connections past their deadline: the serving thread sees the
    // socket shut and closes the connection in its own loop.
    void cut_overdue_connections() {
        const Clock::time_point now = Clock::now();
        std::lock_guard lock(connections_mutex);
        for (auto& [connection, entry] : open) {
            if (entry.cut || entry.socket < 0 || now - entry.accepted < limits.connection_deadline) continue;
            ::shutdown(entry.socket, SHUT_RDWR);
            entry.cut = true;
        }
    }

    static void request_completed(void* self, MHD_Connection* connection, void** state,
                                  MHD_RequestTerminationCode code) {
        delete static_cast<PendingRequest*>(*state);
        *state = nullptr;
        if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK) return;
        // A version 2 connection stays open for the next request: its
        // deadline starts again, the idle time-out before it included.
        auto* impl = static_cast<Impl*>(self);
        std::lock_guard lock(impl->connections_mutex);
        const auto found = impl->open.find(connection);
        if (found != impl->open.end()) found->second.accepted = Clock::now() + impl->limits.idle_timeout;
    }

    enum MHD_Result answer(MHD_Connection* connection, const char* method, const char* url, const HttpAnswer& answer) {
        auto* body = new std::shared_ptr<const std::string>(answer.body);
        MHD_Response* response =
            MHD_create_response_from_buffer_with_free_callback_cls((*body)->size(), const_cast<char*>((*body)->data()),
                                                                   release_body, body);
        if (response == nullptr) {
            delete body;
            return MHD_NO;
        }
        if (answer.status != 304) MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, json_type);
        if (!answer.etag.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, answer.etag.c_str());
        // One request per connection for version 1 clients, which read the
        // answer until the connection closes; a version 2 client reads by
        // Content-Length and keeps the connection (idle at most idle_timeout).
        const std::optional<std::string_view> protocol = header(connection, protocol::protocol_header.data());
        if (!protocol || *protocol != "2" || answer.status >= 400) {
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
        }
        if (answer.status == 405) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, POST, DELETE");
        const enum MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        MHD_destroy_response(response);
        if (log) {
            std::printf("%s %s %s -> %d\n", peer_of(connection).c_str(), printable(method).c_str(),
                        printable(url).c_str(), answer.status);
            std::fflush(stdout);
        }
        return queued;
    }

    static enum MHD_Result on_request(void* self, MHD_Connection* connection, const char* url, const char* method,
                                      const char* version, const char* upload, size_t* upload_size, void** state) {
        auto* impl = static_cast<Impl*>(self);
        if (*state == nullptr) {
            // The head has arrived, no byte of the body has been read.
            RequestHead head;
            head.method = method;
            head.head_bytes = std::strlen(method) + std::strlen(url) + std::strlen(version) + 4;
            MHD_get_connection_values(connection, MHD_HEADER_KIND, add_to_size, &head.head_bytes);
            MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, add_to_size, &head.head_bytes);
            head.has_transfer_encoding = header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING).has_value();
            head.content_length = header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH);
            auto checked = check_request_head(head, impl->limits.request);
            if (const auto* refusal = std::get_if<HttpAnswer>(&checked))
                return impl->answer(connection, method, url, *refusal);
            auto* pending = new PendingRequest{std::get<BodyPlan>(checked), {}};
            if (!pending->plan.drain_then_refuse) pending->body.reserve(pending->plan.declared);
            *state = pending;
            return MHD_YES;
        }
        auto* pending = static_cast<PendingRequest*>(*state);
        if (*upload_size != 0) {
            // The library never passes more than the declared length.
            if (!pending->plan.drain_then_refuse) pending->body.append(upload, *upload_size);
            *upload_size = 0;
            return MHD_YES;
        }
        if (pending->plan.drain_then_refuse) return impl->answer(connection, method, url, refusal_answer(413));
        const std::string peer = peer_of(connection);
        const std::string client =
            limit_key(client_address(peer, header(connection, "X-Forwarded-For"), impl->limits.trusted_proxy));
        const HttpRequest request{method,
                                  url,
                                  pending->body,
                                  client,
                                  header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH),
                                  header(connection, protocol::protocol_header.data()),
                                  header(connection, protocol::authorization_header.data()),
                                  header(connection, protocol::request_id_header.data())};
        return impl->answer(connection, method, url, impl->service.handle(request));
    }
};

LobbyServer::LobbyServer(RoomStore store, const protocol::UpdateResponse& update, ServerLimits limits)
    : impl_(std::make_unique<Impl>(std::move(store), update, std::move(limits))) {
    // A client that goes away before its answer is written must not end the
    // whole process.
    std::signal(SIGPIPE, SIG_IGN);
}

LobbyServer::~LobbyServer() {
    if (impl_->daemon != nullptr) MHD_stop_daemon(impl_->daemon);
}

void LobbyServer::log_requests() { impl_->log = true; }

Result<std::uint16_t> LobbyServer::bind(const std::string& host, std::uint16_t port) {
    if (impl_->daemon != nullptr) return fail("already listening");
    const auto refused = [&](const std::string& reason) {
        return fail("cannot listen on " + host + " port " + std::to_string(port) + ": " + reason);
    };
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    if (const int code = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); code != 0) {
        return refused(gai_strerror(code));
    }
    sockaddr_storage address{};
    std::memcpy(&address, found->ai_addr, found->ai_addrlen);
    freeaddrinfo(found);

    const ServerLimits& limits = impl_->limits;
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC;
    if (address.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    // Options with a value of zero would mean "the library's default".
    MHD_OptionItem options[] = {
        {MHD_OPTION_SOCK_ADDR, 0, &address},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits.connections), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits.connection_memory), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits.idle_timeout.count()), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::request_completed), impl_.get()},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::connection_changed), impl_.get()},
        {MHD_OPTION_UNESCAPE_CALLBACK, reinterpret_cast<intptr_t>(&keep_escapes), nullptr},
        {limits.threads > 1 ? MHD_OPTION_THREAD_POOL_SIZE : MHD_OPTION_END, static_cast<intptr_t>(limits.threads),
         nullptr},
        {MHD_OPTION_END, 0, nullptr},
    };
    errno = 0;
    impl_->daemon = MHD_start_daemon(flags, port, &Impl::accept_policy, impl_.get(), &Impl::on_request, impl_.get(),
                                     MHD_OPTION_ARRAY, options, MHD_OPTION_END);
    if (impl_->daemon == nullptr) return refused(errno != 0 ? std::strerror(errno) : "the server did not start");
    const MHD_DaemonInfo* info = MHD_get_daemon_info(impl_->daemon, MHD_DAEMON_INFO_BIND_PORT);
    return info == nullptr ? port : info->port;
}

Status LobbyServer::run() {
    if (impl_->daemon == nullptr) return fail("not listening: bind first");
    {
        std::unique_lock lock(impl_->stop_mutex);
        while (!impl_->stop_requested) {
            impl_->stop_signal.wait_for(lock, std::chrono::milliseconds(250));
            lock.unlock();
            impl_->cut_overdue_connections();
            lock.lock();
        }
    }
    MHD_stop_daemon(impl_->daemon);
    impl_->daemon = nullptr;
    return {};
}

void LobbyServer::stop() {
    std::lock_guard lock(impl_->stop_mutex);
    impl_->stop_requested = true;
    impl_->stop_signal.notify_all();
}

LobbyService& LobbyServer::service() { return impl_->service; }

}  // namespace vantorel::server
