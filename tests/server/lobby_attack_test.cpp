// The real vantorel-lobby as an attacker meets it over loopback: hostile
// requests, slow connections while a player polls, and a stop while slow
// clients hang on. Every loop here is bounded in count and time.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/request_bodies.h"
#include "platform/process.h"
#include "server/lobby_test_support.h"

namespace vantorel::server {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// vantorel-lobby on a free loopback port, its output drained.
class LobbyProgram {
public:
    explicit LobbyProgram(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--port", "0", "--quiet"});
        auto child = platform::spawn_process(
            {VANTOREL_LOBBY_PROGRAM, arguments, "", platform::OutputMode::pipe, platform::OutputMode::inherit, false});
        if (!child) throw std::runtime_error(child.error());
        child_ = std::move(*child);
        std::string line;
        char c = 0;
        for (;;) {
            const Result<std::size_t> count = child_.stdout_pipe().read(&c, 1);
            if (!count || *count != 1 || c == '\n') break;
            line += c;
        }
        const std::size_t at = line.find(" port ");
        if (at == std::string::npos) throw std::runtime_error("the server said: " + line);
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(at + 6)));
        drain_ = std::thread([this] {
            char buffer[4096];
            for (;;) {
                const Result<std::size_t> count = child_.stdout_pipe().read(buffer, sizeof buffer);
                if (!count || *count == 0) break;
            }
        });
    }
    ~LobbyProgram() {
        if (!exited_) {
            child_.kill();
            (void)child_.wait();
        }
        drain_.join();
    }

    std::uint16_t port() const { return port_; }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    pid_t pid() const { return static_cast<pid_t>(child_.id()); }

    // A line of /proc/PID/status, in bytes: VmRSS now, VmHWM at its peak.
    std::size_t memory(const std::string& field) const {
        std::ifstream status("/proc/" + std::to_string(pid()) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(field + ":")) return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
        return 0;
    }

    // Sends the signal and waits at most `limit` for the exit: its code, or
    // none when it had to be killed.
    std::optional<int> stop_with(int signal_number, std::chrono::milliseconds limit) {
        ::kill(pid(), signal_number);
        auto exited = std::async(std::launch::async, [this] {
            const Result<int> code = child_.wait();
            return code ? *code : -1;
        });
        exited_ = true;
        if (exited.wait_for(limit) == std::future_status::ready) return exited.get();
        child_.kill();
        (void)exited.get();
        return std::nullopt;
    }

private:
    platform::ChildProcess child_;
    std::thread drain_;
    std::uint16_t port_ = 0;
    bool exited_ = false;
};

// A plain loopback socket, closed when it goes.
class Socket {
public:
    explicit Socket(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
        timeval limit{20, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }

    // False once the server has closed or reset the connection.
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }
    // Everything until the server closes (or resets, or 20 s pass).
    std::string receive_all() {
        std::string answer;
        char buffer[4096];
        for (;;) {
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0) return answer;
            answer.append(buffer, static_cast<std::size_t>(count));
        }
    }
    // Still open: nothing to read yet, and no end of data.
    bool still_open() {
        char byte = 0;
        const ssize_t count = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }

private:
    int fd_ = -1;
};

