#include "platform/datagram_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: SIO_UDP_CONNRESET.
#include <mswsock.h>

#include <algorithm>
#include <utility>

#include "platform/system_error.h"
#include "platform/win32/winsock_start.h"

namespace vantorel::platform {
namespace {

SOCKET socket_of(std::uintptr_t handle) { return static_cast<SOCKET>(handle); }

std::string last_socket_error_text() { return system_error_text(WSAGetLastError()); }

sockaddr_in socket_address(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

// Waits at most timeout for the socket to have a datagram.
Result<bool> readable(SOCKET socket, std::chrono::milliseconds timeout) {
    WSAPOLLFD entry{socket, POLLRDNORM, 0};
    const int ready = WSAPoll(&entry, 1, static_cast<INT>(std::max<std::int64_t>(0, timeout.count())));
    if (ready == SOCKET_ERROR) return fail(last_socket_error_text());
    return ready > 0;
}

}  // namespace

Result<DatagramSocket> DatagramSocket::bind(std::uint32_t address, std::uint16_t port) {
    ensure_winsock();
    const SOCKET handle = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle == INVALID_SOCKET) return fail(last_socket_error_text());
    DatagramSocket socket(static_cast<std::uintptr_t>(handle), 0);
    // An ICMP "port unreachable" for an earlier send would otherwise fail the
    // next receive with WSAECONNRESET.
    BOOL report = FALSE;
    DWORD returned = 0;
    WSAIoctl(handle, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned, nullptr, nullptr);
    const sockaddr_in wanted = socket_address({address, port});
    if (::bind(handle, reinterpret_cast<const sockaddr*>(&wanted), sizeof wanted) != 0) {
        return fail(last_socket_error_text());
    }
    sockaddr_in bound{};
    int length = sizeof bound;
    if (::getsockname(handle, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        return fail(last_socket_error_text());
    }
    socket.port_ = ntohs(bound.sin_port);
    return socket;
}

Result<std::size_t> DatagramSocket::set_buffer_sizes(std::size_t bytes) {
    const int size = static_cast<int>(std::min<std::size_t>(bytes, 1u << 30));
    const char* value = reinterpret_cast<const char*>(&size);
    if (::setsockopt(socket_of(handle_), SOL_SOCKET, SO_RCVBUF, value, sizeof size) != 0 ||
        ::setsockopt(socket_of(handle_), SOL_SOCKET, SO_SNDBUF, value, sizeof size) != 0) {
        return fail(last_socket_error_text());
    }
    int given = 0;
    int length = sizeof given;
    if (::getsockopt(socket_of(handle_), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&given), &length) != 0) {
        return fail(last_socket_error_text());
    }
    return static_cast<std::size_t>(given);
}

Result<std::size_t> DatagramSocket::receive(std::span<DatagramSlot> slots, std::chrono::milliseconds timeout) {
    std::size_t received = 0;
    while (received < slots.size()) {
        const Result<bool> ready = readable(socket_of(handle_), received == 0 ? timeout : std::chrono::milliseconds(0));
        if (!ready) return ready.failure();
        if (!*ready) break;
        DatagramSlot& slot = slots[received];
        sockaddr_in peer{};
        int length = sizeof peer;
        const int size = ::recvfrom(socket_of(handle_), slot.bytes.data(), static_cast<int>(slot.bytes.size()), 0,
                                    reinterpret_cast<sockaddr*>(&peer), &length);
        if (size == SOCKET_ERROR) {
            const int code = WSAGetLastError();
            if (code == WSAEMSGSIZE) {
                slot.size = slot.bytes.size();
                slot.truncated = true;
            } else if (code == WSAECONNRESET || code == WSAEWOULDBLOCK) {
                continue;
            } else {
                return fail(system_error_text(code));
            }
        } else {
            slot.size = static_cast<std::size_t>(size);
            slot.truncated = false;
        }
        slot.peer = {ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port)};
        ++received;
    }
    return received;
}

std::size_t DatagramSocket::send(std::span<const DatagramSlot> slots) {
    std::size_t sent = 0;
    for (const DatagramSlot& slot : slots) {
        if (send_to(slot.peer, {slot.bytes.data(), std::min(slot.size, slot.bytes.size())})) ++sent;
    }
    return sent;
}

Status DatagramSocket::send_to(const Ipv4Endpoint& peer, std::string_view bytes) {
    const sockaddr_in address = socket_address(peer);
    const int sent = ::sendto(socket_of(handle_), bytes.data(), static_cast<int>(bytes.size()), 0,
                              reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == SOCKET_ERROR) return fail(last_socket_error_text());
    return {};
}

void DatagramSocket::close() {
    if (handle_ == invalid_handle) return;
    ::closesocket(socket_of(handle_));
    handle_ = invalid_handle;
}

}  // namespace vantorel::platform
