#include "platform/socket.h"
#include "platform/datagram_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/stalled_listener.h"

namespace vantorel::platform {
namespace {

Endpoint loopback(std::uint16_t port) {
    auto endpoints = resolve_stream_endpoints("127.0.0.1", port);
    EXPECT_TRUE(endpoints.ok()) << endpoints.error();
    EXPECT_FALSE(endpoints->empty());
    return endpoints->front();
}

TEST(Sockets, BytesTravelBothWaysAndCloseEndsTheData) {
    auto listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener.ok()) << listener.error();
    ASSERT_NE(listener->port(), 0);

    std::string heard;
    std::thread server([&] {
        auto connection = listener->accept();
        ASSERT_TRUE(connection.ok()) << connection.error();
        char buffer[16];
        for (;;) {
            const auto received = connection->receive(buffer, sizeof buffer);
            ASSERT_TRUE(received.ok()) << received.error();
            if (*received == 0) break;
            heard.append(buffer, *received);
        }
        const std::string reply = "回答";
        ASSERT_EQ(*connection->send(reply.data(), reply.size()), reply.size());
    });

    auto client = TcpStream::connect(loopback(listener->port()), std::chrono::seconds(10));
    ASSERT_TRUE(client.ok()) << client.error();
    const std::string message(100000, 'm');
    std::size_t offset = 0;
    while (offset < message.size()) {
        const auto sent = client->send(message.data() + offset, message.size() - offset);
        ASSERT_TRUE(sent.ok()) << sent.error();
        offset += *sent;
    }
    client->shutdown_send();
    std::string reply;
    char buffer[64];
    for (;;) {
        const auto received = client->receive(buffer, sizeof buffer);
        ASSERT_TRUE(received.ok()) << received.error();
        if (*received == 0) break;
        reply.append(buffer, *received);
    }
    server.join();
    EXPECT_EQ(heard, message);
    EXPECT_EQ(reply, "回答");
}

TEST(Sockets, ReceiveTimeOutIsAnErrorWithTheSystemCode) {
    auto listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener.ok());
    auto client = TcpStream::connect(loopback(listener->port()), std::chrono::seconds(10));
    ASSERT_TRUE(client.ok());
    auto connection = listener->accept();  // accepted, but never writes
    ASSERT_TRUE(client->set_receive_timeout(std::chrono::milliseconds(200)).ok());
    ASSERT_TRUE(client->set_send_timeout(std::chrono::milliseconds(200)).ok());
    const auto started = std::chrono::steady_clock::now();
    char byte;
    const auto received = client->receive(&byte, 1);
    ASSERT_FALSE(received.ok());
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(150));
    EXPECT_NE(received.error().find("(os error "), std::string::npos) << received.error();
}

TEST(Sockets, RefusedConnectAndUnknownNameGiveTexts) {
    std::uint16_t port = 0;
    {
        auto listener = TcpListener::bind_loopback(0);
        ASSERT_TRUE(listener.ok());
        port = listener->port();
    }
    const auto refused = TcpStream::connect(loopback(port), std::chrono::seconds(10));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("(os error "), std::string::npos) << refused.error();

    const auto unknown = resolve_stream_endpoints("no-such-host.invalid", 80);
    ASSERT_FALSE(unknown.ok());
    EXPECT_FALSE(unknown.error().empty());
}

TEST(Sockets, ConnectWithoutAnswerEndsAtTheTimeOut) {
    const test::StalledListener stalled;
    EXPECT_GE(stalled.held(), 1u);
    for (const auto timeout : {std::chrono::milliseconds(300), std::chrono::milliseconds(900)}) {
        const auto started = std::chrono::steady_clock::now();
        const auto stream = TcpStream::connect(stalled.endpoint(), timeout);
        const auto waited = std::chrono::steady_clock::now() - started;
        ASSERT_FALSE(stream.ok());
        EXPECT_EQ(stream.error(), timed_out_error_text());
        EXPECT_GE(waited, timeout - std::chrono::milliseconds(20));
        EXPECT_LT(waited, timeout + std::chrono::milliseconds(1000));
    }
}

