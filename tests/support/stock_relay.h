#pragma once

// A stand-in for a stock CnCNet V2 relay's control plane on loopback: it
// answers GET /request?clients=N with N distinct random ids, as signed 16-bit
// decimals, and keeps every request. Its data plane is not there: the tests
// that use it look at the ids a lobby hands out, not at datagrams.

#include <mutex>
#include <random>
#include <set>
#include <string>

#include "support/script_server.h"

namespace vantorel::test {

class StockRelay {
public:
    // answering false: every request gets 500, as a relay that is failing.
    explicit StockRelay(bool answering = true)
        : server_([this, answering](platform::TcpStream& connection, const std::string& request) {
              ScriptServer::write_all(connection, answer(request, answering));
          }) {}

    std::uint16_t port() const { return server_.port(); }
    std::vector<std::string> requests() const { return server_.requests(); }

private:
    std::string answer(const std::string& request, bool answering) {
        const std::string prefix = "GET /request?clients=";
        if (!answering) return ScriptServer::http_answer("HTTP/1.1 500 Internal Server Error", "");
        if (!request.starts_with(prefix)) return ScriptServer::http_answer("HTTP/1.1 404 Not Found", "");
        const int clients = std::stoi(request.substr(prefix.size()));
        std::lock_guard lock(mutex_);
        std::set<int> ids;
        std::string body = "[";
        while (static_cast<int>(ids.size()) < clients) {
            const int id = std::uniform_int_distribution<int>(-32768, 32767)(random_);
            if (id == 0 || !ids.insert(id).second) continue;
            body += (body.size() > 1 ? "," : "") + std::to_string(id);
        }
        return ScriptServer::http_answer("HTTP/1.1 200 OK", body + "]");
    }

    std::mutex mutex_;
    std::mt19937 random_{std::random_device{}()};
    ScriptServer server_;
};

}  // namespace vantorel::test
