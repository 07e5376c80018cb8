#include "support/script_server.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace vantorel::test {
namespace {

std::size_t content_length(const std::string& head) {
    const std::string name = "\r\nContent-Length: ";
    const std::size_t at = head.find(name);
    if (at == std::string::npos) return 0;
    return static_cast<std::size_t>(std::strtoull(head.c_str() + at + name.size(), nullptr, 10));
}

}  // namespace

std::string ScriptServer::read_request(platform::TcpStream& connection) {
    std::string request;
    char buffer[4096];
    for (;;) {
        const std::size_t head_end = request.find("\r\n\r\n");
        if (head_end != std::string::npos && request.size() >= head_end + 4 + content_length(request)) break;
        const auto received = connection.receive(buffer, sizeof buffer);
        if (!received || *received == 0) break;
        request.append(buffer, *received);
    }
    return request;
}

ScriptServer::ScriptServer(Script script) : script_(std::move(script)) {
    auto listener = platform::TcpListener::bind_loopback(0);
    if (!listener) throw std::runtime_error("cannot listen: " + listener.error());
    listener_ = std::move(*listener);
    port_ = listener_.port();
    thread_ = std::thread([this] { serve(); });
}

ScriptServer::~ScriptServer() {
    stopping_ = true;
    // Wake the accept call with a connection of our own.
    if (auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", port_); endpoints && !endpoints->empty()) {
        auto wake = platform::TcpStream::connect(endpoints->front(), std::chrono::seconds(10));
    }
    thread_.join();
}

void ScriptServer::serve() {
    while (!stopping_) {
        auto connection = listener_.accept();
        if (!connection || stopping_) break;
        const std::string request = read_request(*connection);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        script_(*connection, request);
    }
}

std::vector<std::string> ScriptServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptServer::write_all(platform::TcpStream& connection, const std::string& bytes) {
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const auto sent = connection.send(bytes.data() + offset, bytes.size() - offset);
        if (!sent || *sent == 0) return;
        offset += *sent;
    }
}

ScriptServer::Script ScriptServer::answer(std::string bytes) {
    return [bytes = std::move(bytes)](platform::TcpStream& connection, const std::string&) {
        write_all(connection, bytes);
    };
}

std::string ScriptServer::http_answer(const std::string& status_line, const std::string& body,
                                      const std::string& extra_head_lines) {
    return status_line + "\r\nContent-Type: application/json\r\n" + extra_head_lines + "\r\n" + body;
}

}  // namespace vantorel::test
