#pragma once

// UDP over IPv4: the game's datagrams and the relays' pings. The relays the
// game meets through are IPv4 only (the game reads a dotted address), so this
// is too.
//
// Every wait is bounded by the time-out the caller gives.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vantorel::platform {

struct Ipv4Endpoint {
    std::uint32_t address = 0;  // host byte order: 127.0.0.1 is 0x7f000001
    std::uint16_t port = 0;
    friend bool operator==(const Ipv4Endpoint&, const Ipv4Endpoint&) = default;
};

// "a.b.c.d" with four decimal parts of 0..255 and nothing else, or nothing.
std::optional<std::uint32_t> parse_ipv4(std::string_view dotted);
std::string ipv4_text(std::uint32_t address);

// One datagram received or to send. Datagrams longer than the buffer arrive
// cut to it, with truncated set.
struct DatagramSlot {
    static constexpr std::size_t capacity = 2048;
    Ipv4Endpoint peer;
    std::size_t size = 0;
    bool truncated = false;
    std::array<char, capacity> bytes{};
};

class DatagramSocket {
public:
    DatagramSocket() = default;
    DatagramSocket(DatagramSocket&& other) noexcept;
    DatagramSocket& operator=(DatagramSocket&& other) noexcept;
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;
    ~DatagramSocket();

    // Address 0 binds every interface; port 0 picks a free port (port() tells which).
    static Result<DatagramSocket> bind(std::uint32_t address, std::uint16_t port);
    std::uint16_t port() const { return port_; }
    // Asks the system for buffers this large each way, so a burst waits in
    // them rather than being dropped; the system may give less (on Linux, at
    // most net.core.rmem_max and wmem_max). Gives the receive size it got.
    Result<std::size_t> set_buffer_sizes(std::size_t bytes);

    // Waits at most timeout for the first datagram, then takes as many more as
    // are already there, up to slots.size(). 0 received is a time-out.
    Result<std::size_t> receive(std::span<DatagramSlot> slots, std::chrono::milliseconds timeout);
    // Sends each slot's bytes to its peer; a datagram the system refuses is
    // skipped, so one bad peer does not hold up the others. Gives how many went.
    std::size_t send(std::span<const DatagramSlot> slots);
    Status send_to(const Ipv4Endpoint& peer, std::string_view bytes);

    // Releases the socket. Not while another thread waits in receive(): a
    // loop that must stop waits with a short time-out and checks its flag.
    void close();
    bool is_open() const { return handle_ != invalid_handle; }

private:
    static constexpr std::uintptr_t invalid_handle = ~std::uintptr_t{0};
    explicit DatagramSocket(std::uintptr_t handle, std::uint16_t port) : handle_(handle), port_(port) {}
    std::uintptr_t handle_ = invalid_handle;
    std::uint16_t port_ = 0;
};

}  // namespace vantorel::platform
