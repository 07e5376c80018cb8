// Version 2 requests: their headers, the kept connection and when a request
// is sent again.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "api/http_transport.h"
#include "common/ascii.h"
#include "common/client_version.h"
#include "support/keeping_server.h"

namespace vantorel::api {
namespace {

using test::KeepingServer;
using test::ScriptServer;
using namespace std::chrono_literals;

const std::string server_key(64, 'a');

RequestHeaders v2_headers(std::string request_id = {}) {
    RequestHeaders headers;
    headers.server_key = server_key;
    headers.request_id = std::move(request_id);
    return headers;
}

KeepingServer::Respond always_answer(const std::string& body) {
    return [body](platform::TcpStream& connection, const std::string&, std::size_t) {
        ScriptServer::write_all(connection, KeepingServer::kept_answer(body));
        return true;
    };
}

std::string head_rest() {
    return "X-Client-Version: " + std::string(client_version) +
           "\r\nAccept: application/json\r\nContent-Type: application/json; charset=utf-8\r\n";
}

TEST(KeptConnection, WithoutAKeyTheBytesAreVersion1s) {
    ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", "{}")));
    KeptConnection kept;
    const std::string body = R"({"player":"p"})";
    AnswerFacts facts;
    ASSERT_TRUE(fetch_body(kept, server.address(), "POST", "/api/rooms/r/leave", body, RequestHeaders{}, &facts).ok());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "POST /api/rooms/r/leave HTTP/1.1\r\nHost: " + server.address() + "\r\n" +
                                        head_rest() + "Content-Length: " + std::to_string(body.size()) +
                                        "\r\nConnection: close\r\n\r\n" + body);
    EXPECT_EQ(build_request("GET", "/p", "h:1", "", RequestHeaders{}), build_request("GET", "/p", "h:1", ""));
}

TEST(KeptConnection, Version2HeadersExactly) {
    RequestHeaders headers = v2_headers("0123456789abcdef0123456789abcdef");
    headers.if_none_match = "\"run-7\"";
    EXPECT_EQ(build_request("POST", "/api/rooms", "h:1", "{}", headers),
              "POST /api/rooms HTTP/1.1\r\nHost: h:1\r\n" + head_rest() +
                  "Content-Length: 2\r\nX-Lobby-Protocol: 2\r\nAuthorization: Bearer " + server_key +
                  "\r\nX-Request-Id: 0123456789abcdef0123456789abcdef\r\nIf-None-Match: \"run-7\"\r\n\r\n{}");
    EXPECT_EQ(build_request("GET", "/api/me", "h:1", "", v2_headers()),
              "GET /api/me HTTP/1.1\r\nHost: h:1\r\n" + head_rest() +
                  "Content-Length: 0\r\nX-Lobby-Protocol: 2\r\nAuthorization: Bearer " + server_key + "\r\n\r\n");
}

TEST(KeptConnection, RequestIdsAreFreshHex) {
    const std::string first = make_request_id();
    const std::string second = make_request_id();
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_NE(first, second);
}

// The answer is read by its length: the server keeps the connection open,
// and the second request goes over it.
TEST(KeptConnection, TwoRequestsOneConnection) {
    KeepingServer server(always_answer(R"({"n":1})"));
    KeptConnection kept;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 2; ++i) {
        AnswerFacts facts;
        const auto body =
            fetch_body(kept, server.address(), i == 0 ? "GET" : "POST", "/api/rooms", "{}", v2_headers(), &facts);
        ASSERT_TRUE(body.ok()) << body.error();
        EXPECT_EQ(*body, R"({"n":1})");
        EXPECT_EQ(facts.status, 200);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s) << "an answer was read until a close";
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(server.requests().size(), 2u);
}

// Each thread's kept connection is closed when the thread ends: the server
// reads the close soon after each answer, well before its own time-out.
TEST(KeptConnection, AThreadsConnectionClosesWhenTheThreadEnds) {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t closed = 0;
    KeepingServer server([&](platform::TcpStream& connection, const std::string&, std::size_t) {
        ScriptServer::write_all(connection, KeepingServer::kept_answer("{}"));
        if (ScriptServer::read_request(connection).empty()) {
            const std::lock_guard lock(mutex);
            ++closed;
            changed.notify_all();
        }
        return false;
    });
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            KeptConnection kept;
            const auto body = fetch_body(kept, server.address(), "GET", "/api/me", "", v2_headers(), nullptr);
            EXPECT_TRUE(body.ok()) << body.error();
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return closed == 8; })) << closed << " of 8 closed";
}

// What the server does after its first answer, and whether the second
// request reaches it again on a fresh connection.
TEST(KeptConnection, WhatIsSentAgainWhenTheServerClosedTheKeptConnection) {
    struct Case {
        const char* what;
        const char* method;
        bool with_request_id;
        bool server_reads_second;  // reads the second request before it closes
        bool succeeds;
        std::size_t connections;
    };
    const Case cases[] = {
        {"a GET is sent again", "GET", false, false, true, 2},
        {"a GET the server read is sent again", "GET", false, true, true, 2},
        {"a POST is never sent again", "POST", false, true, false, 1},
        {"a POST with a request id is sent again", "POST", true, true, true, 2},
    };
    for (const Case& c : cases) {
        KeepingServer server([&c](platform::TcpStream& connection, const std::string&, std::size_t index) {
            if (index == 0) {
                ScriptServer::write_all(connection, KeepingServer::kept_answer("{}"));
                if (c.server_reads_second) return true;
                return false;
            }
            if (index == 1 && c.server_reads_second) return false;  // read, then closed unanswered
            ScriptServer::write_all(connection, KeepingServer::kept_answer(R"({"again":true})"));
            return true;
        });
        KeptConnection kept;
        ASSERT_TRUE(fetch_body(kept, server.address(), "GET", "/api/rooms", "", v2_headers()).ok()) << c.what;
        std::this_thread::sleep_for(100ms);
        const auto second = fetch_body(kept, server.address(), c.method, "/api/rooms/r/join", "{}",
                                       v2_headers(c.with_request_id ? make_request_id() : ""));
        EXPECT_EQ(second.ok(), c.succeeds) << c.what << ": " << (second.ok() ? *second : second.error());
        EXPECT_EQ(second.ok() ? *second : second.error(),
                  c.succeeds ? R"({"again":true})" : "读取响应失败: 服务器关闭了连接")
            << c.what;
        EXPECT_EQ(server.connections(), c.connections) << c.what;
        const auto requests = server.requests();
        if (c.server_reads_second && c.succeeds) {
            // The same bytes both times: the request id too.
            ASSERT_EQ(requests.size(), 3u) << c.what;
            EXPECT_EQ(requests[1], requests[2]) << c.what;
        }
    }
}

