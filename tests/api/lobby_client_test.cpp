// The client's door: what it keeps between exchanges, and that no two
// exchanges at once share a connection.

#include "api/lobby_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "support/keeping_server.h"

namespace vantorel::api {
namespace {

using test::KeepingServer;
using test::ScriptServer;
using namespace std::chrono_literals;

const std::string key(64, 'd');

bool answered_rooms(const ApiResult& result) { return std::holds_alternative<result::RoomsLoaded>(result); }

// One thread's requests one after another, of whatever kind, go over one
// connection.
TEST(LobbyClient, OneThreadsExchangesShareOneConnection) {
    KeepingServer server([](platform::TcpStream& connection, const std::string& request, std::size_t) {
        std::string body = R"({"rooms":[]})";
        if (request.find("/events?") != std::string::npos) body = R"({"seq":3,"gap":false,"events":[],"room":null})";
        ScriptServer::write_all(connection, KeepingServer::kept_answer(body));
        return true;
    });
    LobbyClient client;
    EXPECT_TRUE(answered_rooms(client.run(request::ListRooms{server.address(), key})));
    EXPECT_TRUE(answered_rooms(client.run(request::ListRooms{server.address(), key})));
    (void)client.fetch_events(server.address(), key, "r", 0, 0);
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(client.idle_connections(), 1u);

    client.close_connections();
    EXPECT_EQ(client.idle_connections(), 0u);
    EXPECT_TRUE(answered_rooms(client.run(request::ListRooms{server.address(), key})));
    EXPECT_EQ(server.connections(), 2u) << "closed: the next exchange opens anew";
}

// Two requests under way at once each have a connection of their own: the
// server answers neither until both have come, which it could never do
// over one shared connection.
TEST(LobbyClient, ExchangesAtOnceNeverShareAConnection) {
    Result<platform::TcpListener> listener = platform::TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error();
    std::thread serving([&listener] {
        std::vector<platform::TcpStream> held;
        while (held.size() < 2) {
            Result<platform::TcpStream> connection = listener->accept();
            if (!connection) return;
            (void)connection->set_receive_timeout(10s);
            if (ScriptServer::read_request(*connection).empty()) return;
            held.push_back(std::move(*connection));
        }
        for (platform::TcpStream& connection : held) {
            ScriptServer::write_all(connection, KeepingServer::kept_answer(R"({"rooms":[]})"));
        }
        // Open until the client lets them go.
        for (platform::TcpStream& connection : held) (void)ScriptServer::read_request(connection);
    });
    const std::string address = "127.0.0.1:" + std::to_string(listener->port());
    LobbyClient client;
    std::vector<ApiResult> results(2);
    std::vector<std::thread> threads;
    for (ApiResult& result : results) {
        threads.emplace_back([&] { result = client.run(request::ListRooms{address, key}); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const ApiResult& result : results) EXPECT_TRUE(answered_rooms(result));
    EXPECT_EQ(client.idle_connections(), 2u) << "both kept for later";
    client.close_connections();
    listener->close();
    serving.join();
}

// What the client kept closes with it: the server reads the close soon
// after, well before its own time-out.
TEST(LobbyClient, ItsConnectionsCloseWithIt) {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
    KeepingServer server([&](platform::TcpStream& connection, const std::string&, std::size_t) {
        ScriptServer::write_all(connection, KeepingServer::kept_answer(R"({"rooms":[]})"));
        if (ScriptServer::read_request(connection).empty()) {
            const std::lock_guard lock(mutex);
            closed = true;
            changed.notify_all();
        }
        return false;
    });
    {
        LobbyClient client;
        ASSERT_TRUE(answered_rooms(client.run(request::ListRooms{server.address(), key})));
        ASSERT_EQ(client.idle_connections(), 1u);
    }
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return closed; }));
}

// Each client keeps its own room list: a 304 to one is never answered with
// another's rooms.
TEST(LobbyClient, EachKeepsItsOwnRoomList) {
    KeepingServer server([](platform::TcpStream& connection, const std::string& request, std::size_t) {
        if (request.find("If-None-Match") != std::string::npos) {
            ScriptServer::write_all(connection, "HTTP/1.1 304 Not Modified\r\nETag: \"e\"\r\n\r\n");
        } else {
            ScriptServer::write_all(connection, KeepingServer::kept_answer(R"({"rooms":[]})", "ETag: \"e\"\r\n"));
        }
        return true;
    });
    LobbyClient first;
    LobbyClient second;
    // The scripted server serves one connection at a time.
    ASSERT_TRUE(answered_rooms(first.run(request::ListRooms{server.address(), key})));
    first.close_connections();
    ASSERT_TRUE(answered_rooms(second.run(request::ListRooms{server.address(), key})));
    second.close_connections();
    ASSERT_TRUE(answered_rooms(first.run(request::ListRooms{server.address(), key})));
    const std::vector<std::string> requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].find("If-None-Match"), std::string::npos) << "the second client had no list yet";
    EXPECT_NE(requests[2].find("If-None-Match: \"e\""), std::string::npos);
}

}  // namespace
}  // namespace vantorel::api
