#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "platform/system_error.h"
#include "platform/win32/utf16.h"
#include "platform/win32/winsock_start.h"

namespace vantorel::platform {

// Winsock starts once, on first use, and stays up for the process's life.
void ensure_winsock() {
    static std::once_flag started;
    std::call_once(started, [] {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

namespace {

SOCKET socket_of(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

std::string last_socket_error_text() { return system_error_text(WSAGetLastError()); }

Status set_timeout(std::uintptr_t handle, int option, std::chrono::milliseconds timeout) {
    const DWORD value = static_cast<DWORD>(timeout.count());
    if (setsockopt(socket_of(handle), SOL_SOCKET, option, reinterpret_cast<const char*>(&value), sizeof value) != 0) {
        return fail(last_socket_error_text());
    }
    return {};
}

Status set_blocking(SOCKET socket, bool blocking) {
    u_long non_blocking = blocking ? 0 : 1;
    if (ioctlsocket(socket, FIONBIO, &non_blocking) != 0) return fail(last_socket_error_text());
    return {};
}

// Waits for a non-blocking connect to finish, at most for the time-out, and
// gives its outcome. select, not WSAPoll: WSAPoll does not report a failed
// connect on Windows 10 before version 2004, so a refused connection would
// wait out the whole time-out there.
Status finish_connect(SOCKET socket, std::chrono::milliseconds timeout) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(socket, &writable);
    FD_SET(socket, &failed);
    timeval limit{};
    limit.tv_sec = static_cast<long>(timeout.count() / 1000);
    limit.tv_usec = static_cast<long>((timeout.count() % 1000) * 1000);
    const int ready = ::select(0, nullptr, &writable, &failed, &limit);
    if (ready == SOCKET_ERROR) return fail(last_socket_error_text());
    if (ready == 0) return fail(timed_out_error_text());
    int error = 0;
    int length = sizeof error;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return fail(last_socket_error_text());
    }
    if (error != 0) return fail(system_error_text(error));
    // Reported as failed without a code: say at least that it was refused.
    if (FD_ISSET(socket, &failed)) return fail(system_error_text(WSAECONNREFUSED));
    return {};
}

int clamp_size(std::size_t size) { return size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size); }

}  // namespace

std::string timed_out_error_text() { return system_error_text(WSAETIMEDOUT); }

Result<std::vector<Endpoint>> resolve_stream_endpoints(const std::string& host, std::uint16_t port) {
    ensure_winsock();
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    ADDRINFOW* found = nullptr;
    const std::wstring service = std::to_wstring(port);
    const int code = GetAddrInfoW(to_utf16(host).c_str(), service.c_str(), &hints, &found);
    if (code != 0) return fail(system_error_text(code));
    std::vector<Endpoint> endpoints;
    for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(entry->ai_addr);
        endpoints.push_back(Endpoint{entry->ai_family, std::vector<unsigned char>(bytes, bytes + entry->ai_addrlen)});
    }
    FreeAddrInfoW(found);
    return endpoints;
}

Result<TcpStream> TcpStream::connect(const Endpoint& endpoint, std::chrono::milliseconds timeout) {
    ensure_winsock();
    // Not inheritable: a child process must never keep our connection open.
    const SOCKET socket = WSASocketW(endpoint.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return fail(last_socket_error_text());
    TcpStream stream(static_cast<std::uintptr_t>(socket));
    // Non-blocking while connecting, so the wait can be bounded; blocking
    // again afterwards, where the stream's own time-outs hold.
    if (Status set = set_blocking(socket, false); !set) return set.failure();
    const auto* address = reinterpret_cast<const sockaddr*>(endpoint.address.data());
    if (::connect(socket, address, static_cast<int>(endpoint.address.size())) != 0) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return fail(last_socket_error_text());
        if (Status connected = finish_connect(socket, timeout); !connected) return connected.failure();
    }
    if (Status set = set_blocking(socket, true); !set) return set.failure();
    return stream;
}

Status TcpStream::set_receive_timeout(std::chrono::milliseconds timeout) {
    receive_timeout_ms_ = static_cast<std::uint32_t>(timeout.count());
    return set_timeout(handle_, SO_RCVTIMEO, timeout);
}

Status TcpStream::set_send_timeout(std::chrono::milliseconds timeout) {
    return set_timeout(handle_, SO_SNDTIMEO, timeout);
}

Result<std::size_t> TcpStream::send(const char* data, std::size_t size) {
    const int sent = ::send(socket_of(handle_), data, clamp_size(size), 0);
    if (sent == SOCKET_ERROR) return fail(last_socket_error_text());
    return static_cast<std::size_t>(sent);
}

Result<std::size_t> TcpStream::receive(char* buffer, std::size_t size) {
    // Not every Winsock honours SO_RCVTIMEO on a blocking receive (Wine does
    // not), so the time-out is also kept here by waiting for data first.
    if (receive_timeout_ms_ > 0) {
        WSAPOLLFD poll{};
        poll.fd = socket_of(handle_);
        poll.events = POLLRDNORM;
        const int ready = WSAPoll(&poll, 1, static_cast<INT>(receive_timeout_ms_));
        if (ready == SOCKET_ERROR) return fail(last_socket_error_text());
        if (ready == 0) return fail(timed_out_error_text());
    }
    const int received = ::recv(socket_of(handle_), buffer, clamp_size(size), 0);
    if (received == SOCKET_ERROR) {
        // A peer that shut the connection down has ended the data, like a close.
        if (WSAGetLastError() == WSAESHUTDOWN) return std::size_t{0};
        return fail(last_socket_error_text());
    }
    return static_cast<std::size_t>(received);
}

void TcpStream::shutdown_send() {
    if (is_open()) ::shutdown(socket_of(handle_), SD_SEND);
}

void TcpStream::close() {
    if (is_open()) {
        closesocket(socket_of(handle_));
        handle_ = invalid_handle;
    }
}

Result<TcpListener> TcpListener::bind_loopback(std::uint16_t port, int backlog) {
    ensure_winsock();
    const SOCKET socket = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) return fail(last_socket_error_text());
    TcpListener listener;
    listener.handle_ = static_cast<std::uintptr_t>(socket);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, backlog) != 0) {
        return fail(last_socket_error_text());
    }
    int length = sizeof address;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return fail(last_socket_error_text());
    }
    listener.port_ = ntohs(address.sin_port);
    return listener;
}

Result<TcpStream> TcpListener::accept() {
    const SOCKET socket = ::accept(socket_of(handle_), nullptr, nullptr);
    if (socket == INVALID_SOCKET) return fail(last_socket_error_text());
    return TcpStream(static_cast<std::uintptr_t>(socket));
}

void TcpListener::close() {
    if (handle_ != invalid_handle) {
        closesocket(socket_of(handle_));
        handle_ = invalid_handle;
    }
}

}  // namespace vantorel::platform
