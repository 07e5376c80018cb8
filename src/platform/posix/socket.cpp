#include "platform/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace vantorel::platform {
namespace {

int fd_of(std::uintptr_t handle) { return static_cast<int>(handle); }

Status set_timeout(std::uintptr_t handle, int option, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (setsockopt(fd_of(handle), SOL_SOCKET, option, &value, sizeof value) != 0) {
        return fail(last_system_error_text());
    }
    return {};
}

// Waits for a non-blocking connect to finish, at most until the time-out has
// passed, and gives its outcome.
Status finish_connect(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(timed_out_error_text());
        pollfd entry{fd, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(last_system_error_text());
        if (ready == 0) return fail(timed_out_error_text());
        int error = 0;
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(last_system_error_text());
        if (error != 0) return fail(system_error_text(error));
        return {};
    }
}

}  // namespace

std::string timed_out_error_text() { return system_error_text(ETIMEDOUT); }

Result<std::vector<Endpoint>> resolve_stream_endpoints(const std::string& host, std::uint16_t port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (code != 0) {
        if (code == EAI_SYSTEM) return fail(last_system_error_text());
        return fail(std::string("failed to lookup address information: ") + gai_strerror(code));
    }
    std::vector<Endpoint> endpoints;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
        endpoints.push_back(Endpoint{entry->ai_family, std::vector<unsigned char>(bytes, bytes + entry->ai_addrlen)});
    }
    freeaddrinfo(found);
    return endpoints;
}

Result<TcpStream> TcpStream::connect(const Endpoint& endpoint, std::chrono::milliseconds timeout) {
    // Non-blocking while connecting, so the wait can be bounded; blocking
    // again afterwards, where the stream's own time-outs hold.
    const int fd = ::socket(endpoint.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return fail(last_system_error_text());
    TcpStream stream(static_cast<std::uintptr_t>(fd));
    const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
    const auto length = static_cast<socklen_t>(endpoint.address.size());
    if (::connect(fd, address, length) != 0) {
        // An interrupted connect goes on in the background, as one in progress.
        if (errno != EINPROGRESS && errno != EINTR) return fail(last_system_error_text());
        if (Status connected = finish_connect(fd, timeout); !connected) return connected.failure();
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(last_system_error_text());
    return stream;
}

Status TcpStream::set_receive_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(handle_, SO_RCVTIMEO, timeout);
}

Status TcpStream::set_send_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(handle_, SO_SNDTIMEO, timeout);
}

Result<std::size_t> TcpStream::send(const char* data, std::size_t size) {
    for (;;) {
        const ssize_t sent = ::send(fd_of(handle_), data, size, MSG_NOSIGNAL);
        if (sent >= 0) return static_cast<std::size_t>(sent);
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

Result<std::size_t> TcpStream::receive(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t received = ::recv(fd_of(handle_), buffer, size, 0);
        if (received >= 0) return static_cast<std::size_t>(received);
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

void TcpStream::shutdown_send() {
    if (is_open()) ::shutdown(fd_of(handle_), SHUT_WR);
}

void TcpStream::close() {
    if (is_open()) {
        ::close(fd_of(handle_));
        handle_ = invalid_handle;
    }
}

Result<TcpListener> TcpListener::bind_loopback(std::uint16_t port, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(last_system_error_text());
    TcpListener listener;
    listener.handle_ = static_cast<std::uintptr_t>(fd);
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0) {
        return fail(last_system_error_text());
    }
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return fail(last_system_error_text());
    listener.port_ = ntohs(address.sin_port);
    return listener;
}

Result<TcpStream> TcpListener::accept() {
    for (;;) {
        const int fd = ::accept4(fd_of(handle_), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return TcpStream(static_cast<std::uintptr_t>(fd));
        if (errno != EINTR) return fail(last_system_error_text());
    }
}

void TcpListener::close() {
    if (handle_ != invalid_handle) {
        // shutdown wakes a thread blocked in accept; close alone does not on Linux.
        ::shutdown(fd_of(handle_), SHUT_RDWR);
        ::close(fd_of(handle_));
        handle_ = invalid_handle;
    }
}

}  // namespace vantorel::platform
