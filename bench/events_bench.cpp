// 10,000 held events requests on loopback: the lobby server as a child
// process, 1,250 version 2 rooms of 8 players with a key each, every player
// waiting for its room's next event on a connection of its own. Prints the
// server's memory and CPU while they wait, then changes every room once and
// prints the time from each change to each of its members' answers, and
// how many were refused or wrong apart from those that came.
//
// The server runs with the limits per address and per key off, as every
// player here comes from 127.0.0.1 with a key of its own; it is stopped on
// every way out, and dies with the bench (PR_SET_PDEATHSIG) if killed.
//
//   events_bench path/to/vantorel-lobby [port]

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int rooms = 1250;
constexpr int per_room = 8;
constexpr int players = rooms * per_room;
constexpr int changers = 16;

// The server, stopped by every way out of the bench.
pid_t server = -1;

void stop_server() {
    if (server <= 0) return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    server = -1;
}

[[noreturn]] void give_up(const std::string& why) {
    std::fprintf(stderr, "events_bench: %s\n", why.c_str());
    std::exit(1);
}

std::string key_of(int player) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016x", player + 1);
    return std::string(digits) + digits + digits + digits;
}

std::string request(const std::string& method, const std::string& path, int player, const std::string& body = "") {
    std::string bytes = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Lobby-Protocol: 2\r\n";
    bytes += "Authorization: Bearer " + key_of(player) + "\r\n";
    if (method == "POST") bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return bytes + "\r\n" + body;
}

int connect_to(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) give_up(std::string("socket: ") + std::strerror(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void send_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t count = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count <= 0) give_up(std::string("send: ") + std::strerror(errno));
        sent += static_cast<std::size_t>(count);
    }
}

// Takes one whole answer off the front of the buffer, if it is there.
bool take_answer(std::string& buffer, int& status, std::string& body) {
    const std::size_t end = buffer.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::size_t at = buffer.find("Content-Length: ");
    const std::size_t length = at == std::string::npos || at > end ? 0 : std::stoul(buffer.substr(at + 16));
    if (buffer.size() < end + 4 + length) return false;
    status = std::atoi(buffer.c_str() + 9);
    body = buffer.substr(end + 4, length);
    buffer.erase(0, end + 4 + length);
    return true;
}

// A blocking request on a kept-alive connection: its status, the body in
// `body`.
int exchange(int fd, std::string& buffer, const std::string& bytes, std::string& body) {
    send_all(fd, bytes);
    int status = 0;
    char chunk[16384];
    while (!take_answer(buffer, status, body)) {
        const ssize_t count = recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0) give_up("the server closed a connection");
        buffer.append(chunk, static_cast<std::size_t>(count));
    }
    return status;
}

// The same for the setup, which must not be refused.
std::string ask(int fd, std::string& buffer, const std::string& bytes) {
    std::string body;
    const int status = exchange(fd, buffer, bytes, body);
    if (status != 200) give_up("a setup request was refused: " + std::to_string(status) + " " + body);
    return body;
}

struct Usage {
    long rss_kib = 0;
    double cpu_seconds = 0;
};

