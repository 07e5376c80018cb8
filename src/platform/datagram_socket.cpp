#include "platform/datagram_socket.h"

#include <charconv>
#include <utility>

// What the datagram socket does alike on every system: IPv4 addresses as
// text, and the socket's ownership, handed on when moved and closed when it
// ends. The system's own calls are in posix/ and win32/datagram_socket.cpp.

namespace vantorel::platform {

DatagramSocket::DatagramSocket(DatagramSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, invalid_handle)), port_(other.port_) {}

DatagramSocket& DatagramSocket::operator=(DatagramSocket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, invalid_handle);
        port_ = other.port_;
    }
    return *this;
}

DatagramSocket::~DatagramSocket() { close(); }

std::optional<std::uint32_t> parse_ipv4(std::string_view dotted) {
    std::uint32_t address = 0;
    const char* at = dotted.data();
    const char* const end = dotted.data() + dotted.size();
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at == end || *at != '.') return std::nullopt;
            ++at;
        }
        // Decimal digits only: no sign, no leading zeros that other readers
        // take for octal.
        if (at == end || *at < '0' || *at > '9') return std::nullopt;
        if (*at == '0' && at + 1 != end && at[1] >= '0' && at[1] <= '9') return std::nullopt;
        unsigned value = 0;
        const auto [next, error] = std::from_chars(at, end, value);
        if (error != std::errc{} || value > 255 || next - at > 3) return std::nullopt;
        address = (address << 8) | value;
        at = next;
    }
    if (at != end) return std::nullopt;
    return address;
}

std::string ipv4_text(std::uint32_t address) {
    return std::to_string(address >> 24) + '.' + std::to_string((address >> 16) & 0xff) + '.' +
           std::to_string((address >> 8) & 0xff) + '.' + std::to_string(address & 0xff);
}

}  // namespace vantorel::platform
