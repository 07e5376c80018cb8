#include "api/http_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/http_answer.h"
#include "api/wire_records.h"
#include "common/client_version.h"
#include "support/script_server.h"

namespace vantorel::api {
namespace {

using test::ScriptServer;

Result<std::string> fetch_any(const std::string& address, const char* method = "GET", const std::string& body = "") {
    auto value = perform_request(address, method, "/api/rooms", body, decode_any_json);
    if (!value) return std::move(value).failure();
    return value->dump();
}

std::string answer_text(const std::string& answer) {
    ScriptServer server(ScriptServer::answer(answer));
    const auto result = fetch_any(server.address());
    return result.ok() ? "ok " + *result : result.error();
}

TEST(Transport, SendsExactlyTheseBytes) {
    ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", "{}")));
    const std::string address = "127.0.0.1:" + std::to_string(server.port());

    ASSERT_TRUE(fetch_any("  http://" + address + "/ ", "GET").ok());
    const std::string body = R"({"player":"玩家"})";
    ASSERT_TRUE(fetch_any(address, "POST", body).ok());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string head_rest = "X-Client-Version: " + std::string(client_version) +
                                  "\r\nAccept: application/json\r\nContent-Type: application/json; charset=utf-8\r\n";
    EXPECT_EQ(requests[0], "GET /api/rooms HTTP/1.1\r\nHost: " + address + "\r\n" + head_rest +
                               "Content-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(requests[1], "POST /api/rooms HTTP/1.1\r\nHost: " + address + "\r\n" + head_rest +
                               "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
                               body);
}

TEST(Transport, AnswersAndTheirOutcomes) {
    struct Case {
        const char* what;
        std::string answer;
        std::string outcome;  // "ok " + the decoded value, or the failure text
    };
    const Case cases[] = {
        {"plain 200", "HTTP/1.1 200 OK\r\n\r\n{\"a\":1}", "ok {\"a\":1}"},
        {"LF-only head", "HTTP/1.1 200 OK\n\n{\"a\":1}", "服务器返回格式错误"},
        {"shorter than four bytes", "HTT", "服务器返回格式错误"},
        {"nothing at all", "", "服务器返回格式错误"},
        {"status not numeric", "HTTP/1.1 abc\r\n\r\n{}", "无法解析 HTTP 状态"},
        {"no status piece", "HTTP/1.1\r\n\r\n{}", "无法解析 HTTP 状态"},
        {"empty head", "\r\n\r\n{}", "无法解析 HTTP 状态"},
        {"status out of range", "HTTP/1.1 65536 X\r\n\r\n{}", "无法解析 HTTP 状态"},
        {"plus sign", "HTTP/1.1 +200 OK\r\n\r\n[]", "ok []"},
        {"1xx is success", "HTTP/1.1 100 Continue\r\n\r\nnull", "ok null"},
        {"204 empty body", "HTTP/1.1 204 No Content\r\n\r\n",
         "服务器 JSON 无效: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
         "literal at line 1 column 0"},
        {"chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
         "服务器 JSON 无效: syntax error while parsing value - unexpected '{'; expected end of input at line 2 "
         "column 1"},
        {"301 with location", "HTTP/1.1 301 Moved\r\nLOCATION:   /new/place  \r\n\r\n",
         "服务器返回重定向 301，目标为 /new/place；请填写正确的 HTTP 服务端口"},
        {"302 without location", "HTTP/1.1 302 Found\r\nServer: x\r\n\r\n",
         "服务器返回重定向 302，目标为 unknown；请填写正确的 HTTP 服务端口"},
        {"space before colon does not match", "HTTP/1.1 307 X\r\nLocation : /a\r\nlocation:/b\r\n\r\n",
         "服务器返回重定向 307，目标为 /b；请填写正确的 HTTP 服务端口"},
        {"404 with error string", "HTTP/1.1 404 Not Found\r\n\r\n{\"error\":\"房间不存在\"}", "服务器返回 404: 房间不存在"},
        {"404 with error number", "HTTP/1.1 404 Not Found\r\n\r\n{\"error\":5}", "服务器返回 404: {\"error\":5}"},
        {"500 plain text", "HTTP/1.1 500 Oops\r\n\r\n  internal\n", "服务器返回 500:   internal\n"},
        {"400 empty body", "HTTP/1.1 400 Bad\r\n\r\n", "服务器返回 400: "},
        {"400 invalid UTF-8 body", "HTTP/1.1 400 Bad\r\n\r\nbad\xFF", "服务器返回 400: bad\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer_text(c.answer), c.outcome) << c.what;
    }
}

TEST(Transport, AnswerWithoutContentLengthIsReadUntilClose) {
    // The body arrives in pieces after a pause; only the close ends it.
    ScriptServer server([](platform::TcpStream& connection, const std::string&) {
        ScriptServer::write_all(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[1,");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ScriptServer::write_all(connection, "2]");
    });
    const auto result = fetch_any(server.address());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "[1,2]");
}

TEST(Transport, ServerThatKeepsTheConnectionOpenTimesOutAfterSixSeconds) {
    ScriptServer server([](platform::TcpStream& connection, const std::string&) {
        ScriptServer::write_all(connection, "HTTP/1.1 200 OK\r\n\r\n{}");
        std::this_thread::sleep_for(std::chrono::milliseconds(7500));
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = fetch_any(server.address());
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("读取响应失败: ")) << result.error();
    EXPECT_GE(waited, std::chrono::milliseconds(5900));
}

TEST(Transport, ServerThatClosesWithoutAnswering) {
    ScriptServer server([](platform::TcpStream&, const std::string&) {});
    const auto result = fetch_any(server.address());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "服务器返回格式错误");
}

TEST(Transport, AnswerPastTheLimitIsRefused) {
    ScriptServer server([](platform::TcpStream& connection, const std::string&) {
        const std::string chunk(1024 * 1024, ' ');
        ScriptServer::write_all(connection, "HTTP/1.1 200 OK\r\n\r\n[");
        for (std::size_t sent = 0; sent <= answer_size_limit; sent += chunk.size()) {
            ScriptServer::write_all(connection, chunk);
        }
    });
    const auto result = fetch_any(server.address());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "读取响应失败: 响应超过 33554432 字节的上限");
}

TEST(Transport, ConnectionFailures) {
    // A port that was just free: nobody listens there now.
    std::uint16_t free_port = 0;
    {
        auto listener = platform::TcpListener::bind_loopback(0);
        ASSERT_TRUE(listener.ok());
        free_port = listener->port();
    }
    const std::string refused_address = "127.0.0.1:" + std::to_string(free_port);
    const auto refused = fetch_any(refused_address);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("无法连接服务器 " + refused_address + ": ")) << refused.error();
    EXPECT_NE(refused.error().find("os error"), std::string::npos) << refused.error();

    struct Case {
        std::string typed;
        std::string prefix;  // the start of the failure text
    };
    const Case cases[] = {
        {"HTTPS://lobbyhost", "无法连接服务器 HTTPS://lobbyhost: invalid port value"},
        {"http://", "无法连接服务器 http:: invalid port value"},
        {"127.0.0.1:70000", "无法连接服务器 127.0.0.1:70000: invalid port value"},
        {"no-such-host.invalid", "无法连接服务器 no-such-host.invalid:9001: "},
        {"", "服务器地址为空"},
    };
    for (const Case& c : cases) {
        const auto result = fetch_any(c.typed);
        ASSERT_FALSE(result.ok()) << c.typed;
        EXPECT_TRUE(result.error().starts_with(c.prefix)) << c.typed << " gave " << result.error();
    }
}

TEST(HttpAnswer, BodyIsEverythingAfterTheFirstBlankLine) {
    const auto body = interpret_answer("HTTP/1.1 200 OK\r\nA: b\r\n\r\n\r\n\r\nrest");
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, "\r\n\r\nrest");
}

}  // namespace
}  // namespace vantorel::api
