/*
 * Drives the HTTP client against scripted local servers and checks the bytes it sends, the bodies
 * it returns and the texts of its failures. The common path is a server with a fixed answer or
 * handler, then a request through perform_request with a decoder that accepts any JSON, so that a
 * success hands back the raw body for comparison. Tests that need shorter time-outs call
 * fetch_body with their own limits, and the last one gives an answer straight to interpret_answer.
 * The expected texts are what the player reads, so rewording a message means changing them here
 * too.
 */
#include "api/http_transport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "api/http_answer.h"
#include "protocol/wire_records.h"
#include "common/client_version.h"
#include "support/script_server.h"
#include "support/stalled_listener.h"

namespace vantorel::api {
using namespace vantorel::protocol;
namespace {

using test::ScriptServer;

// The body itself, once it has been read as JSON.
Result<std::string> checked_body(std::string_view body) {
    // A decoding failure is passed on as it is, which is how the JSON parser's message reaches the
    // outcomes compared below.
    if (Status checked = decode_any_json(body); !checked) return checked.failure();
    return std::string(body);
}

// The path is the same for every call; only the address, method and body vary. An empty body is
// still announced, as Content-Length: 0.
Result<std::string> fetch_any(const std::string& address, const char* method = "GET", const std::string& body = "") {
    return perform_request(address, method, "/api/rooms", body, checked_body);
}

// Folds success and failure into one string so that tables can compare both. The "ok " prefix
// keeps a returned body from being mistaken for a failure text.
std::string answer_text(const std::string& answer) {
    ScriptServer server(ScriptServer::answer(answer));
    const auto result = fetch_any(server.address());
    return result.ok() ? "ok " + *result : result.error();
}

TEST(Transport, SendsExactlyTheseBytes) {
    ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", "{}")));
    // The bare host and port, which is the form the Host header must have whatever the user typed
    // around it.
    const std::string address = "127.0.0.1:" + std::to_string(server.port());

    // Surrounding spaces, the scheme and the trailing slash must all be gone from the request that
    // is sent.
    ASSERT_TRUE(fetch_any("  http://" + address + "/ ", "GET").ok());
    const std::string body = R"({"player":"玩家"})";
    ASSERT_TRUE(fetch_any(address, "POST", body).ok());

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Header order and spelling are compared byte for byte, so adding or moving a header in the
    // client breaks this test.
    const std::string head_rest = "X-Client-Version: " + std::string(client_version) +
                                  "\r\nAccept: application/json\r\nContent-Type: application/json; charset=utf-8\r\n";
    EXPECT_EQ(requests[0], "GET /api/rooms HTTP/1.1\r\nHost: " + address + "\r\n" + head_rest +
                               "Content-Length: 0\r\nConnection: close\r\n\r\n");
    // Content-Length counts bytes, not characters: this body has 15 characters but 19 bytes, as
    // each of the two Chinese characters takes three.
    EXPECT_EQ(requests[1], "POST /api/rooms HTTP/1.1\r\nHost: " + address + "\r\n" + head_rest + "Content-Length: " +
                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
}

TEST(Transport, AnswersAndTheirOutcomes) {
    struct Case {
        const char* what;
        std::string answer;
        std::string outcome;  // "ok " + the body, or the failure text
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
        {"404 with error string", "HTTP/1.1 404 Not Found\r\n\r\n{\"error\":\"房间不存在\"}",
         "服务器返回 404: 房间不存在"},
        // Without an error text the status line stands for the body.
        {"404 with error number", "HTTP/1.1 404 Not Found\r\n\r\n{\"error\":5}",
         "服务器返回 404: HTTP/1.1 404 Not Found"},
        {"404 with empty error text", "HTTP/1.1 404 Not Found\r\n\r\n{\"error\":\" \"}",
         "服务器返回 404: HTTP/1.1 404 Not Found"},
        {"500 plain text", "HTTP/1.1 500 Oops\r\n\r\n  internal\n", "服务器返回 500: HTTP/1.1 500 Oops"},
        {"400 empty body", "HTTP/1.1 400 Bad\r\n\r\n", "服务器返回 400: HTTP/1.1 400 Bad"},
        {"400 invalid UTF-8", "HTTP/1.1 400 B\xFF\r\n\r\nbad\xFF", "服务器返回 400: HTTP/1.1 400 B\xEF\xBF\xBD"},
        {"502 page of a proxy",
         "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\n\r\n<html>\r\n<head><title>502 Bad Gateway</title>"
         "</head>\r\n<body>\r\n<center><h1>502 Bad Gateway</h1></center>\r\n</body>\r\n</html>\r\n",
         "服务器返回 502: HTTP/1.1 502 Bad Gateway"},
        // Unknown keys are skipped as in every record; the text is one line.
        {"error text on two lines", "HTTP/1.1 409 Conflict\r\n\r\n{\"code\":[1,{}],\"error\":\"房间已满\\n请稍后\"}",
         "服务器返回 409: 房间已满 请稍后"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(answer_text(c.answer), c.outcome) << c.what;
    }
}

// Texts from the server end up in the one-line status bar: each is cut to
// one line of at most 200 characters, whatever its length.
TEST(Transport, ServerTextsAreCutToOneShortLine) {
    // 5000 characters of three UTF-8 bytes each, 15000 bytes in all, so a cut made by bytes
    // instead of characters would show.
    std::string long_text;
    for (int i = 0; i < 5000; ++i) long_text += "满";
    std::string cut;
    // The ellipsis counts towards the limit: 199 characters and "…" make 200.
    for (std::size_t i = 0; i < server_text_limit - 1; ++i) cut += "满";
    cut += "…";
    struct Case {
        const char* what;
        std::string answer;
        std::string outcome;
    };
    // In the status line case "HTTP/1.1 503 " uses up 13 of the 200 characters. Dropping 13 * 3
    // bytes from the cut text leaves 186 characters and the ellipsis, and 13 + 186 + 1 is 200
    // again.
    const Case cases[] = {
        {"error text", "HTTP/1.1 409 Conflict\r\n\r\n{\"error\":\"" + long_text + "\"}", "服务器返回 409: " + cut},
        {"status line", "HTTP/1.1 503 " + long_text + "\r\n\r\n", "服务器返回 503: HTTP/1.1 503 " + cut.substr(13 * 3)},
        {"redirect target", "HTTP/1.1 302 Found\r\nLocation: " + long_text + "\r\n\r\n",
         "服务器返回重定向 302，目标为 " + cut + "；请填写正确的 HTTP 服务端口"},
    };
    for (const Case& c : cases) EXPECT_EQ(answer_text(c.answer), c.outcome) << c.what;

    // A decoding message quotes the server's value: cut as well, the
    // position kept.
    const std::string decoding = answer_text("HTTP/1.1 200 OK\r\n\r\n[\n\"" + long_text);
    EXPECT_TRUE(decoding.starts_with("服务器 JSON 无效: ")) << decoding;
    EXPECT_TRUE(decoding.ends_with(" at line 2 column " + std::to_string(1 + long_text.size()))) << decoding;
    // This bound is in bytes: 600, against the 15000 of the quoted value.
    EXPECT_LT(decoding.size(), 3 * server_text_limit) << decoding;
}

TEST(Transport, AnswerWithoutContentLengthIsReadUntilClose) {
    // The body arrives in pieces after a pause; only the close ends it.
    ScriptServer server([](platform::TcpStream& connection, const std::string&) {
        // Content-Length says 2 although five bytes follow in all. A client that obeyed it would
        // stop at "[1" and fail to decode it.
        ScriptServer::write_all(connection, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n[1,");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ScriptServer::write_all(connection, "2]");
    });
    const auto result = fetch_any(server.address());
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, "[1,2]");
}

TEST(Transport, ServerThatKeepsTheConnectionOpenTimesOutAfterSixSeconds) {
    // The whole JSON body arrives at once, but only a close marks the end of an answer, so the
    // exchange must fail and not return what it has.
    ScriptServer server([](platform::TcpStream& connection, const std::string&) {
        ScriptServer::write_all(connection, "HTTP/1.1 200 OK\r\n\r\n{}");
        // Must outlast the six-second receive time-out; a shorter sleep would close the connection
        // first and turn the failure into a success.
        std::this_thread::sleep_for(std::chrono::milliseconds(7500));
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = fetch_any(server.address());
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("读取响应失败: ")) << result.error();
    // The bound lies 100 ms under six seconds to allow for timer inaccuracy.
    EXPECT_GE(waited, std::chrono::milliseconds(5900));
}

TEST(Transport, ServerThatClosesWithoutAnswering) {
    // The handler returns without writing, so the client sees the connection end with no bytes at
    // all.
    ScriptServer server([](platform::TcpStream&, const std::string&) {});
    const auto result = fetch_any(server.address());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "服务器返回格式错误");
}

// A success answer may hold up to answer_size_limit bytes, head included;
// an error answer's body only up to error_body_size_limit.
TEST(Transport, AnswersPastTheirLimitAreRefused) {
    const std::string success_head = "HTTP/1.1 200 OK\r\n\r\n";
    const std::string error_head = "HTTP/1.1 409 Conflict\r\n\r\n";
    const std::string error_text = R"({"error":"房间已满"})";
    struct Case {
        const char* what;
        std::string head;
        std::string start;  // the body's first bytes
        std::size_t size;   // the body's size: the start, then fill bytes
        char fill;
        std::string outcome;
    };
    // The success limit includes the head: 19 bytes of head leave 8388608 - 19 = 8388589 for the
    // body. The error limit covers the body alone. Trailing spaces are valid JSON, so in the
    // space-filled cases size alone decides the outcome. The bracket case must give the size
    // message, which shows that the limit applies before the body's content matters.
    const Case cases[] = {
        {"success at the limit", success_head, "[]", answer_size_limit - success_head.size(), ' ', "ok"},
        {"success past the limit", success_head, "[]", answer_size_limit - success_head.size() + 1, ' ',
         "读取响应失败: 响应超过 8388608 字节的上限"},
        {"error body at its limit", error_head, error_text, error_body_size_limit, ' ', "服务器返回 409: 房间已满"},
        {"error body past its limit", error_head, error_text, error_body_size_limit + 1, ' ',
         "读取响应失败: 响应超过 65536 字节的上限"},
        {"error body of brackets", error_head, "[", 4 * answer_size_limit, '[',
         "读取响应失败: 响应超过 65536 字节的上限"},
    };
    for (const Case& c : cases) {
        ScriptServer server([&c](platform::TcpStream& connection, const std::string&) {
            ScriptServer::write_all(connection, c.head + c.start);
            const std::string chunk(64 * 1024, c.fill);
            // The first bytes of the body went out with the head, so only the rest is counted
            // here.
            for (std::size_t left = c.size - c.start.size(); left > 0;) {
                const std::size_t piece = std::min(left, chunk.size());
                // The client stops reading at its limit and closes.
                const auto sent = connection.send(chunk.data(), piece);
                // A failed send is expected in the cases past a limit and just ends the handler;
                // the client's result is what the test judges.
                if (!sent || *sent == 0) break;
                // A send may take only part of the piece, so the count goes down by what was
                // really sent.
                left -= *sent;
            }
        });
        const auto result = fetch_any(server.address());
        // Success is reduced to "ok" so that a mismatch does not print a body of eight megabytes.
        EXPECT_EQ(result.ok() ? "ok" : result.error(), c.outcome) << c.what;
    }
}

TEST(Transport, ConnectionFailures) {
    // A port that was just free: nobody listens there now.
    std::uint16_t free_port = 0;
    {
        // Port 0 lets the system pick a free port; the listener closes at the end of this block,
        // leaving a number that should refuse connections.
        auto listener = platform::TcpListener::bind_loopback(0);
        ASSERT_TRUE(listener.ok());
        free_port = listener->port();
    }
    const std::string refused_address = "127.0.0.1:" + std::to_string(free_port);
    const auto refused = fetch_any(refused_address);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with("无法连接服务器 " + refused_address + ": ")) << refused.error();
    // The system's own error must be part of the message, not just the address.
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

// An address that drops the connection attempt fails after the connect
// time-out, with the system's time-out text.
TEST(Transport, ConnectWithoutAnswerTimesOut) {
    const test::StalledListener stalled;
    const auto started = std::chrono::steady_clock::now();
    // Calls fetch_body directly because it accepts limits; half a second keeps the test short.
    const auto result = fetch_body(stalled.address(), "GET", "/api/rooms", "",
                                   ExchangeLimits{.connect = std::chrono::milliseconds(500)});
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "无法连接服务器 " + stalled.address() + ": " + platform::timed_out_error_text());
    EXPECT_GE(waited, std::chrono::milliseconds(480));
    // The upper bound shows that the limit passed in was used, and not the much longer default.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    // The test ran with a limit of its own, so the real connect time-out is checked separately,
    // against the receive time-out.
    EXPECT_EQ(connect_timeout, receive_timeout);
}

// A server that trickles its answer, each byte well within the receive
// time-out, is cut off when the whole exchange's deadline has passed. The
// limits keep the shape of the real ones (a byte every 5 s, 6 s for each
// receive, 15 s for the exchange) at a smaller scale; uncut, the answer
// would arrive whole and succeed.
TEST(Transport, TricklingServerMeetsTheDeadline) {
    using namespace std::chrono_literals;
    constexpr ExchangeLimits limits{.connect = 1000ms, .receive = 1000ms, .send = 1000ms, .whole = 2500ms};
    // Well below the one-second receive limit, so no single receive can time out and only the
    // limit on the whole exchange can end it.
    constexpr auto pause = 200ms;
    const std::string answer = ScriptServer::http_answer("HTTP/1.1 200 OK", R"({"rooms":[]})");
    // Guards the test itself: sent in full, the answer must take more than five seconds, twice the
    // deadline. At 200 ms a byte, that means more than 25 bytes.
    ASSERT_GT(pause * answer.size(), limits.whole * 2);
    // The handler uses answer and pause by reference; both are declared before the server and so
    // are destroyed after it.
    ScriptServer server([&](platform::TcpStream& connection, const std::string&) {
        for (const char byte : answer) {
            const auto sent = connection.send(&byte, 1);
            if (!sent || *sent == 0) return;  // the client gave up
            std::this_thread::sleep_for(pause);
        }
    });
    const auto result = fetch_body(server.address(), "GET", "/api/rooms", "", limits);
    ASSERT_FALSE(result.ok()) << "the whole answer arrived";
    // The deadline gives the same text as a receive that timed out, so the message alone does not
    // tell the two apart.
    EXPECT_EQ(result.error(), "读取响应失败: " + platform::timed_out_error_text());
    // The scaled limits say nothing about the real deadline, so its value is fixed here.
    EXPECT_EQ(exchange_deadline, std::chrono::seconds(15));
}

TEST(HttpAnswer, BodyIsEverythingAfterTheFirstBlankLine) {
    // The head ends at the blank line after "A: b". The two line ends that follow belong to the
    // body, so a search for the last blank line would wrongly return just "rest".
    const auto body = interpret_answer("HTTP/1.1 200 OK\r\nA: b\r\n\r\n\r\n\r\nrest");
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(*body, "\r\n\r\nrest");
}

}  // namespace
}  // namespace vantorel::api
