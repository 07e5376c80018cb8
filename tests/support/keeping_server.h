#pragma once

// A scripted server that keeps each connection for further requests, as a
// version 2 lobby server does, and records every request it reads.

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/script_server.h"

namespace vantorel::test {

class KeepingServer {
public:
    // Answers the request_index-th request of the whole run (the first is 0)
    // on its connection; false closes the connection after what it wrote.
    using Respond =
        std::function<bool(platform::TcpStream& connection, const std::string& request, std::size_t request_index)>;

    explicit KeepingServer(Respond respond)
        : respond_(std::move(respond)), server_([this](platform::TcpStream& connection, const std::string& first) {
              // A client that neither sends nor closes cannot hold the server.
              (void)connection.set_receive_timeout(std::chrono::seconds(10));
              std::string request = first;
              while (!request.empty()) {
                  const std::size_t index = record(request);
                  if (!respond_(connection, request, index)) return;
                  request = ScriptServer::read_request(connection);
              }
          }) {}

    // A 200 answer that keeps the connection: its length, no close.
    static std::string kept_answer(const std::string& body, const std::string& extra_head_lines = "") {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n" + extra_head_lines + "\r\n" + body;
    }

    std::string address() const { return server_.address(); }
    // Connections accepted, each with at least one request.
    std::size_t connections() const { return server_.requests().size(); }
    std::vector<std::string> requests() const {
        const std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::size_t record(const std::string& request) {
        const std::lock_guard lock(mutex_);
        requests_.push_back(request);
        return requests_.size() - 1;
    }

    Respond respond_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    ScriptServer server_;  // last: its thread stops before the rest goes
};

}  // namespace vantorel::test
