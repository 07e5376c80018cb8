// The vantorel-relay program on loopback: a lobby's signed allocation, two
// players' datagrams through it, pings, the stock relay's request and the
// operator's figures.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/ascii.h"
#include "platform/clock.h"
#include "platform/datagram_socket.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "protocol/relay_records.h"
#include "protocol/relay_signature.h"
#include "support/helpers.h"
#include "support/relay_program.h"
#include "support/script_server.h"

namespace vantorel::relay {
namespace {

constexpr std::uint32_t loopback = 0x7f000001;
const std::string secret_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

struct HttpAnswer {
    int status = 0;
    std::string body;
};

// One request on a connection of its own; the relay closes it after the answer.
HttpAnswer http(std::uint16_t port, const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& authorization = "") {
    auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", port);
    if (!endpoints || endpoints->empty()) return {};
    auto stream = platform::TcpStream::connect(endpoints->front(), std::chrono::seconds(5));
    if (!stream) return {};
    (void)stream->set_receive_timeout(std::chrono::seconds(5));
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n";
    if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < request.size();) {
        auto went = stream->send(request.data() + sent, request.size() - sent);
        if (!went) return {};
        sent += *went;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        auto got = stream->receive(buffer, sizeof buffer);
        if (!got || *got == 0) break;
        answer.append(buffer, *got);
    }
    HttpAnswer parsed;
    if (answer.size() > 12) parsed.status = std::stoi(answer.substr(9, 3));
    const std::size_t head_end = answer.find("\r\n\r\n");
    if (head_end != std::string::npos) parsed.body = answer.substr(head_end + 4);
    return parsed;
}

// The relay under test, named and with its secret in a file only its owner reads.
class RelayProgram {
public:
    explicit RelayProgram(std::vector<std::string> more = {}) {
        const std::string secret_file = platform::join_path(folder_.path(), "secret");
        std::ofstream(secret_file) << secret_hex << "\n";
        ::chmod(secret_file.c_str(), 0600);
        std::vector<std::string> arguments = {"--allow-loopback", "--name", "test-relay", "--secret-file", secret_file};
        arguments.insert(arguments.end(), more.begin(), more.end());
        program_ = std::make_unique<test::RelayProgram>(VANTOREL_RELAY_PROGRAM, std::move(arguments));
    }
    std::uint16_t port() const { return program_->port(); }

