#include "server/lobby_server.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <microhttpd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "platform/stop_signals.h"
#include "protocol/lobby_v2.h"
#include "server/client_address.h"
#include "server/held_events.h"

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

// The library hands the path alone and keeps the query's arguments apart:
// the target again as it came, path and query.
enum MHD_Result add_argument(void* target, MHD_ValueKind, const char* key, const char* value) {
    auto& text = *static_cast<std::string*>(target);
    text += text.find('?') == std::string::npos ? '?' : '&';
    text += key;
    if (value != nullptr) text.append("=").append(value);
    return MHD_YES;
}

void release_body(void* body) { delete static_cast<std::shared_ptr<const std::string>*>(body); }

// A request whose head passed, while its body arrives, and while it is held.
struct PendingRequest {
    MHD_Connection* connection = nullptr;
    BodyPlan plan;
    std::string body;
    // Sent with X-Lobby-Protocol: 2: its connection stays open after the
    // answer.
    bool version_2 = false;
    // Held: suspended, its answer still to come.
    std::atomic<bool> held = false;
    // The held request's answer, given while it was suspended, and whether
    // one was given.
    std::optional<HttpAnswer> answer;
    bool delivered = false;
};

// An open connection, for the per-address limit and the deadline.
struct OpenConnection {
    int socket = -1;
    // When it was accepted or answered its last request: its deadline runs
    // from here.
    Clock::time_point since;
    // The peer as the per-address limit counts it.
    std::string peer_key;
    bool cut = false;
    // The events request it holds (null: none): no deadline until it is
    // answered.
    const void* held = nullptr;
};

// The most hang-ups of held requests taken from the kernel at a time.
constexpr int hang_ups_at_once = 64;
// How often the run loop looks at the deadlines (and at the held requests'
// hang-ups).
constexpr auto deadline_tick = std::chrono::milliseconds(100);
// Stopping: how long the answers to the held requests may take to go out.
constexpr auto stop_grace = std::chrono::milliseconds(1500);

}  // namespace

struct LobbyServer::Impl {
    Impl(RoomStore store, const protocol::UpdateResponse& update, ServerLimits limits,
         std::unique_ptr<StoreKeeper> keeper)
        : limits(std::move(limits)),
          service(std::move(store), update, this->limits.policy, std::move(keeper)),
          held(
              this->limits.held_events_per_address, [this](const EventsWait& wait) { return service.events_now(wait); },
              [this](HeldEvents::Handle handle, HttpAnswer answer) { deliver(handle, std::move(answer)); }) {
        service.set_event_listener([this](std::string_view room_id) { held.room_changed(room_id); });
    }
    ~Impl() {
        if (hang_ups >= 0) ::close(hang_ups);
    }

    ServerLimits limits;
    // The starts waiting for their relays' ids, each answered once: when its
    // allocation ends, or when the server stops. Before the service, whose
    // allocations answer into it until they end.
    std::mutex starts_mutex;
    std::unordered_set<PendingRequest*> held_starts;
    bool starts_stopping = false;
    LobbyService service;
    HeldEvents held;
    // Held requests answered whose answer has not gone out yet.
    std::atomic<std::size_t> answering = 0;
    MHD_Daemon* daemon = nullptr;
    bool log = false;

    std::mutex stop_mutex;
    std::condition_variable stop_signal;
    bool stop_requested = false;