// A request is sent again once only: a fresh connection that the server
// closes unanswered fails the request.
TEST(KeptConnection, SentAgainOnceOnly) {
    KeepingServer server([](platform::TcpStream& connection, const std::string&, std::size_t index) {
        if (index == 0) ScriptServer::write_all(connection, KeepingServer::kept_answer("{}"));
        return false;
    });
    KeptConnection kept;
    ASSERT_TRUE(fetch_body(kept, server.address(), "GET", "/api/rooms", "", v2_headers()).ok());
    std::this_thread::sleep_for(100ms);
    const auto second = fetch_body(kept, server.address(), "GET", "/api/rooms", "", v2_headers());
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "读取响应失败: 服务器关闭了连接");
    EXPECT_EQ(server.connections(), 2u);
}

// Past the idle limit the kept connection is not used: the server may be
// closing it just then.
TEST(KeptConnection, AfterAnIdleGapAFreshConnection) {
    KeepingServer server(always_answer("{}"));
    KeptConnection kept;
    ASSERT_TRUE(fetch_body(kept, server.address(), "GET", "/api/rooms", "", v2_headers()).ok());
    std::this_thread::sleep_for(kept_connection_idle_limit + 200ms);
    ASSERT_TRUE(fetch_body(kept, server.address(), "POST", "/api/rooms/r/leave", "{}", v2_headers()).ok());
    EXPECT_EQ(server.connections(), 2u);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_LT(kept_connection_idle_limit, 5s);
}

// An answer that closes, or that has no length, ends the connection.
TEST(KeptConnection, AnswersThatEndTheConnection) {
    struct Case {
        const char* what;
        std::string answer;
        bool server_closes;
    };
    const Case cases[] = {
        {"Connection: close", KeepingServer::kept_answer("{}", "Connection: close\r\n"), true},
        {"no length", "HTTP/1.1 200 OK\r\n\r\n{}", true},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\n{}", false},
    };
    for (const Case& c : cases) {
        KeepingServer server([&c](platform::TcpStream& connection, const std::string&, std::size_t) {
            ScriptServer::write_all(connection, c.answer);
            return !c.server_closes;
        });
        KeptConnection kept;
        for (int i = 0; i < 2; ++i) {
            const auto body = fetch_body(kept, server.address(), "POST", "/api/rooms", "{}", v2_headers());
            ASSERT_TRUE(body.ok()) << c.what << ": " << body.error();
            EXPECT_EQ(*body, "{}") << c.what;
        }
        EXPECT_EQ(server.connections(), 2u) << c.what;
    }
}

TEST(KeptConnection, AnswersCutShortOrTooLong) {
    struct Case {
        const char* what;
        std::string answer;
        std::string outcome;
    };
    const Case cases[] = {
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n{}",
         "读取响应失败: 服务器在响应结束前关闭了连接"},
        {"length past the limit", "HTTP/1.1 200 OK\r\nContent-Length: 9000000\r\n\r\n{}",
         "读取响应失败: 响应超过 8388608 字节的上限"},
        {"error length past its limit", "HTTP/1.1 400 Bad\r\nContent-Length: 70000\r\n\r\n{}",
         "读取响应失败: 响应超过 65536 字节的上限"},
        {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n{}",
         "读取响应失败: 服务器返回的 Content-Length 无效"},
    };
    for (const Case& c : cases) {
        ScriptServer server(ScriptServer::answer(c.answer));
        KeptConnection kept;
        const auto body = fetch_body(kept, server.address(), "GET", "/api/rooms", "", v2_headers());
        EXPECT_EQ(body.ok() ? "ok " + *body : body.error(), c.outcome) << c.what;
    }
}

// A server that quotes the key back: the failure text never shows it.
TEST(KeptConnection, FailureTextsNeverHoldTheKey) {
    const std::string error_body = R"({"error":"身份密钥无效: )" + server_key + R"("})";
    ScriptServer server(ScriptServer::answer(
        "HTTP/1.1 401 Unauthorized\r\nContent-Length: " + std::to_string(error_body.size()) + "\r\n\r\n" + error_body));
    KeptConnection kept;
    const auto body = fetch_body(kept, server.address(), "GET", "/api/me", "", v2_headers());
    ASSERT_FALSE(body.ok());
    EXPECT_EQ(body.refusal_status(), 401);
    EXPECT_EQ(body.error().find(server_key), std::string::npos) << body.error();
    EXPECT_TRUE(body.error().starts_with("服务器返回 401: 身份密钥无效")) << body.error();
}

}  // namespace
}  // namespace vantorel::api
