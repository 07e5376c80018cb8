#include "support/stalled_listener.h"

#include <stdexcept>

namespace vantorel::test {

StalledListener::StalledListener() {
    auto listener = platform::TcpListener::bind_loopback(0, 0);
    if (!listener) throw std::runtime_error("cannot listen: " + listener.error());
    listener_ = std::move(*listener);
    // How many connections a backlog of 0 still queues is the system's
    // choice (Linux: one); the first attempt that gets no answer shows the
    // queue is full.
    constexpr int most_held = 8;
    for (int attempt = 0; attempt <= most_held; ++attempt) {
        auto stream = platform::TcpStream::connect(endpoint(), std::chrono::milliseconds(200));
        if (!stream) {
            if (stream.error() == platform::timed_out_error_text()) return;
            throw std::runtime_error("a connection attempt to a full queue failed at once: " + stream.error());
        }
        held_.push_back(std::move(*stream));
    }
    throw std::runtime_error("the queue never filled: every connection attempt was taken");
}

platform::Endpoint StalledListener::endpoint() const {
    auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", port());
    if (!endpoints || endpoints->empty()) throw std::runtime_error("cannot resolve 127.0.0.1");
    return endpoints->front();
}

}  // namespace vantorel::test