// Connected through the non-blocking path, the stream blocks again: a
// receive waits for data rather than failing at once.
TEST(Sockets, ConnectedStreamBlocksUntilDataArrives) {
    auto listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener.ok());
    auto client = TcpStream::connect(loopback(listener->port()), std::chrono::seconds(10));
    ASSERT_TRUE(client.ok()) << client.error();
    std::thread server([&] {
        auto connection = listener->accept();
        ASSERT_TRUE(connection.ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_TRUE(connection->send("x", 1).ok());
    });
    char byte = 0;
    const auto received = client->receive(&byte, 1);
    server.join();
    ASSERT_TRUE(received.ok()) << received.error();
    EXPECT_EQ(*received, 1u);
    EXPECT_EQ(byte, 'x');
}

TEST(Sockets, NumericAddressesResolveWithoutTheNetwork) {
    const auto v4 = resolve_stream_endpoints("127.0.0.1", 9001);
    ASSERT_TRUE(v4.ok()) << v4.error();
    ASSERT_EQ(v4->size(), 1u);
    const auto v6 = resolve_stream_endpoints("::1", 9001);
    ASSERT_TRUE(v6.ok()) << v6.error();
    ASSERT_FALSE(v6->empty());
    EXPECT_NE(v6->front().family, v4->front().family);
}

TEST(Datagrams, DottedAddressesOnlyAsTheGameReadsThem) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> address;
    } cases[] = {
        {"127.0.0.1", 0x7f000001},
        {"0.0.0.0", 0},
        {"255.255.255.255", 0xffffffff},
        {"198.51.100.20", 0xC6336414},
        {"256.0.0.1", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},
        {"1..2.3", std::nullopt},
        {"01.2.3.4", std::nullopt},  // octal to some readers
        {"+1.2.3.4", std::nullopt},
        {" 1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},
        {"relay.example", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_ipv4(c.text), c.address) << c.text;
        if (c.address) {
            EXPECT_EQ(ipv4_text(*c.address), c.text);
        }
    }
}

TEST(Datagrams, ABatchArrivesWholeWithItsSendersAndLongOnesAreMarked) {
    auto receiver = DatagramSocket::bind(0x7f000001, 0);
    auto sender = DatagramSocket::bind(0x7f000001, 0);
    ASSERT_TRUE(receiver) << receiver.error();
    ASSERT_TRUE(sender) << sender.error();
    const Ipv4Endpoint to{0x7f000001, receiver->port()};
    std::vector<DatagramSlot> out(3);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i].peer = to;
        out[i].size = 10 + i;
        std::fill_n(out[i].bytes.begin(), out[i].size, static_cast<char>('a' + i));
    }
    EXPECT_EQ(sender->send(out), 3u);
    const std::string too_long(DatagramSlot::capacity + 100, 'z');
    ASSERT_TRUE(sender->send_to(to, too_long));

    std::vector<DatagramSlot> in(8);
    std::size_t got = 0;
    for (int round = 0; round < 20 && got < 4; ++round) {
        const auto count = receiver->receive(std::span(in).subspan(got), std::chrono::milliseconds(500));
        ASSERT_TRUE(count) << count.error();
        got += *count;
    }
    ASSERT_EQ(got, 4u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::string(in[i].bytes.data(), in[i].size), std::string(10 + i, static_cast<char>('a' + i)));
        EXPECT_EQ(in[i].peer, (Ipv4Endpoint{0x7f000001, sender->port()}));
        EXPECT_FALSE(in[i].truncated);
    }
    EXPECT_TRUE(in[3].truncated);
    // Nothing more: the wait ends with none.
    const auto none = receiver->receive(in, std::chrono::milliseconds(50));
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, 0u);
}

}  // namespace
}  // namespace vantorel::platform