    HttpAnswer allocate(const std::string& body, std::uint64_t seconds = platform::unix_time_seconds()) const {
        return http(port(), "POST", "/api/allocate", body, sign(body, seconds));
    }
    static std::string sign(const std::string& body, std::uint64_t seconds, const std::string& name = "test-relay") {
        const std::string secret = *decode_hex(secret_hex);
        return *protocol::relay_authorization(name, secret, seconds, {"POST", "/api/allocate", body});
    }

private:
    test::TempDir folder_;
    std::unique_ptr<test::RelayProgram> program_;
};

std::string framed(std::uint16_t from, std::uint16_t to, const std::string& data) {
    std::string bytes{static_cast<char>(from >> 8), static_cast<char>(from & 0xff), static_cast<char>(to >> 8),
                      static_cast<char>(to & 0xff)};
    return bytes + data;
}

// What arrives at the socket within a second, or nothing.
std::optional<std::string> next_datagram(platform::DatagramSocket& socket) {
    std::vector<platform::DatagramSlot> slots(1);
    const auto count = socket.receive(slots, std::chrono::seconds(1));
    if (!count || *count == 0) return std::nullopt;
    return std::string(slots[0].bytes.data(), slots[0].size);
}

platform::DatagramSocket player_socket() {
    auto socket = platform::DatagramSocket::bind(loopback, 0);
    if (!socket) throw std::runtime_error(socket.error());
    return std::move(*socket);
}

TEST(RelayProgram, CarriesTwoPlayersDatagramsWholeWithTheIdsItAllocated) {
    RelayProgram relay;
    const HttpAnswer allocated = relay.allocate(protocol::encode_allocate_body({123456, 2}));
    ASSERT_EQ(allocated.status, 200) << allocated.body;
    const auto ids = protocol::decode_allocate_response(allocated.body);
    ASSERT_TRUE(ids) << ids.error();
    ASSERT_EQ(ids->ids.size(), 2u);
    EXPECT_EQ(ids->expires_in, 120u);

    platform::DatagramSocket alice = player_socket();
    platform::DatagramSocket bob = player_socket();
    const platform::Ipv4Endpoint relay_at{loopback, relay.port()};
    const std::uint16_t a = ids->ids[0];
    const std::uint16_t b = ids->ids[1];
    // Alice binds her id first; then each side's datagrams reach the other,
    // header and all, byte for byte.
    ASSERT_TRUE(alice.send_to(relay_at, framed(a, b, "hello")));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string every_byte;
    for (int i = 0; i < 256; ++i) every_byte += static_cast<char>(i);
    ASSERT_TRUE(bob.send_to(relay_at, framed(b, a, every_byte)));
    EXPECT_EQ(next_datagram(alice), framed(b, a, every_byte));
    const std::string largest = framed(a, b, std::string(1024, '\xff'));
    ASSERT_TRUE(alice.send_to(relay_at, largest));
    EXPECT_EQ(next_datagram(bob), largest);
    // One byte more than the game sends is not carried.
    ASSERT_TRUE(alice.send_to(relay_at, framed(a, b, std::string(1025, 'x'))));
    EXPECT_EQ(next_datagram(bob), std::nullopt);

    // A ping is answered with its first 12 bytes, the nonce among them.
    std::string ping(50, '\0');
    for (std::size_t i = 4; i < 12; ++i) ping[i] = static_cast<char>(0xA0 + i);
    platform::DatagramSocket pinger = player_socket();
    ASSERT_TRUE(pinger.send_to(relay_at, ping));
    EXPECT_EQ(next_datagram(pinger), ping.substr(0, 12));

    const HttpAnswer metrics = http(relay.port(), "GET", "/metrics");
    ASSERT_EQ(metrics.status, 200);
    for (const char* line : {"vantorel_relay_allocations 1\n", "vantorel_relay_bound_ids 2\n",
                             "vantorel_relay_datagrams_forwarded_total 2\n", "vantorel_relay_pings_answered_total 1\n",
                             "vantorel_relay_dropped_total{reason=\"too_long\"} 1\n",
                             "vantorel_relay_dropped_total{reason=\"target_unbound\"} 1\n"}) {
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << " in:\n" << metrics.body;
    }
}

TEST(RelayProgram, AllocatesOnlyForARequestSignedNowAndOnce) {
    RelayProgram relay;
    const std::string body = protocol::encode_allocate_body({1, 2});
    const std::uint64_t now = platform::unix_time_seconds();
    const std::string good = RelayProgram::sign(body, now);
    std::string forged = good;
    forged.back() = forged.back() == '0' ? '1' : '0';
    const struct {
        const char* what;
        std::string authorization;
        std::string body;
    } refused[] = {
        {"no header", "", body},
        {"a wrong HMAC", forged, body},
        {"another body than signed", good, protocol::encode_allocate_body({1, 8})},
        {"another relay's name", RelayProgram::sign(body, now, "other-relay"), body},
        {"61 s in the past", RelayProgram::sign(body, now - 61), body},
        {"61 s in the future", RelayProgram::sign(body, now + 61), body},
        {"a bearer key", "Bearer " + std::string(64, 'a'), body},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const HttpAnswer answer = http(relay.port(), "POST", "/api/allocate", c.body, c.authorization);
        EXPECT_EQ(answer.status, 403);
        EXPECT_EQ(answer.body, R"({"error":"中继认证失败"})");
    }
    EXPECT_EQ(http(relay.port(), "POST", "/api/allocate", body, good).status, 200);
    // The same header again is a replay.
    EXPECT_EQ(http(relay.port(), "POST", "/api/allocate", body, good).status, 403);
    EXPECT_EQ(relay.allocate(R"({"game":1,"players":9})").status, 400);
    EXPECT_EQ(relay.allocate("not json").status, 400);
}

TEST(RelayProgram, RefusesWhenFullOrInMaintenance) {
    {
        RelayProgram relay({"--max-clients", "4"});
        EXPECT_EQ(relay.allocate(protocol::encode_allocate_body({1, 3})).status, 200);
        const HttpAnswer full = relay.allocate(protocol::encode_allocate_body({2, 2}));
        EXPECT_EQ(full.status, 503);
        EXPECT_EQ(full.body, R"({"error":"中继服务器已满"})");
    }
    RelayProgram resting({"--maintenance"});
    EXPECT_EQ(resting.allocate(protocol::encode_allocate_body({1, 2})).status, 503);
}

TEST(RelayProgram, AnswersAStockRelaysRequestOnlyWhenOpen) {
    RelayProgram closed;
    EXPECT_EQ(http(closed.port(), "GET", "/request?clients=2").status, 404);

    RelayProgram open({"--open-requests"});
    const HttpAnswer answer = http(open.port(), "GET", "/request?clients=3");
    ASSERT_EQ(answer.status, 200);
    // Three signed 16-bit decimals, as a stock relay writes them.
    ASSERT_TRUE(answer.body.starts_with('[') && answer.body.ends_with(']')) << answer.body;
    std::vector<int> ids;
    std::string list = answer.body.substr(1, answer.body.size() - 2);
    for (std::size_t at = 0; at <= list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        ids.push_back(std::stoi(list.substr(at, comma - at)));
        at = comma + 1;
    }
    ASSERT_EQ(ids.size(), 3u);
    for (const int id : ids) EXPECT_TRUE(id != 0 && id >= -32768 && id <= 32767) << id;
    EXPECT_EQ(http(open.port(), "GET", "/request?clients=9").status, 400);
    // Four a minute per address: the first answered and three more, then no.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(http(open.port(), "GET", "/request?clients=2").status, 200);
    EXPECT_EQ(http(open.port(), "GET", "/request?clients=2").status, 429);
}

TEST(RelayProgram, TellsEachLobbyItIsThereSignedEveryBeat) {
    test::ScriptServer lobby(test::ScriptServer::answer(test::ScriptServer::http_answer("HTTP/1.1 200 OK", "{}")));
    test::ScriptServer other(test::ScriptServer::answer(test::ScriptServer::http_answer("HTTP/1.1 200 OK", "{}")));
    RelayProgram relay({"--lobby", "http://" + lobby.address() + "/", "--lobby", "http://" + other.address(),
                        "--public-ip", "198.51.100.7", "--region", "华东", "--isp", "电信", "--heartbeat-seconds", "1",
                        "--max-clients", "40"});
    ASSERT_EQ(relay.allocate(protocol::encode_allocate_body({9, 3})).status, 200);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((lobby.requests().size() < 3 || other.requests().empty()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::vector<std::string> beats = lobby.requests();
    ASSERT_GE(beats.size(), 3u);
    ASSERT_FALSE(other.requests().empty());
    protocol::RelaySignatureCheck check;
    const std::string secret = *decode_hex(secret_hex);
    for (const std::string& beat : beats) {
        ASSERT_TRUE(beat.starts_with("POST /api/relays/heartbeat HTTP/1.1\r\n")) << beat;
        const std::size_t at = beat.find("Authorization: ");
        ASSERT_NE(at, std::string::npos);
        const std::string authorization = beat.substr(at + 15, beat.find("\r\n", at) - at - 15);
        const std::string body = beat.substr(beat.find("\r\n\r\n") + 4);
        const auto signer =
            check.check(authorization, {"POST", "/api/relays/heartbeat", body}, platform::unix_time_seconds(),
                        [&](std::string_view) -> std::optional<std::string> { return secret; });
        EXPECT_TRUE(signer) << authorization;
        const auto decoded = protocol::decode_heartbeat_body(body);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->name, "test-relay");
        EXPECT_EQ(decoded->ip, "198.51.100.7");
        EXPECT_EQ(decoded->port, relay.port());
        EXPECT_EQ(decoded->region, "华东");
        EXPECT_EQ(decoded->isp, "电信");
        EXPECT_EQ(decoded->max_clients, 40u);
        EXPECT_FALSE(decoded->maintenance);
    }
    // The allocation made before the last beat is counted in it.
    const auto last = protocol::decode_heartbeat_body(beats.back().substr(beats.back().find("\r\n\r\n") + 4));
    ASSERT_TRUE(last);
    EXPECT_EQ(last->clients, 3u);
    EXPECT_EQ(last->games, 1u);
}

TEST(RelayProgram, RefusesASecretOthersMayRead) {
    test::TempDir folder;
    const std::string secret_file = platform::join_path(folder.path(), "secret");
    std::ofstream(secret_file) << secret_hex << "\n";
    ::chmod(secret_file.c_str(), 0644);
    platform::ProcessSpec launch;
    launch.program = VANTOREL_RELAY_PROGRAM;
    launch.arguments = {"--port", "0", "--name", "r", "--secret-file", secret_file};
    launch.stdout_mode = platform::OutputMode::null_device;
    launch.stderr_mode = platform::OutputMode::pipe;
    auto process = platform::spawn_process(launch);
    ASSERT_TRUE(process) << process.error();
    const auto said = test::read_all(process->stderr_pipe());
    EXPECT_EQ(process->wait().value(), 1);
    ASSERT_TRUE(said);
    EXPECT_NE(said->find("chmod 600"), std::string::npos) << *said;
    // The secret itself is never printed.
    EXPECT_EQ(said->find(secret_hex), std::string::npos);
}

}  // namespace
}  // namespace vantorel::relay