    std::mutex connections_mutex;
    std::unordered_map<MHD_Connection*, OpenConnection> open;
    // The held requests' sockets, told when their client hangs up: the
    // library does not watch a suspended connection, and would see its
    // client gone only once its wait ends. Under connections_mutex, as the
    // sockets are.
    int hang_ups = epoll_create1(EPOLL_CLOEXEC);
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
                                 false, nullptr};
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
            if (entry.cut || entry.held != nullptr || entry.socket < 0 ||
                now - entry.since < limits.connection_deadline)
                continue;
            ::shutdown(entry.socket, SHUT_RDWR);
            entry.cut = true;
        }
    }

    // Its wait begins (the held request) or ends (null): the deadline stops,
    // or runs afresh for the answer; its client's hang-up is watched while
    // it waits.
    void set_held(MHD_Connection* connection, const void* request) {
        std::lock_guard lock(connections_mutex);
        const auto found = open.find(connection);
        if (found == open.end()) return;
        OpenConnection& entry = found->second;
        if (entry.socket >= 0 && hang_ups >= 0 && (entry.held == nullptr) != (request == nullptr)) {
            // Not EPOLLIN: a request sent ahead is no hang-up.
            epoll_event watched{};
            watched.events = EPOLLRDHUP;
            watched.data.ptr = connection;
            epoll_ctl(hang_ups, request != nullptr ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, entry.socket, &watched);
        }
        entry.held = request;
        entry.since = Clock::now();
    }

    // The held requests whose clients hung up are answered now, from the
    // room as it is: their connections end, and their places in the
    // per-address limits are free, within a tick rather than when their
    // waits would have ended. A client that only shut its sending side still
    // gets its answer.
    void let_go_of_hung_up() {
        std::vector<HeldEvents::Handle> gone;
        {
            std::lock_guard lock(connections_mutex);
            if (hang_ups < 0) return;
            epoll_event events[hang_ups_at_once];
            int count = 0;
            while ((count = epoll_wait(hang_ups, events, hang_ups_at_once, 0)) > 0) {
                for (int i = 0; i < count; ++i) {
                    const auto found = open.find(static_cast<MHD_Connection*>(events[i].data.ptr));
                    if (found == open.end() || found->second.held == nullptr) continue;
                    gone.push_back(found->second.held);
                    // Told once: the answer's delivery finds it unwatched.
                    epoll_ctl(hang_ups, EPOLL_CTL_DEL, found->second.socket, nullptr);
                }
                if (count < hang_ups_at_once) break;
            }
        }
        if (gone.empty()) return;
        service.with_store_as_known([&](RoomStore&) {
            for (HeldEvents::Handle handle : gone) held.answer_now(handle);
        });
    }

    // From the registry, under its lock and the store's, or from a start's
    // allocation under starts_mutex, on any thread.
    void deliver(HeldEvents::Handle handle, HttpAnswer answer) {
        auto* pending = static_cast<PendingRequest*>(const_cast<void*>(handle));
        pending->answer = std::move(answer);
        pending->delivered = true;
        pending->held = false;
        ++answering;
        set_held(pending->connection, nullptr);
        // Thread-safe in the library; the daemon's loop wakes through its
        // inter-thread channel (MHD_USE_ITC) and calls on_request again.
        MHD_resume_connection(pending->connection);
    }

    // Suspends a start until its relay allocation ends.
    Reply hold_start(PendingRequest* pending) {
        bool stopping = false;
        {
            std::lock_guard lock(starts_mutex);
            held_starts.insert(pending);
            stopping = starts_stopping;
            pending->held = true;
        }
        set_held(pending->connection, pending);
        MHD_suspend_connection(pending->connection);
        if (stopping) answer_start(pending, refusal_answer(503));
        return [this, pending](HttpAnswer answer) { answer_start(pending, std::move(answer)); };
    }

    // A held start's answer, from any thread: none once it was answered or
    // its connection went.
    void answer_start(PendingRequest* pending, HttpAnswer answer) {
        std::lock_guard lock(starts_mutex);
        if (held_starts.erase(pending) == 0) return;
        deliver(pending, std::move(answer));
    }

    // Every held start answered (503), and from now on every new one at once.
    void stop_starts() {
        std::lock_guard lock(starts_mutex);
        starts_stopping = true;
        for (PendingRequest* pending : held_starts) deliver(pending, refusal_answer(503));
        held_starts.clear();
    }

    static void request_completed(void* self, MHD_Connection* connection, void** state, MHD_RequestTerminationCode) {
        auto* impl = static_cast<Impl*>(self);
        auto* pending = static_cast<PendingRequest*>(*state);
        if (pending != nullptr) {
            // Only while the daemon stops: a held request ends unanswered.
            if (pending->held) {
                impl->held.forget(pending);
                std::lock_guard lock(impl->starts_mutex);
                impl->held_starts.erase(pending);
            }
            // Its answer went out, or its client went away first.
            if (pending->delivered) --impl->answering;
        }
        delete pending;
        *state = nullptr;
        // The next request on a kept connection has its own deadline.
        std::lock_guard lock(impl->connections_mutex);
        if (const auto found = impl->open.find(connection); found != impl->open.end())
            found->second.since = Clock::now();
    }

    enum MHD_Result answer(MHD_Connection* connection, const char* method, const char* url, const HttpAnswer& answer,
                           bool keep_alive = false) {
        auto* body = new std::shared_ptr<const std::string>(answer.body);
        MHD_Response* response =
            MHD_create_response_from_buffer_with_free_callback_cls((*body)->size(), const_cast<char*>((*body)->data()),
                                                                   release_body, body);
        if (response == nullptr) {
            delete body;
            return MHD_NO;
        }
        if (answer.status != 304) {
            const std::string content_type = answer.content_type.empty() ? json_type : std::string(answer.content_type);
            MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, content_type.c_str());
        }
        if (!answer.etag.empty()) MHD_add_response_header(response, MHD_HTTP_HEADER_ETAG, answer.etag.c_str());
        // One request per connection, as a version 1 client expects: it
        // reads the answer until the connection closes. A version 2 client
        // reads by Content-Length and sends its next request on the same
        // connection.
        if (!keep_alive) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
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
            auto* pending = new PendingRequest;
            pending->connection = connection;
            pending->plan = std::get<BodyPlan>(checked);
            pending->version_2 =
                header(connection, protocol::protocol_header.data()) == std::to_string(protocol::protocol_version_2);
            if (!pending->plan.drain_then_refuse) pending->body.reserve(pending->plan.declared);
            *state = pending;
            return MHD_YES;
        }
        auto* pending = static_cast<PendingRequest*>(*state);
        if (pending->answer) {
            // Resumed: the held request's answer has come.
            const HttpAnswer given = std::move(*pending->answer);
            pending->answer.reset();
            return impl->answer(connection, method, url, given, pending->version_2);
        }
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
        std::string target = url;
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, add_argument, &target);
        if (std::string_view(method) == "GET" && target == "/metrics") {
            MetricsText metrics;
            impl->service.write_metrics(metrics);
            metrics.add("vantorel_lobby_held_requests", "gauge", "Events requests held now.", impl->held.size());
            return impl->answer(connection, method, url,
                                {200, std::make_shared<const std::string>(metrics.text()), {}, metrics_media_type},
                                pending->version_2);
        }
        const HttpRequest request{method,
                                  target,
                                  pending->body,
                                  client,
                                  header(connection, MHD_HTTP_HEADER_IF_NONE_MATCH),
                                  header(connection, protocol::protocol_header.data()),
                                  header(connection, protocol::authorization_header.data()),
                                  header(connection, protocol::request_id_header.data())};
        // Under the store's lock: no event can come between the check that
        // there is nothing new and the suspension.
        const EventsHolder hold = [&](const EventsWait& wait) -> std::optional<HttpAnswer> {
            std::optional<HttpAnswer> now = impl->held.hold(pending, wait);
            if (now) return now;
            pending->held = true;
            impl->set_held(connection, pending);
            MHD_suspend_connection(connection);
            return std::nullopt;
        };
        const Waiting waiting{hold, [&] { return impl->hold_start(pending); }};
        const std::optional<HttpAnswer> answered = impl->service.serve(request, waiting);
        if (!answered) return MHD_YES;
        return impl->answer(connection, method, url, *answered, pending->version_2);
    }

    // Every held request answered, and their answers out, or the grace over.
    void answer_held_requests() {
        service.with_store_as_known([&](RoomStore&) { held.stop(); });
        stop_starts();
        const Clock::time_point give_up = Clock::now() + stop_grace;
        while (answering > 0 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

LobbyServer::LobbyServer(RoomStore store, const protocol::UpdateResponse& update, ServerLimits limits,
                         std::unique_ptr<StoreKeeper> keeper)
    : impl_(std::make_unique<Impl>(std::move(store), update, std::move(limits), std::move(keeper))) {
    // A client that goes away before its answer is written must not end the
    // whole process.
    platform::ignore_broken_pipes();
}

LobbyServer::~LobbyServer() {
    // The keeper tells the held requests of other processes' changes: not
    // once they are gone.
    impl_->service.stop_watching();
    if (impl_->daemon == nullptr) return;
    // The library refuses to stop with a connection still suspended.
    impl_->answer_held_requests();
    MHD_stop_daemon(impl_->daemon);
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
    // Held events requests are suspended connections, resumed from any thread.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC | MHD_ALLOW_SUSPEND_RESUME;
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
            impl_->stop_signal.wait_for(lock, deadline_tick);
            lock.unlock();
            impl_->cut_overdue_connections();
            impl_->let_go_of_hung_up();
            impl_->service.with_store_as_known([&](RoomStore&) { return impl_->held.answer_due(Clock::now()); });
            lock.lock();
        }
    }
    impl_->answer_held_requests();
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

std::size_t LobbyServer::held_requests() const { return impl_->held.size(); }

}  // namespace vantorel::server