std::string status_line(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string repeated(std::string_view piece, std::size_t times) {
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

struct Hostile {
    const char* what;
    std::string head;
    // Sent after the head, as long as the server reads.
    std::string flood;
    // The status line expected; a connection closed before the whole
    // request could be sent is also accepted: the server stopped reading.
    const char* status;
};

std::vector<Hostile> hostile_requests() {
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string megabyte(1024 * 1024, 'a');
    const std::string chunk = "100000\r\n" + megabyte + "\r\n";
    return {
        {"header line without end, 1 MB", "GET /api/rooms HTTP/1.1\r\n" + host + "X-Long: ", megabyte,
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"PUT without length", "PUT /api/rooms HTTP/1.1\r\n" + host + "\r\n", megabyte,
         "HTTP/1.1 405 Method Not Allowed"},
        {"PATCH without length", "PATCH /api/rooms/x HTTP/1.1\r\n" + host + "\r\n", megabyte,
         "HTTP/1.1 405 Method Not Allowed"},
        {"unknown method without length", "BREW /api/rooms HTTP/1.1\r\n" + host + "\r\n", megabyte,
         "HTTP/1.1 405 Method Not Allowed"},
        {"body over the cap", "POST /api/rooms HTTP/1.1\r\n" + host + "Content-Length: 20000\r\n\r\n",
         std::string(20000, '{'), "HTTP/1.1 413 Content Too Large"},
        {"body far over the cap", "POST /api/rooms HTTP/1.1\r\n" + host + "Content-Length: 1073741824\r\n\r\n",
         megabyte, "HTTP/1.1 413 Content Too Large"},
        {"chunked body", "POST /api/rooms HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
         repeated(chunk, 4), "HTTP/1.1 411 Length Required"},
        {"10,000 header lines", "GET /api/rooms HTTP/1.1\r\n" + host + repeated("X-Line: 1\r\n", 10000) + "\r\n", "",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"invalid UTF-8 in the method", "G\xff\xfeT /api/rooms HTTP/1.1\r\n" + host + "\r\n", "",
         "HTTP/1.1 405 Method Not Allowed"},
        {"invalid UTF-8 in the path",
         "POST /api/rooms/\xff\xfe/join HTTP/1.1\r\n" + host + "Content-Length: 14\r\n\r\n{\"player\":\"b\"}", "",
         "HTTP/1.1 404 Not Found"},
        {"invalid UTF-8 in a header name", "GET /api/rooms HTTP/1.1\r\n" + host + "X-\xff\xfe: 1\r\n\r\n", "",
         "HTTP/1.1 200 OK"},
        {"invalid UTF-8 in a header value",
         "GET /api/rooms HTTP/1.1\r\n" + host + "X-Forwarded-For: \xff\xfe\r\nX-Client-Version: \xc0\xaf\r\n\r\n", "",
         "HTTP/1.1 200 OK"},
        {"invalid UTF-8 in the body",
         "POST /api/rooms HTTP/1.1\r\n" + host + "Content-Length: 16\r\n\r\n{\"player\":\"\xff\xfe\xfd\"}", "",
         "HTTP/1.1 400 Bad Request"},
        {"invalid UTF-8 in a player name",
         "POST /api/rooms/x/join HTTP/1.1\r\n" + host + "Content-Length: 15\r\n\r\n{\"player\":\"\xff\xfe\"}", "",
         "HTTP/1.1 400 Bad Request"},
    };
}

TEST(LobbyUnderAttack, HostileRequestsAreRefusedOrCutOffInBoundedMemory) {
    LobbyProgram lobby({"--connections-per-address", "0"});
    const std::size_t start = lobby.memory("VmRSS");
    ASSERT_GT(start, 0u);
    const std::vector<Hostile> cases = hostile_requests();
    // Each request ten times at once, so that memory held per connection shows.
    constexpr int copies = 10;
    for (const Hostile& c : cases) {
        std::vector<std::future<std::string>> answers;
        for (int i = 0; i < copies; ++i) {
            answers.push_back(std::async(std::launch::async, [&] {
                Socket socket(lobby.port());
                if (!socket.connected()) return std::string("<no connection>");
                const bool sent = socket.send(c.head) && socket.send(c.flood);
                const std::string answer = socket.receive_all();
                return answer.empty() && !sent ? std::string("<closed>") : answer;
            }));
        }
        for (auto& pending : answers) {
            const std::string answer = pending.get();
            if (answer == "<closed>") continue;
            EXPECT_EQ(status_line(answer), c.status) << c.what << ": " << answer.substr(0, 300);
        }
    }
    const std::size_t peak = lobby.memory("VmHWM");
    EXPECT_LT(peak, start + 64u * 1024 * 1024) << "start " << start << ", peak " << peak;
    // And the lobby still serves.
    EXPECT_TRUE(std::holds_alternative<result::RoomsLoaded>(api::run_request(request::ListRooms{lobby.address()})));
}

// The time of one room-list poll by the client's own request code.
std::chrono::microseconds timed_poll(const std::string& address, bool& answered) {
    const auto begun = Clock::now();
    answered = std::holds_alternative<result::RoomsLoaded>(api::run_request(request::ListRooms{address}));
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - begun);
}

// Opens count connections that each send a request head one byte at a time.
std::vector<Socket> slow_clients(std::uint16_t port, int count) {
    std::vector<Socket> sockets;
    for (int i = 0; i < count; ++i) {
        sockets.emplace_back(port);
        sockets.back().send("GET /api/rooms HTTP/1.1\r\nX-Slow: ");
    }
    return sockets;
}

TEST(LobbyUnderAttack, SlowConnectionsDoNotDelayAPlayersPolls) {
    LobbyProgram lobby({"--connections-per-address", "0", "--rooms-per-address", "100"});
    // Every client in the lobby polls with the list of a busy evening.
    for (int i = 0; i < 30; ++i)
        room_of(api::run_request(request::CreateRoom{lobby.address(), room_request("p" + std::to_string(i))}));

    constexpr int polls = 20;
    std::vector<std::chrono::microseconds> unloaded;
    for (int i = 0; i < polls; ++i) {
        bool answered = false;
        unloaded.push_back(timed_poll(lobby.address(), answered));
        ASSERT_TRUE(answered);
    }

    std::vector<Socket> slow = slow_clients(lobby.port(), 500);
    // A byte from every slow client every two seconds while the player polls
    // every 300 ms, for six seconds.
    std::atomic<bool> polling{true};
    std::thread trickle([&] {
        while (polling) {
            for (Socket& socket : slow) socket.send("s");
            for (int i = 0; i < 20 && polling; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    std::vector<std::chrono::microseconds> loaded;
    int unanswered = 0;
    for (const auto until = Clock::now() + 6s; Clock::now() < until;) {
        bool answered = false;
        loaded.push_back(timed_poll(lobby.address(), answered));
        unanswered += answered ? 0 : 1;
        std::this_thread::sleep_for(300ms);
    }
    polling = false;
    trickle.join();
    const auto still_open = std::count_if(slow.begin(), slow.end(), [](Socket& s) { return s.still_open(); });

    EXPECT_EQ(unanswered, 0);
    EXPECT_EQ(still_open, 500) << "the slow clients were held, not turned away";
    const auto slowest_unloaded = *std::max_element(unloaded.begin(), unloaded.end());
    const auto slowest_loaded = *std::max_element(loaded.begin(), loaded.end());
    EXPECT_LE(slowest_loaded, slowest_unloaded + 100ms)
        << "unloaded " << slowest_unloaded.count() << " us, loaded " << slowest_loaded.count() << " us";
}

TEST(LobbyUnderAttack, SlowClientsAreCutAtTheConnectionDeadline) {
    LobbyProgram lobby({"--connections-per-address", "0"});
    std::vector<Socket> slow = slow_clients(lobby.port(), 20);
    // The default deadline is 10 s; a byte every second keeps them from idling.
    for (int second = 0; second < 12; ++second) {
        for (Socket& socket : slow) socket.send("s");
        std::this_thread::sleep_for(1s);
    }
    for (Socket& socket : slow) EXPECT_FALSE(socket.still_open());
}

TEST(LobbyUnderAttack, OneAddressGetsOnlyItsShareOfConnections) {
    LobbyProgram lobby({"--connections-per-address", "4"});
    std::vector<Socket> held = slow_clients(lobby.port(), 4);
    std::this_thread::sleep_for(200ms);
    Socket fifth(lobby.port());
    fifth.send("GET /api/rooms HTTP/1.1\r\n\r\n");
    EXPECT_EQ(fifth.receive_all(), "") << "closed on accept";
    held.pop_back();
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(std::holds_alternative<result::RoomsLoaded>(api::run_request(request::ListRooms{lobby.address()})));
}

// Rooms created through the proxy count against the address it names.
TEST(LobbyUnderAttack, RoomCapFollowsTheAddressTheTrustedProxyNames) {
    const auto create_from = [](const LobbyProgram& lobby, const std::string& forwarded_for) {
        const std::string body = api::encode_create_room_body(room_request("h")).value();
        Socket socket(lobby.port());
        socket.send("POST /api/rooms HTTP/1.1\r\nX-Forwarded-For: " + forwarded_for +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        return status_line(socket.receive_all());
    };
    LobbyProgram proxied({"--trusted-proxy", "127.0.0.1", "--rooms-per-address", "1"});
    EXPECT_EQ(create_from(proxied, "203.0.113.5"), "HTTP/1.1 200 OK");
    EXPECT_EQ(create_from(proxied, "198.51.100.1, 203.0.113.5"), "HTTP/1.1 409 Conflict");
    EXPECT_EQ(create_from(proxied, "203.0.113.5, 203.0.113.6"), "HTTP/1.1 200 OK");

    LobbyProgram direct({"--rooms-per-address", "1"});
    EXPECT_EQ(create_from(direct, "203.0.113.5"), "HTTP/1.1 200 OK");
    EXPECT_EQ(create_from(direct, "203.0.113.6"), "HTTP/1.1 409 Conflict") << "no proxy trusted: the peer counts";
}

TEST(LobbyUnderAttack, StopSignalsEndTheServerWithinTwoSecondsWhateverClientsDo) {
    for (const int signal_number : {SIGTERM, SIGINT}) {
        LobbyProgram lobby({"--connections-per-address", "0"});
        std::vector<Socket> slow = slow_clients(lobby.port(), 50);
        Socket half_body(lobby.port());
        half_body.send("POST /api/rooms HTTP/1.1\r\nContent-Length: 10000\r\n\r\n{\"name\":");
        const auto begun = Clock::now();
        const std::optional<int> code = lobby.stop_with(signal_number, 5s);
        const auto took = Clock::now() - begun;
        ASSERT_TRUE(code) << "still running after 5 s";
        EXPECT_EQ(*code, 0) << signal_number;
        EXPECT_LT(took, 2s) << signal_number;
    }
}

}  // namespace
}  // namespace vantorel::server
