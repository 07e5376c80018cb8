#include "platform/datagram_socket.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/system_error.h"

namespace vantorel::platform {
namespace {

int fd_of(std::uintptr_t handle) { return static_cast<int>(handle); }

sockaddr_in socket_address(const Ipv4Endpoint& endpoint) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(endpoint.address);
    address.sin_port = htons(endpoint.port);
    return address;
}

Ipv4Endpoint endpoint_of(const sockaddr_in& address) {
    return {ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// recvmmsg and sendmmsg take this many at most a call here.
constexpr std::size_t batch = 64;

}  // namespace

Result<DatagramSocket> DatagramSocket::bind(std::uint32_t address, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return fail(last_system_error_text());
    DatagramSocket socket(static_cast<std::uintptr_t>(fd), 0);
    const sockaddr_in wanted = socket_address({address, port});
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&wanted), sizeof wanted) != 0) {
        return fail(last_system_error_text());
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return fail(last_system_error_text());
    socket.port_ = ntohs(bound.sin_port);
    return socket;
}

Result<std::size_t> DatagramSocket::set_buffer_sizes(std::size_t bytes) {
    const int size = static_cast<int>(std::min<std::size_t>(bytes, 1u << 30));
    if (::setsockopt(fd_of(handle_), SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 ||
        ::setsockopt(fd_of(handle_), SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        return fail(last_system_error_text());
    }
    int given = 0;
    socklen_t length = sizeof given;
    if (::getsockopt(fd_of(handle_), SOL_SOCKET, SO_RCVBUF, &given, &length) != 0)
        return fail(last_system_error_text());
    // Linux reports twice what it counts against the limit: its bookkeeping.
    return static_cast<std::size_t>(given / 2);
}

Result<std::size_t> DatagramSocket::receive(std::span<DatagramSlot> slots, std::chrono::milliseconds timeout) {
    if (slots.empty()) return std::size_t{0};
    pollfd entry{fd_of(handle_), POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::max<std::int64_t>(0, timeout.count())));
    if (ready < 0) {
        if (errno == EINTR) return std::size_t{0};
        return fail(last_system_error_text());
    }
    if (ready == 0) return std::size_t{0};

    const std::size_t count = std::min(slots.size(), batch);
    std::array<mmsghdr, batch> messages{};
    std::array<iovec, batch> vectors{};
    std::array<sockaddr_in, batch> peers{};
    for (std::size_t i = 0; i < count; ++i) {
        vectors[i] = {slots[i].bytes.data(), slots[i].bytes.size()};
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_hdr.msg_name = &peers[i];
        messages[i].msg_hdr.msg_namelen = sizeof peers[i];
    }
    const int received =
        ::recvmmsg(fd_of(handle_), messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (received < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return std::size_t{0};
        // An earlier send's ICMP "port unreachable" surfaces here: not this
        // socket's failure.
        if (errno == ECONNREFUSED) return std::size_t{0};
        return fail(last_system_error_text());
    }
    for (int i = 0; i < received; ++i) {
        DatagramSlot& slot = slots[static_cast<std::size_t>(i)];
        slot.peer = endpoint_of(peers[static_cast<std::size_t>(i)]);
        slot.size = messages[static_cast<std::size_t>(i)].msg_len;
        slot.truncated = (messages[static_cast<std::size_t>(i)].msg_hdr.msg_flags & MSG_TRUNC) != 0;
    }
    return static_cast<std::size_t>(received);
}

std::size_t DatagramSocket::send(std::span<const DatagramSlot> slots) {
    std::size_t sent = 0;
    std::size_t next = 0;
    while (next < slots.size()) {
        const std::size_t count = std::min(slots.size() - next, batch);
        std::array<mmsghdr, batch> messages{};
        std::array<iovec, batch> vectors{};
        std::array<sockaddr_in, batch> peers{};
        for (std::size_t i = 0; i < count; ++i) {
            const DatagramSlot& slot = slots[next + i];
            peers[i] = socket_address(slot.peer);
            vectors[i] = {const_cast<char*>(slot.bytes.data()), std::min(slot.size, slot.bytes.size())};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
            messages[i].msg_hdr.msg_name = &peers[i];
            messages[i].msg_hdr.msg_namelen = sizeof peers[i];
        }
        const int went = ::sendmmsg(fd_of(handle_), messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
        if (went < 0) {
            if (errno == EINTR) continue;
            // The first of the batch was refused (or the buffer is full):
            // skip it and go on with the rest.
            ++next;
            continue;
        }
        sent += static_cast<std::size_t>(went);
        // sendmmsg stops at the first datagram it cannot send: skip that one.
        next += static_cast<std::size_t>(went) < count ? static_cast<std::size_t>(went) + 1 : count;
    }
    return sent;
}

Status DatagramSocket::send_to(const Ipv4Endpoint& peer, std::string_view bytes) {
    const sockaddr_in address = socket_address(peer);
    const ssize_t sent = ::sendto(fd_of(handle_), bytes.data(), bytes.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent < 0) return fail(last_system_error_text());
    return {};
}

void DatagramSocket::close() {
    if (handle_ == invalid_handle) return;
    ::close(fd_of(handle_));
    handle_ = invalid_handle;
}

}  // namespace vantorel::platform
