// vantorel-relay against a minimal forwarder written here (recvmmsg and
// sendmmsg, no checks at all), on loopback: 100 games of 8 players, each
// player sending 30 datagrams a second round the others of its game. Prints,
// side by side, the latency each adds (p50, p99) at that load, the most each
// forwards in a second when the players send as fast as they can, the CPU
// each spends per 10,000 datagrams, and the relay's memory per bound id.
//
//   relay_bench path/to/vantorel-relay

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ascii.h"
#include "platform/clock.h"
#include "protocol/relay_records.h"
#include "protocol/relay_signature.h"

namespace {

using Clock = std::chrono::steady_clock;
// 100 games of 8 make 800 players, so at 30 datagrams a second each the paced phase offers 24,000
// datagrams a second.
constexpr int games = 100;
constexpr int per_game = 8;
constexpr int players = games * per_game;
constexpr int rate_per_player = 30;
// Bytes 0-1 hold the sender's id, 2-3 the receiver's, 4-11 the send time and the rest zeros, so
// this can't go below 12.
constexpr std::size_t payload = 120;
constexpr auto paced_time = std::chrono::seconds(5);
constexpr auto flood_time = std::chrono::seconds(2);
// The relay reads this from a file and allocate() signs with it, so both have to use this one
// string.
const std::string secret_hex = "5beba27303dd62c3f6a7c6da5e69ef423c65a91c6b625efd0e4284d05bb6e683";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "relay_bench: %s\n", what.c_str());
    std::exit(1);
}

// Takes the port in host order. With port 0, bind() lets the kernel pick a free one.
sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// Steady time: a stamp written by the sending thread can be compared with the receiving thread's,
// as both run in this process.
std::uint64_t now_ns() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// One HTTP request on a connection of its own.
std::string http(std::uint16_t port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) die("cannot reach the relay");
    if (write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) die("short write");
    std::string answer;
    char buffer[4096];
    // Reads until the other end closes, so the request has to ask for "Connection: close" or this
    // would go on waiting.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return answer;
}

// Asks the relay for one game's ids with a signed request. make_players() takes them by seat, so
// it needs at least per_game of them.
std::vector<std::uint16_t> allocate(std::uint16_t port, std::uint32_t game) {
    using namespace vantorel;
    // The same string is signed and sent; encoding it a second time could break the match between
    // the two.
    const std::string body = protocol::encode_allocate_body({game, per_game});
    const auto authorization =
        protocol::relay_authorization("bench", *decode_hex(secret_hex), platform::unix_time_seconds(),
                                      {"POST", "/api/allocate", body});
    const std::string answer =
        http(port, "POST /api/allocate HTTP/1.1\r\nHost: relay\r\nConnection: close\r\nAuthorization: " +
                       *authorization + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    const auto decoded = protocol::decode_allocate_response(answer.substr(answer.find("\r\n\r\n") + 4));
    if (!decoded) die("allocation refused: " + answer);
    return decoded->ids;
}

struct Relay {
    pid_t pid = 0;
    std::uint16_t port = 0;
};

// Starts the relay with its stdout on a pipe and waits for its first line, which must contain
// "listening" and end in the port: a last word of 40123 gives port 40123.
Relay start_relay(const char* program, const std::string& secret_file) {
    int out[2];
    if (pipe(out) != 0) die("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(program, program, "--port", "0", "--allow-loopback", "--name", "bench", "--secret-file",
              secret_file.c_str(), "--max-clients", "4000", "--pings-per-minute", "100000",
              static_cast<char*>(nullptr));
        // If exec fails, _exit() leaves without running the parent's exit handlers or flushing its
        // copied stdio buffers. The parent then reads an empty line and dies.
        _exit(127);
    }
    // The parent's copy of the write end has to go first, or the read below would never see end of
    // file when the child dies without a line.
    close(out[1]);
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.find("listening") == std::string::npos) die("the relay said: " + line);
    return {pid, static_cast<std::uint16_t>(std::stoi(line.substr(line.rfind(' ') + 1)))};
}

// Resident memory in KiB, or 0 if the process has no such line, for instance because it is gone.
long resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return 0;
}

// User and system CPU of a process, in seconds.
double cpu_seconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name, field 2, stands in parentheses and may hold spaces or a ')', so the text
    // is cut after the last one. Skipping ") " leaves field 3 first, which is why the index starts
    // at 3; 14 and 15 are user and system time.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    unsigned long utime = 0, stime = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14) utime = std::stoul(field);
        if (index == 15) {
            stime = std::stoul(field);
            break;
        }
    }
    // Both fields count clock ticks: at 100 ticks a second, 250 ticks are 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The minimal forwarder: learns each id's endpoint from its datagrams and
