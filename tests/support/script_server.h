#pragma once

// A lobby server stand-in on loopback that answers every connection with a
// script of the test's choosing, and keeps every request it received.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace vantorel::test {

class ScriptServer {
public:
    // Runs on the server thread once the whole request (head and the
    // Content-Length bytes of body) has arrived. The connection closes when
    // the script returns.
    using Script = std::function<void(platform::TcpStream& connection, const std::string& request)>;

    explicit ScriptServer(Script script);
    ~ScriptServer();

    // A script that writes these bytes and closes.
    static Script answer(std::string bytes);
    // A complete answer with a status line, the given head lines and a body.
    static std::string http_answer(const std::string& status_line, const std::string& body,
                                   const std::string& extra_head_lines = "");

    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    std::uint16_t port() const { return port_; }
    std::vector<std::string> requests() const;

    // Sends all bytes or gives up quietly (the client may have gone).
    static void write_all(platform::TcpStream& connection, const std::string& bytes);
    // The next whole request on a connection (head and Content-Length bytes
    // of body), for scripts that keep the connection; empty when the client
    // closed it first.
    static std::string read_request(platform::TcpStream& connection);

private:
    void serve();

    Script script_;
    platform::TcpListener listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace vantorel::test
