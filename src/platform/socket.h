#pragma once

// Blocking TCP streams over the system's sockets. Error texts are the
// system's own description followed by its numeric code.
//
// Every wait is bounded: connecting by its own time-out, receiving and
// sending by the time-outs set on the stream.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"

namespace vantorel::platform {

// One address a stream socket can connect to, as the resolver gave it.
struct Endpoint {
    int family = 0;
    std::vector<unsigned char> address;  // the raw socket address
};

// Resolves a host name or a numeric IPv4/IPv6 address (without brackets) for
// stream sockets, in the order the system resolver returns them. An empty
// list is a success: the caller decides what no address means.
Result<std::vector<Endpoint>> resolve_stream_endpoints(const std::string& host, std::uint16_t port);

// The system's text for a connect that ran out of time.
std::string timed_out_error_text();

class TcpStream {
public:
    TcpStream() = default;
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Connects, giving up with timed_out_error_text() once the time-out has
    // passed without an answer (a peer whose packets are dropped).
    static Result<TcpStream> connect(const Endpoint& endpoint, std::chrono::milliseconds timeout);

    Status set_receive_timeout(std::chrono::milliseconds timeout);
    Status set_send_timeout(std::chrono::milliseconds timeout);

    // Writes some of the bytes; gives how many were written.
    Result<std::size_t> send(const char* data, std::size_t size);
    // Reads up to size bytes; 0 means the peer has closed its side.
    Result<std::size_t> receive(char* buffer, std::size_t size);
    // Ends the sending direction so the peer reads end of data.
    void shutdown_send();
    void close();
    bool is_open() const { return handle_ != invalid_handle; }

private:
    friend class TcpListener;
    static constexpr std::uintptr_t invalid_handle = ~std::uintptr_t{0};
    explicit TcpStream(std::uintptr_t handle) : handle_(handle) {}
    std::uintptr_t handle_ = invalid_handle;
    std::uint32_t receive_timeout_ms_ = 0;  // 0: none; Win32 polls with it
};

// A listening socket on the IPv4 loopback address, for local servers.
class TcpListener {
public:
    TcpListener() = default;
    TcpListener(TcpListener&& other) noexcept;
    TcpListener& operator=(TcpListener&& other) noexcept;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener();

    // Port 0 picks a free port; port() tells which. backlog is the length of
    // the queue of connections not yet accepted, as the system reads it.
    static Result<TcpListener> bind_loopback(std::uint16_t port, int backlog = 64);
    std::uint16_t port() const { return port_; }
    Result<TcpStream> accept();
    // Wakes a thread blocked in accept() (it then fails) and releases the socket.
    void close();

private:
    static constexpr std::uintptr_t invalid_handle = ~std::uintptr_t{0};
    std::uintptr_t handle_ = invalid_handle;
    std::uint16_t port_ = 0;
};

}  // namespace vantorel::platform