// forwards to the endpoint of the datagram's to_id, nothing else.
class MinimalForwarder {
public:
    MinimalForwarder() {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = loopback(0);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        // The kernel chose the port at bind(), so it is read back here for the players to send to.
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The relay's own buffer sizes: the same room for a burst.
        const int buffer = 4 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
        // A receive gives up after 100 ms without traffic, so that run() gets to look at
        // stopping_. Without it the join in the destructor could wait forever.
        timeval wait{0, 100'000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        // Started last, when the socket's options and the port are set, as run() uses the socket
        // at once.
        thread_ = std::thread([this] { run(); });
    }
    // The thread is joined before the socket is closed, so that run() never works on a closed
    // descriptor. The wait is about 100 ms at most when no traffic comes.
    ~MinimalForwarder() {
        stopping_ = true;
        thread_.join();
        close(fd_);
    }
    std::uint16_t port() const { return port_; }
    // The CPU time of the forwarder's thread alone, as run() last published it; the senders and
    // the receiver in this process aren't in it.
    double cpu_seconds() const { return cpu_.load(); }

private:
    // Each round takes up to 64 datagrams, learns their senders' endpoints, and sends on those
    // whose target is known, in one call each way.
    void run() {
        constexpr unsigned batch = 64;
        std::vector<std::array<char, 2048>> buffers(batch);
        std::array<mmsghdr, batch> in{};
        std::array<iovec, batch> in_vectors{};
        std::array<sockaddr_in, batch> from{};
        std::array<mmsghdr, batch> out{};
        std::array<iovec, batch> out_vectors{};
        std::array<sockaddr_in, batch> to{};
        while (!stopping_) {
            for (unsigned i = 0; i < batch; ++i) {
                in_vectors[i] = {buffers[i].data(), buffers[i].size()};
                // The kernel writes the sender's address length and flags into each header, so all
                // of them are set up afresh every round.
                in[i].msg_hdr = {};
                in[i].msg_hdr.msg_iov = &in_vectors[i];
                in[i].msg_hdr.msg_iovlen = 1;
                in[i].msg_hdr.msg_name = &from[i];
                in[i].msg_hdr.msg_namelen = sizeof from[i];
            }
            // MSG_WAITFORONE blocks for the first datagram only, then takes what is already
            // queued. A timeout returns -1 and leads back to the check of stopping_.
            const int got = recvmmsg(fd_, in.data(), batch, MSG_WAITFORONE, nullptr);
            if (got <= 0) continue;
            unsigned sending = 0;
            for (int i = 0; i < got; ++i) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(buffers[i].data());
                if (in[i].msg_len < 4) continue;
                // Ids are two bytes, high byte first: 0x01 0x2C is 300. No value can pass 65535,
                // so the table of 65,536 endpoints needs no bounds check.
                const unsigned source = (bytes[0] << 8) | bytes[1];
                const unsigned target = (bytes[2] << 8) | bytes[3];
                // Learned before the target is looked up, so a datagram that can't be forwarded
                // still makes its sender reachable.
                endpoints_[source] = from[i];
                // Port 0 marks an id that hasn't sent anything yet; its datagram is dropped.
                if (endpoints_[target].sin_port == 0) continue;
                to[sending] = endpoints_[target];
                // Points into the receive buffer instead of copying. The buffers aren't filled
                // again until the next round, after sendmmsg() has returned.
                out_vectors[sending] = {buffers[i].data(), in[i].msg_len};
                out[sending].msg_hdr = {};
                out[sending].msg_hdr.msg_iov = &out_vectors[sending];
                out[sending].msg_hdr.msg_iovlen = 1;
                out[sending].msg_hdr.msg_name = &to[sending];
                out[sending].msg_hdr.msg_namelen = sizeof to[sending];
                ++sending;
            }
            if (sending > 0) sendmmsg(fd_, out.data(), sending, 0);
            timespec cpu{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            // Published after each batch. A timeout skips this, so an idle forwarder keeps the
            // figure of its last batch.
            cpu_ = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<double> cpu_{0};
    std::vector<sockaddr_in> endpoints_ = std::vector<sockaddr_in>(65536);
    std::thread thread_;
};

// Plain data that is copied freely: it doesn't own fd, which close_players() closes.
struct Player {
    int fd = -1;
    std::uint16_t id = 0;
    int game = 0;
    int turn = 0;
};

// What drive() measured with one forwarder. Latencies and CPU belong to the paced phase only,
// flood_rate to the flood.
struct Run {
    std::vector<double> latencies_us;
    std::uint64_t paced_sent = 0;
    std::uint64_t paced_received = 0;
    double flood_rate = 0;
    double cpu_paced = 0;
};

// The players' datagrams through the forwarder on port: a paced phase, then a flood.
template <typename CpuNow>
Run drive(std::vector<Player>& players_list, std::uint16_t port, CpuNow cpu_now) {
    const sockaddr_in forwarder = loopback(port);
    const int poller = epoll_create1(0);
    for (std::size_t i = 0; i < players_list.size(); ++i) {
        // Each event carries the player's index in the list, so the list must not change its order
        // or size while drive() runs.
        epoll_event event{EPOLLIN, {.u64 = i}};
        epoll_ctl(poller, EPOLL_CTL_ADD, players_list[i].fd, &event);
    }
    const auto send_one = [&](Player& player) {
        char bytes[payload] = {};
        // The offset runs from 1 to 7, so a player never picks itself. Seat 3 sends to 4, 5, 6, 7,
        // 0, 1, 2 and then 4 again. This needs the list ordered by game and then seat, and player
        // to be an element of it.
        const Player& peer = players_list[static_cast<std::size_t>(
            player.game * per_game +
            (player.turn++ % (per_game - 1) + 1 + (&player - players_list.data()) % per_game) % per_game)];
        bytes[0] = static_cast<char>(player.id >> 8);
        bytes[1] = static_cast<char>(player.id & 0xff);
        bytes[2] = static_cast<char>(peer.id >> 8);
        bytes[3] = static_cast<char>(peer.id & 0xff);
        const std::uint64_t stamp = now_ns();
        std::memcpy(bytes + 4, &stamp, sizeof stamp);
        // True only if the whole datagram was taken. The sockets don't block, so a full send
        // buffer gives false instead of a wait.
        return sendto(player.fd, bytes, sizeof bytes, 0, reinterpret_cast<const sockaddr*>(&forwarder),
                      sizeof forwarder) == static_cast<ssize_t>(sizeof bytes);
    };
    // The receiver thread alone fills latencies_us, and this thread writes the other members, so
    // no lock is needed until the join.
    Run run;
    std::atomic<bool> receiving{true};
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> record{false};
    std::thread receiver([&] {
        std::array<epoll_event, 256> events{};
        char buffer[2048];
        while (receiving) {
            // Wakes at least every 50 ms to see whether receiving has ended.
            const int ready = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 50);
            const std::uint64_t now = now_ns();
            for (int e = 0; e < ready; ++e) {
                const int fd = players_list[events[e].data.u64].fd;
                for (ssize_t got; (got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
                    received.fetch_add(1, std::memory_order_relaxed);
                    // Arrivals count in both phases, but a latency is taken only while recording
                    // and only if the ids and the stamp, 12 bytes, are there.
                    if (!record || got < 12) continue;
                    std::uint64_t stamp = 0;
                    std::memcpy(&stamp, buffer + 4, sizeof stamp);
                    run.latencies_us.push_back(static_cast<double>(now - stamp) / 1000.0);
                }
            }
        }
    });
    // Every player's first datagram binds its id.
    for (Player& player : players_list) send_one(player);
    // The minimal forwarder drops datagrams to ids it hasn't heard from, as happens to most of
    // this first round. They settle before the counters start, so they don't show as losses.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    record = true;
    received = 0;
    const double cpu_before = cpu_now();
    // 1,000,000 / 30 gives 33,333 microseconds, about 150 rounds in the 5 seconds.
    const auto tick = std::chrono::microseconds(1'000'000 / rate_per_player);
    const auto paced_end = Clock::now() + paced_time;
    // The next round is set from the planned time and not from now, so a late round doesn't lower
    // the rate: the ones after it catch up.
    for (auto next = Clock::now(); next < paced_end; next += tick) {
        std::this_thread::sleep_until(next);
        for (Player& player : players_list) run.paced_sent += send_one(player);
    }
    // Lets the last datagrams arrive, so that they and the CPU spent on them count in the paced
    // phase.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    run.cpu_paced = cpu_now() - cpu_before;
    run.paced_received = received;
    // Off before the flood, whose full queues would swamp the paced latencies.
    record = false;

    received = 0;
    const auto flood_start = Clock::now();
    while (Clock::now() - flood_start < flood_time) {
        // Results are ignored here: the flood is measured by what arrives, not by what was sent.
        for (Player& player : players_list) send_one(player);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The 200 ms wait is taken off the time again: read 2.2 s after the start, the count is
    // divided by 2.0 s.
    run.flood_rate = static_cast<double>(received) /
                     std::chrono::duration<double>(Clock::now() - flood_start - std::chrono::milliseconds(200)).count();
    receiving = false;
    // Only after the join may the latencies be returned and the poller closed.
    receiver.join();
    close(poller);
    return run;
}

// Sorts its own copy, so the caller's order stays. Of 5 values, a share of 0.5 gives index 2, the
// third smallest; the index is capped at the last value.
double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<std::size_t>(share * static_cast<double>(values.size())))];
}

// Opens one socket for each player, in order of game and then seat, the order by which send_one()
// finds a player's peers.
std::vector<Player> make_players(const std::vector<std::vector<std::uint16_t>>& ids) {
    std::vector<Player> made;
    for (int game = 0; game < games; ++game) {
        for (int seat = 0; seat < per_game; ++seat) {
            Player player;
            player.fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
            sockaddr_in address = loopback(0);
            if (bind(player.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("bind");
            int size = 1 << 20;
            setsockopt(player.fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            player.id = ids[static_cast<std::size_t>(game)][static_cast<std::size_t>(seat)];
            player.game = game;
            made.push_back(player);
        }
    }
    return made;
}

void close_players(std::vector<Player>& made) {
    for (Player& player : made) close(player.fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) die("usage: relay_bench path/to/vantorel-relay");
    // An array and not a pointer to a literal, as mkdtemp() writes the folder's real name over the
    // X's.
    char folder[] = "/tmp/relay-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) die("mkdtemp");
    const std::string secret_file = std::string(folder) + "/secret";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // relay reads it.
    std::ofstream(secret_file) << secret_hex << "\n";
    chmod(secret_file.c_str(), 0600);

    const Relay relay = start_relay(argv[1], secret_file);
    // Taken before any id is allocated, as the base for the memory per id.
    const long rss_start = resident_kib(relay.pid);
    std::vector<std::vector<std::uint16_t>> ids;
    for (int game = 0; game < games; ++game) ids.push_back(allocate(relay.port, static_cast<std::uint32_t>(game + 1)));
    std::vector<Player> through_relay = make_players(ids);
    const Run relayed = drive(through_relay, relay.port, [&] { return cpu_seconds(relay.pid); });
    // Has to be read while the relay still runs. The growth also includes whatever memory its
    // traffic made it keep.
    const long rss_bound = resident_kib(relay.pid);
    close_players(through_relay);
    kill(relay.pid, SIGTERM);
    // Waits for the relay to end, so that it doesn't compete with the minimal forwarder's run for
    // the CPU.
    waitpid(relay.pid, nullptr, 0);
    std::remove(secret_file.c_str());
    rmdir(folder);

    // Declared outside the block, so that the results outlive the forwarder, which stops at the
    // block's end.
    Run minimal;
    {
        MinimalForwarder forwarder;
        // The same ids on new sockets, so both forwarders carry the same pattern of traffic.
        std::vector<Player> through_minimal = make_players(ids);
        minimal = drive(through_minimal, forwarder.port(), [&] { return forwarder.cpu_seconds(); });
        close_players(through_minimal);
    }

    // CPU milliseconds per 10,000 datagrams received, not sent: 0.9 s for 90,000 received gives
    // 100 ms.
    const auto per_10k = [](const Run& run) {
        return run.paced_received == 0 ? 0.0
                                       : run.cpu_paced * 1000.0 * 10000.0 / static_cast<double>(run.paced_received);
    };
    std::printf("%d games x %d players x %d datagrams/s (%d/s offered), %zu-byte datagrams, loopback\n", games,
                per_game, rate_per_player, players * rate_per_player, payload);
    std::printf("%-34s %14s %14s %8s\n", "", "vantorel-relay", "minimal", "ratio");
    std::printf("%-34s %14.0f %14.0f %8.2f\n", "flood: datagrams forwarded/s", relayed.flood_rate, minimal.flood_rate,
                minimal.flood_rate > 0 ? relayed.flood_rate / minimal.flood_rate : 0.0);
    std::printf("%-34s %14.1f %14.1f\n", "paced: p50 latency (us)", percentile(relayed.latencies_us, 0.5),
                percentile(minimal.latencies_us, 0.5));
    std::printf("%-34s %14.1f %14.1f\n", "paced: p99 latency (us)", percentile(relayed.latencies_us, 0.99),
                percentile(minimal.latencies_us, 0.99));
    // The difference of the two p99 values, not the p99 of differences between single datagrams;
    // it is negative if the relay was faster.
    std::printf("%-34s %14.1f\n", "paced: p99 added over minimal (us)",
                percentile(relayed.latencies_us, 0.99) - percentile(minimal.latencies_us, 0.99));
    std::printf("%-34s %14.3f %14.3f\n", "paced: received / sent",
                relayed.paced_sent ? static_cast<double>(relayed.paced_received) / relayed.paced_sent : 0.0,
                minimal.paced_sent ? static_cast<double>(minimal.paced_received) / minimal.paced_sent : 0.0);
    std::printf("%-34s %14.2f %14.2f\n", "CPU ms per 10,000 datagrams", per_10k(relayed), per_10k(minimal));
    // Growth shared over all 800 ids: 1,600 KiB would print as 2.00.
    std::printf("%-34s %14.2f\n", "relay memory per bound id (KiB)",
                static_cast<double>(rss_bound - rss_start) / static_cast<double>(players));
    return 0;
}
