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
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "protocol/request_bodies.h"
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
    // Every hostile request gets its own answer, not the rate limit's.
    LobbyProgram lobby({"--connections-per-address", "0", "--request-rate", "0"});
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

// One request in raw bytes: the status line and the body.
std::pair<std::string, std::string> exchange(std::uint16_t port, const std::string& method, const std::string& path,
                                             const std::string& headers, const std::string& body = "") {
    Socket socket(port);
    socket.send(method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const std::string answer = socket.receive_all();
    const std::size_t end = answer.find("\r\n\r\n");
    return {status_line(answer), end == std::string::npos ? answer : answer.substr(end + 4)};
}

std::string v2_headers(const std::string& authorization) {
    return "X-Lobby-Protocol: 2\r\nAuthorization: " + authorization + "\r\n";
}

// Acting as another player with a wrong key, or none, on every route that
// acts as a member; keys of every wrong shape; kicks by whoever may not.
TEST(LobbyUnderAttack, NoRequestActsAsAKeyedPlayerWithoutItsKey) {
    LobbyProgram lobby({});
    const std::string host = v2_headers("Bearer " + std::string(64, 'a'));
    const std::string guest = v2_headers("Bearer " + std::string(64, 'b'));
    const std::string thief = v2_headers("Bearer " + std::string(64, 'c'));
    const std::string create =
        R"({"name":"房间","game":"g","mod_name":"m","mod_version":"1","map_name":"m","host":"房主",)"
        R"("max_players":4,"region":"r","require_password":false})";
    const auto [created, room_body] = exchange(lobby.port(), "POST", "/api/rooms", host, create);
    ASSERT_EQ(created, "HTTP/1.1 200 OK") << room_body;
    const std::string id = room_body.substr(15, room_body.find('"', 15) - 15);
    const std::string room = "/api/rooms/" + id;
    ASSERT_EQ(exchange(lobby.port(), "POST", room + "/join", guest, R"({"player":"客人"})").first, "HTTP/1.1 200 OK");

    struct Case {
        const char* what;
        std::string method;
        std::string path;
        std::string headers;
        std::string body;
        std::string status;
        std::string error;
    };
    const std::string ready = R"({"player":"客人","ready":true,"team":0,"side":255,"color":1})";
    const std::string no_key = "X-Lobby-Protocol: 2\r\n";
    const Case cases[] = {
        {"a short key", "GET", "/api/rooms", v2_headers("Bearer abc"), "", "HTTP/1.1 401 Unauthorized", "身份密钥无效"},
        {"a key of 65 digits", "GET", "/api/rooms", v2_headers("Bearer " + std::string(65, 'a')), "",
         "HTTP/1.1 401 Unauthorized", "身份密钥无效"},
        {"a key not in hex", "POST", room + "/leave", v2_headers("Bearer " + std::string(64, 'g')),
         R"({"player":"客人"})", "HTTP/1.1 401 Unauthorized", "身份密钥无效"},
        {"a key without its scheme", "POST", room + "/leave", v2_headers(std::string(64, 'b')), R"({"player":"客人"})",
         "HTTP/1.1 401 Unauthorized", "身份密钥无效"},
        {"an empty key", "POST", room + "/leave", v2_headers(""), R"({"player":"客人"})", "HTTP/1.1 401 Unauthorized",
         "身份密钥无效"},
        {"a 7 KB key", "GET", "/api/rooms", v2_headers("Bearer " + std::string(7000, 'a')), "",
         "HTTP/1.1 401 Unauthorized", "身份密钥无效"},
        {"a 20 KB key", "GET", "/api/rooms", v2_headers("Bearer " + std::string(20000, 'a')), "",
         "HTTP/1.1 431 Request Header Fields Too Large", "请求头过大"},
        {"leave with a wrong key", "POST", room + "/leave", thief, R"({"player":"客人"})", "HTTP/1.1 403 Forbidden",
         "无权以该玩家的身份操作"},
        {"leave without a key", "POST", room + "/leave", no_key, R"({"player":"客人"})", "HTTP/1.1 403 Forbidden",
         "无权以该玩家的身份操作"},
        {"leave as version 1", "POST", room + "/leave", "", R"({"player":"客人"})", "HTTP/1.1 403 Forbidden",
         "无权以该玩家的身份操作"},
        {"ready with a wrong key", "POST", room + "/ready", thief, ready, "HTTP/1.1 403 Forbidden",
         "无权以该玩家的身份操作"},
        {"start with a wrong key", "POST", room + "/start", thief, R"({"player":"房主"})", "HTTP/1.1 403 Forbidden",
         "无权以该玩家的身份操作"},
        {"game-ended with a wrong key", "POST", room + "/game-ended", thief, R"({"player":"客人"})",
         "HTTP/1.1 403 Forbidden", "无权以该玩家的身份操作"},
        {"kick with a wrong key", "POST", room + "/kick", thief, R"({"player":"房主","target":"客人","ban":true})",
         "HTTP/1.1 403 Forbidden", "无权以该玩家的身份操作"},
        {"close with a wrong key", "DELETE", room, thief, "", "HTTP/1.1 403 Forbidden", "无权以该玩家的身份操作"},
        {"close as version 1", "DELETE", room, "", "", "HTTP/1.1 403 Forbidden", "无权以该玩家的身份操作"},
        {"join under the guest's name", "POST", room + "/join", thief, R"({"player":"客人"})", "HTTP/1.1 409 Conflict",
         "昵称已被其他玩家使用，请换一个昵称"},
        {"the guest kicks the host", "POST", room + "/kick", guest, R"({"player":"客人","target":"房主","ban":true})",
         "HTTP/1.1 403 Forbidden", "只有房主可以移出玩家"},
        {"a non-member kicks", "POST", room + "/kick", thief, R"({"player":"路人","target":"客人","ban":true})",
         "HTTP/1.1 404 Not Found", "玩家不在房间中"},
    };
    for (const Case& c : cases) {
        const auto [status, body] = exchange(lobby.port(), c.method, c.path, c.headers, c.body);
        EXPECT_EQ(status, c.status) << c.what << ": " << body;
        EXPECT_EQ(body, R"({"error":")" + c.error + R"("})") << c.what;
    }
    const auto [listed, rooms] = exchange(lobby.port(), "GET", "/api/rooms", host);
    EXPECT_NE(rooms.find(R"({"name":"房主","team":0,"side":255,"color":0,"ready":true,"host":true,"verified":true,)"
                         R"("start":0,"spectator":false},{"name":"客人","team":0,"side":255,"color":1,"ready":false,)"
                         R"("host":false,"verified":true,"start":0,"spectator":false}])"),
              std::string::npos)
        << "nothing changed: " << rooms;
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
    // Thirty players' rooms, all from 127.0.0.1.
    LobbyProgram lobby({"--connections-per-address", "0", "--rooms-per-address", "100", "--memberships-per-address",
                        "0", "--request-rate", "0"});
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
    // A poll queued behind the slow clients would wait for their next byte
    // (two seconds apart) or their deadline; a second of slack leaves room
    // for a loaded machine or a sanitizer and still tells the two apart.
    EXPECT_LE(slowest_loaded, slowest_unloaded + 1s)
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

// A POST with an X-Forwarded-For of the test's choice: the whole answer.
std::string post_from(const LobbyProgram& lobby, const std::string& forwarded_for, const std::string& path,
                      const std::string& body) {
    Socket socket(lobby.port());
    socket.send("POST " + path + " HTTP/1.1\r\nX-Forwarded-For: " + forwarded_for +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return socket.receive_all();
}

std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

std::string create_body(const std::string& host) { return protocol::encode_create_room_body(room_request(host)).value(); }

std::string player_body(const std::string& player) { return R"({"player":")" + player + R"("})"; }

// The id of the room in an answer.
std::string room_id_of(const std::string& answer) {
    const std::size_t at = answer.find(R"("id":")");
    if (at == std::string::npos) return "<no room: " + answer + ">";
    return answer.substr(at + 6, answer.find('"', at + 6) - at - 6);
}

// Rooms created through the proxy count against the address it names.
TEST(LobbyUnderAttack, RoomCapFollowsTheAddressTheTrustedProxyNames) {
    const auto create_from = [](const LobbyProgram& lobby, const std::string& forwarded_for) {
        return status_line(post_from(lobby, forwarded_for, "/api/rooms", create_body("h")));
    };
    LobbyProgram proxied({"--trusted-proxy", "127.0.0.1", "--rooms-per-address", "1"});
    EXPECT_EQ(create_from(proxied, "203.0.113.5"), "HTTP/1.1 200 OK");
    EXPECT_EQ(create_from(proxied, "198.51.100.1, 203.0.113.5"), "HTTP/1.1 409 Conflict");
    EXPECT_EQ(create_from(proxied, "203.0.113.5, 203.0.113.6"), "HTTP/1.1 200 OK");

    LobbyProgram direct({"--rooms-per-address", "1"});
    EXPECT_EQ(create_from(direct, "203.0.113.5"), "HTTP/1.1 200 OK");
    EXPECT_EQ(create_from(direct, "203.0.113.6"), "HTTP/1.1 409 Conflict") << "no proxy trusted: the peer counts";
}

// One address cannot fill the lobby's rooms with joins: an IPv6 client
// counts by its /64, an IPv4-mapped one as the IPv4 address.
TEST(LobbyUnderAttack, OneAddressHoldsAtMostItsShareOfMemberships) {
    struct Case {
        const char* what;
        // The joins' addresses, used in turn.
        std::vector<std::string> addresses;
    };
    const Case cases[] = {
        {"IPv4, plain and mapped", {"198.51.100.7", "::ffff:198.51.100.7"}},
        {"one /64", {"2001:db8:5:6::1", "2001:db8:5:6:a::2", "2001:db8:5:6:ffff:1:2:3"}},
    };
    for (const Case& c : cases) {
        LobbyProgram lobby({"--trusted-proxy", "127.0.0.1", "--request-burst", "20"});
        std::vector<std::string> ids;
        for (int i = 0; i < 9; ++i) {
            const std::string host = "203.0.113." + std::to_string(i + 1);
            ids.push_back(room_id_of(post_from(lobby, host, "/api/rooms", create_body("h" + std::to_string(i)))));
        }
        const auto join = [&](std::size_t room, std::size_t n) {
            return post_from(lobby, c.addresses[n % c.addresses.size()], "/api/rooms/" + ids[room] + "/join",
                             player_body("p" + std::to_string(n)));
        };
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(status_line(join(i, i)), "HTTP/1.1 200 OK") << c.what << i;
        const std::string ninth = join(8, 8);
        EXPECT_EQ(status_line(ninth), "HTTP/1.1 409 Conflict") << c.what;
        EXPECT_EQ(body_of(ninth), R"({"error":"同一地址最多同时加入 8 个房间"})") << c.what;
        EXPECT_EQ(status_line(post_from(lobby, "2001:db8:5:7::1", "/api/rooms/" + ids[8] + "/join", player_body("o"))),
                  "HTTP/1.1 200 OK")
            << c.what << ": the next /64 is another address";
        // Leaving gives the place back.
        EXPECT_EQ(status_line(post_from(lobby, c.addresses[0], "/api/rooms/" + ids[0] + "/leave", player_body("p0"))),
                  "HTTP/1.1 200 OK")
            << c.what;
        EXPECT_EQ(status_line(join(8, 8)), "HTTP/1.1 200 OK") << c.what;
    }
}

// An address that sends requests that change rooms without pause is slowed
// to its rate; other addresses and its own polls are served meanwhile.
TEST(LobbyUnderAttack, RequestsThatChangeRoomsAreRateLimitedPerAddress) {
    struct Case {
        const char* what;
        std::function<std::string(int)> address;
    };
    const Case cases[] = {
        {"IPv4", [](int) { return std::string("198.51.100.7"); }},
        {"one /64", [](int n) { return "2001:db8:5:6::" + std::to_string(n + 1); }},
    };
    for (const Case& c : cases) {
        LobbyProgram lobby({"--trusted-proxy", "127.0.0.1"});
        // The burst is 10 and the rate 2 a second: 40 requests in a row
        // meet the limit unless they take 15 s.
        std::string refused;
        for (int n = 0; n < 40 && refused.empty(); ++n) {
            const std::string answer = post_from(lobby, c.address(n), "/api/rooms/none-1/join", player_body("p"));
            if (status_line(answer) == "HTTP/1.1 429 Too Many Requests") refused = answer;
        }
        ASSERT_FALSE(refused.empty()) << c.what;
        EXPECT_EQ(body_of(refused), R"({"error":"请求过于频繁，请稍后再试"})") << c.what;
        EXPECT_EQ(status_line(post_from(lobby, "203.0.113.9", "/api/rooms", create_body("h"))), "HTTP/1.1 200 OK")
            << c.what << ": another address";
        Socket poll(lobby.port());
        poll.send("GET /api/rooms HTTP/1.1\r\nX-Forwarded-For: " + c.address(0) + "\r\n\r\n");
        EXPECT_EQ(status_line(poll.receive_all()), "HTTP/1.1 200 OK") << c.what << ": polls are not limited";
    }
}

// The bytes queued in the kernel for the connection from local_port to
// remote_port on loopback (IPv4), from /proc/net/tcp; none if not found.
std::optional<std::size_t> send_queue(std::uint16_t local_port, std::uint16_t remote_port) {
    char local[32];
    char remote[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", unsigned{local_port});
    std::snprintf(remote, sizeof remote, "0100007F:%04X", unsigned{remote_port});
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, from, to, state, queues;
        fields >> slot >> from >> to >> state >> queues;
        if (from == local && to == remote) return std::stoull(queues.substr(0, queues.find(':')), nullptr, 16);
    }
    return std::nullopt;
}

// A client that asks for the room list and never reads it makes the
// system hold a small send buffer for it, not the whole list.
TEST(LobbyUnderAttack, AReaderThatNeverReadsHoldsOnlyASmallSendBuffer) {
    LobbyProgram lobby({"--rooms-per-address", "100", "--request-rate", "0", "--memberships-per-address", "0"});
    // 100 rooms with every text at its longest: a list of about 190 KB.
    std::string longest;
    for (int i = 0; i < 48; ++i) longest += "\U0001F3AE";
    for (int i = 0; i < 100; ++i) {
        const protocol::CreateRoomRequest room{longest, longest, longest, longest, longest, longest, 8, longest, false};
        room_of(api::run_request(request::CreateRoom{lobby.address(), room}));
    }
    const Result<std::string> list = api::fetch_body(lobby.address(), "GET", "/api/rooms", "");
    ASSERT_TRUE(list) << list.error();
    ASSERT_GT(list->size(), 150'000u);

    const int reader = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;  // so that the list does not vanish into the reader's own buffer
    setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(lobby.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(reader, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    sockaddr_in bound{};
    socklen_t bound_size = sizeof bound;
    getsockname(reader, reinterpret_cast<sockaddr*>(&bound), &bound_size);
    const std::string ask = "GET /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(reader, ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));

    // Until the server's queue has stopped growing (at most 5 s).
    std::size_t queued = 0;
    int unchanged = 0;
    for (const auto until = Clock::now() + 5s; Clock::now() < until && unchanged < 10;) {
        std::this_thread::sleep_for(50ms);
        const std::size_t now = send_queue(lobby.port(), ntohs(bound.sin_port)).value_or(0);
        unchanged = now == queued && now != 0 ? unchanged + 1 : 0;
        queued = now;
    }
    ::close(reader);
    EXPECT_GT(queued, 0u) << "the server wrote and waits for the reader";
    EXPECT_LE(queued, 64u * 1024) << "of a list of " << list->size() << " bytes";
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