Usage usage_of(pid_t pid) {
    Usage usage;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) usage.rss_kib = std::atol(line.c_str() + 6);
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::atol(field.c_str());
        if (index == 15) break;
    }
    usage.cpu_seconds = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return usage;
}

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: events_bench path/to/vantorel-lobby [port]\n");
        return 2;
    }
    const int port = argc > 2 ? std::atoi(argv[2]) : 19431;
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = descriptors.rlim_max;
    setrlimit(RLIMIT_NOFILE, &descriptors);
    if (descriptors.rlim_cur < players + 200) {
        std::fprintf(stderr, "events_bench: %ld descriptors allowed, %d needed\n", long(descriptors.rlim_cur),
                     players + 200);
        return 1;
    }

    const std::string port_text = std::to_string(port);
    std::atexit(stop_server);
    signal(SIGINT, [](int) { std::exit(130); });
    signal(SIGTERM, [](int) { std::exit(143); });
    signal(SIGPIPE, SIG_IGN);
    const pid_t parent = getpid();
    server = fork();
    if (server == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent) _exit(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        // Every player is on 127.0.0.1, with a key of its own: no limit per
        // address or per key may refuse them; 10,000 new keys come in seconds.
        execl(argv[1], argv[1], "--port", port_text.c_str(), "--quiet", "--max-rooms", "2000", "--rooms-per-address",
              "100000", "--memberships-per-address", "0", "--connections-per-address", "0", "--request-rate", "0",
              "--keyed-rooms-per-address", "100000", "--keyed-memberships-per-address", "0", "--id-request-rate", "0",
              "--keyed-request-rate", "0", "--new-ids-per-hour", "0", "--held-per-address", "0", "--max-connections",
              "20000", static_cast<char*>(nullptr));
        std::perror("exec");
        _exit(127);
    }
    if (server < 0) give_up(std::string("fork: ") + std::strerror(errno));
    int control = -1;
    for (int tries = 0; tries < 100 && control < 0; ++tries) {
        control = connect_to(port);
        if (control < 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (control < 0) give_up("the server did not start");

    // The rooms: each a host and seven guests, every one with a key.
    std::string buffer;
    std::vector<std::string> ids;
    const auto setup_start = Clock::now();
    for (int room = 0; room < rooms; ++room) {
        const int host = room * per_room;
        const std::string body =
            ask(control, buffer,
                request("POST", "/api/rooms", host,
                        R"({"name":"房间)" + std::to_string(room) +
                            R"(","game":"g","mod_name":"m","mod_version":"1","map_name":"x","host":"p)" +
                            std::to_string(host) + R"(","max_players":8,"region":"r","require_password":false})"));
        const std::size_t at = body.find("\"id\":\"") + 6;
        ids.push_back(body.substr(at, body.find('"', at) - at));
        for (int guest = host + 1; guest < host + per_room; ++guest) {
            ask(control, buffer,
                request("POST", "/api/rooms/" + ids.back() + "/join", guest,
                        R"({"player":"p)" + std::to_string(guest) + R"("})"));
        }
    }
    const auto setup = Clock::now() - setup_start;
    const Usage before = usage_of(server);

    // Every player waits for its room's next event.
    const int poller = epoll_create1(0);
    std::vector<int> listeners(players);
    std::vector<std::string> buffers(players);
    std::vector<Clock::time_point> answered(players);
    for (int player = 0; player < players; ++player) {
        listeners[player] = connect_to(port);
        if (listeners[player] < 0) give_up("connection " + std::to_string(player) + " refused");
        send_all(listeners[player], request("GET",
                                            "/api/rooms/" + ids[player / per_room] +
                                                "/events?after=" + std::to_string(per_room) + "&wait=20",
                                            player));
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u32 = static_cast<std::uint32_t>(player);
        epoll_ctl(poller, EPOLL_CTL_ADD, listeners[player], &event);
    }
    // Time for the server to read and hold them all; none may answer yet.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    epoll_event early[16];
    if (epoll_wait(poller, early, 16, 0) > 0) give_up("a held request answered before any change");
    const Usage holding = usage_of(server);

    // One change a room, from 16 connections at once; each change's time is
    // taken as its request leaves. A refused change is counted, not timed.
    std::vector<Clock::time_point> changed(rooms);
    std::vector<int> change_status(rooms, 0);
    std::vector<std::thread> senders;
    for (int sender = 0; sender < changers; ++sender) {
        senders.emplace_back([&, sender] {
            const int fd = connect_to(port);
            if (fd < 0) return;
            std::string own;
            std::string body;
            for (int room = sender; room < rooms; room += changers) {
                const int host = room * per_room;
                changed[room] = Clock::now();
                change_status[room] = exchange(fd, own,
                                               request("POST", "/api/rooms/" + ids[room] + "/ready", host,
                                                       R"({"player":"p)" + std::to_string(host) +
                                                           R"(","ready":true,"team":1,"side":0,"color":0})"),
                                               body);
            }
            close(fd);
        });
    }
    // Each held request ends as one of: the change (200, "changed"), refused
    // (any other status), wrong (200 without the change, or closed), or
    // missing (no answer in 30 s).
    int remaining = players;
    int refused = 0;
    int wrong = 0;
    std::vector<char> came(players, 0);
    epoll_event ready[256];
    char chunk[16384];
    while (remaining > 0) {
        const int count = epoll_wait(poller, ready, 256, 30000);
        if (count <= 0) break;
        for (int i = 0; i < count; ++i) {
            const int player = static_cast<int>(ready[i].data.u32);
            const ssize_t got = recv(listeners[player], chunk, sizeof chunk, 0);
            if (got <= 0) {
                ++wrong;
                --remaining;
                epoll_ctl(poller, EPOLL_CTL_DEL, listeners[player], nullptr);
                continue;
            }
            buffers[player].append(chunk, static_cast<std::size_t>(got));
            int status = 0;
            std::string body;
            if (!take_answer(buffers[player], status, body)) continue;
            answered[player] = Clock::now();
            if (status != 200) {
                ++refused;
            } else if (body.find("\"kind\":\"changed\"") == std::string::npos) {
                ++wrong;
            } else {
                came[player] = 1;
            }
            --remaining;
            epoll_ctl(poller, EPOLL_CTL_DEL, listeners[player], nullptr);
        }
    }
    for (std::thread& sender : senders) sender.join();
    const Usage after = usage_of(server);
    const int changes_refused =
        static_cast<int>(std::count_if(change_status.begin(), change_status.end(), [](int s) { return s != 200; }));

    std::vector<double> latencies;
    Clock::time_point last_answer{};
    for (int player = 0; player < players; ++player) {
        if (!came[player] || change_status[player / per_room] != 200) continue;
        latencies.push_back(milliseconds(answered[player] - changed[player / per_room]));
        last_answer = std::max(last_answer, answered[player]);
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(p * double(latencies.size() - 1))];
    };
    const auto first_change = *std::min_element(changed.begin(), changed.end());

    std::printf("events_bench: %d held events requests (%d rooms x %d players, one key each), loopback\n", players,
                rooms, per_room);
    std::printf("  setup: %d creates and joins on one kept-alive connection in %.0f ms\n", players,
                milliseconds(setup));
    std::printf("  server RSS: %ld KiB before the holds, %ld KiB holding %d (%.1f KiB per held request)\n",
                before.rss_kib, holding.rss_kib, players, double(holding.rss_kib - before.rss_kib) / players);
    std::printf("  server CPU: %.2f s to accept and hold them, %.2f s to answer them\n",
                holding.cpu_seconds - before.cpu_seconds, after.cpu_seconds - holding.cpu_seconds);
    std::printf("  changes: %d accepted, %d refused\n", rooms - changes_refused, changes_refused);
    std::printf("  held requests: %zu answered with the change, %d refused, %d wrong, %d missing\n", latencies.size(),
                refused, wrong, remaining);
    std::printf("  change to answer: median %.2f ms, p99 %.2f ms, max %.2f ms\n", percentile(0.5), percentile(0.99),
                latencies.empty() ? 0.0 : latencies.back());
    if (!latencies.empty()) {
        std::printf("  first change to last answer: %.0f ms for %d changes from %d connections\n",
                    milliseconds(last_answer - first_change), rooms, changers);
    }

    for (int fd : listeners) close(fd);
    close(control);
    const auto stop_start = Clock::now();
    stop_server();
    std::printf("  server stopped in %.0f ms\n", milliseconds(Clock::now() - stop_start));
    return latencies.size() == static_cast<std::size_t>(players) ? 0 : 1;
}
