#include "api/api_operations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/client_version.h"
#include "support/script_server.h"

namespace vantorel::api {
using namespace vantorel::protocol;
namespace {

using test::ScriptServer;

const std::string room_body =
    R"({"room":{"id":"r 1","name":"n","game":"g","mod_name":"m","mod_version":"1","map_name":"mp","map_file":"f",)"
    R"("host":"h","players":1,"max_players":2,"status":"s","region":"r","require_password":false,"state":"waiting",)"
    R"("members":[]}})";

std::string first_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }

TEST(Operations, MethodPathAndBodyOfEveryRoomOperation) {
    ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", room_body)));
    const std::string s = server.address();
    struct Case {
        ApiRequest request;
        std::string line;
        std::string body;
    };
    const Case cases[] = {
        {request::CreateRoom{s, {"新房间", "g", "m", "1.0", "map", "p1", 4, "自动", true}}, "POST /api/rooms HTTP/1.1",
         R"({"name":"新房间","game":"g","mod_name":"m","mod_version":"1.0","map_name":"map","host":"p1",)"
         R"("max_players":4,"region":"自动","require_password":true})"},
        {request::JoinRoom{s, "r1", "p1"}, "POST /api/rooms/r1/join HTTP/1.1", R"({"player":"p1"})"},
        {request::LeaveRoom{s, "r1", "p1"}, "POST /api/rooms/r1/leave HTTP/1.1", R"({"player":"p1"})"},
        {request::SetReady{s, "r1", "p1", true, 2, 1, 5}, "POST /api/rooms/r1/ready HTTP/1.1",
         R"({"color":5,"player":"p1","ready":true,"side":1,"team":2})"},
        {request::StartRoom{s, "r1", "p1"}, "POST /api/rooms/r1/start HTTP/1.1", R"({"player":"p1"})"},
        {request::ReportGameEnded{s, "r1", "p1"}, "POST /api/rooms/r1/game-ended HTTP/1.1", R"({"player":"p1"})"},
    };
    for (const Case& c : cases) {
        const ApiResult result = run_request(c.request);
        ASSERT_TRUE(std::holds_alternative<result::RoomLoaded>(result)) << c.line;
        EXPECT_EQ(std::get<result::RoomLoaded>(result).room.id, "r 1");
        const std::string sent = server.requests().back();
        EXPECT_EQ(first_line(sent), c.line);
        EXPECT_EQ(body_of(sent), c.body) << c.line;
    }
}

TEST(Operations, RoomIdIsOnePathSegmentWhateverItHolds) {
    ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", room_body)));
    struct Case {
        std::string id;
        std::string path;
    };
    const Case cases[] = {
        {"a b", "/api/rooms/a%20b/join"},
        {"../admin", "/api/rooms/..%2Fadmin/join"},
        {"x\r\nEvil: 1", "/api/rooms/x%0D%0AEvil%3A%201/join"},
        {"100%?q#f", "/api/rooms/100%25%3Fq%23f/join"},
        {"房间", "/api/rooms/%E6%88%BF%E9%97%B4/join"},
        {"Az09-._~", "/api/rooms/Az09-._~/join"},
    };
    for (const Case& c : cases) {
        run_request(request::JoinRoom{server.address(), c.id, "p"});
        EXPECT_EQ(first_line(server.requests().back()), "POST " + c.path + " HTTP/1.1") << c.id;
    }
    run_request(request::CloseRoom{server.address(), "a/b"});
    EXPECT_EQ(first_line(server.requests().back()), "DELETE /api/rooms/a%2Fb HTTP/1.1");
}

// Whatever a room id, a nickname or a map name holds, the request keeps its
// shape: one request line, the fixed headers in their order, a length that
// matches the body, and a body that reads back as exactly the texts given.
TEST(Operations, HostileTextsNeverChangeTheRequestsShape) {
    ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", room_body)));
    const std::vector<std::string> hostile = {
        "x\r\nX-Injected: 1\r\n\r\nGET / HTTP/1.1",
        std::string("nul\0after", 9),
        "../../api/rooms/other",
        "\"quoted\" 'single' \\ back\\slash",
        "\n\n",
        std::string(100 * 1024, 'L') + "\r\n",
    };
    const std::vector<std::string> header_names = {"Host",         "X-Client-Version", "Accept",
                                                   "Content-Type", "Content-Length",   "Connection"};
    for (const std::string& text : hostile) {
        const ApiRequest requests[] = {
            request::JoinRoom{server.address(), text, text},
            request::SetReady{server.address(), text, text, true, 1, 2, 3},
            request::CreateRoom{server.address(), {text, "g", "m", "1", text, text, 2, "r", false}},
        };
        for (const ApiRequest& request : requests) {
            (void)run_request(request);
            const std::string sent = server.requests().back();
            const std::size_t head_end = sent.find("\r\n\r\n");
            ASSERT_NE(head_end, std::string::npos);
            std::vector<std::string> lines;
            for (std::size_t at = 0; at < head_end;) {
                const std::size_t end = sent.find("\r\n", at);
                lines.push_back(sent.substr(at, end - at));
                at = end + 2;
            }
            ASSERT_EQ(lines.size(), 1 + header_names.size()) << sent.substr(0, 300);
            EXPECT_TRUE(lines[0].starts_with("POST /api/rooms")) << lines[0].substr(0, 200);
            EXPECT_TRUE(lines[0].ends_with(" HTTP/1.1"));
            EXPECT_EQ(lines[0].find_first_of(std::string(" \0", 2), 5), lines[0].size() - 9)
                << "the path holds a space or NUL: " << lines[0].substr(0, 200);
            for (std::size_t i = 0; i < header_names.size(); ++i) {
                EXPECT_TRUE(lines[i + 1].starts_with(header_names[i] + ": ")) << lines[i + 1].substr(0, 200);
            }
            const std::string body = sent.substr(head_end + 4);
            EXPECT_EQ(lines[5], "Content-Length: " + std::to_string(body.size()));
            const nlohmann::json decoded = nlohmann::json::parse(body);
            const std::string player_key = std::holds_alternative<request::CreateRoom>(request) ? "host" : "player";
            EXPECT_EQ(decoded.at(player_key).get<std::string>(), text);
            if (std::holds_alternative<request::CreateRoom>(request)) {
                EXPECT_EQ(decoded.at("name").get<std::string>(), text);
                EXPECT_EQ(decoded.at("map_name").get<std::string>(), text);
            }
        }
    }
}

TEST(Operations, ListRooms) {
    ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", R"({"rooms":[]})")));
    const ApiResult result = run_request(request::ListRooms{server.address()});
    ASSERT_TRUE(std::holds_alternative<result::RoomsLoaded>(result));
    EXPECT_TRUE(std::get<result::RoomsLoaded>(result).rooms.empty());
    EXPECT_EQ(first_line(server.requests().back()), "GET /api/rooms HTTP/1.1");
}

// The answer's content is ignored: any JSON value, or none at all (a server
// that closes with an empty 200 or 204 has closed the room). A body that is
// there must still be JSON.
TEST(Operations, CloseRoomIgnoresTheAnswersContent) {
    struct Case {
        const char* status;
        const char* body;
        bool closed;
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK", "{}", true},
        {"HTTP/1.1 200 OK", "null", true},
        {"HTTP/1.1 200 OK", R"({"closed":true})", true},
        {"HTTP/1.1 200 OK", "", true},
        {"HTTP/1.1 204 No Content", "", true},
        {"HTTP/1.1 200 OK", " \r\n", true},
        {"HTTP/1.1 200 OK", "<html>closed</html>", false},
    };
    for (const Case& c : cases) {
        ScriptServer server(ScriptServer::answer(ScriptServer::http_answer(c.status, c.body)));
        const ApiResult result = run_request(request::CloseRoom{server.address(), "r1"});
        if (c.closed) {
            ASSERT_TRUE(std::holds_alternative<result::RoomClosed>(result)) << c.status << " " << c.body;
            EXPECT_EQ(std::get<result::RoomClosed>(result).message, "房间已关闭");
        } else {
            ASSERT_TRUE(std::holds_alternative<result::RequestFailed>(result)) << c.body;
            EXPECT_TRUE(std::get<result::RequestFailed>(result).message.starts_with("服务器 JSON 无效: "));
        }
    }
}

// A refusal carries the server's status, which tells the interface whether
// the player is still in the room; an answer that is no refusal carries none.
TEST(Operations, FailuresOfRoomOperationsAreRequestFailed) {
    struct Case {
        std::string answer;
        std::string message;
        std::uint16_t status;
    };
    const Case cases[] = {
        {ScriptServer::http_answer("HTTP/1.1 409 Conflict", R"({"error":"房间已满"})"), "服务器返回 409: 房间已满",
         409},
        {ScriptServer::http_answer("HTTP/1.1 404 Not Found", R"({"error":"房间不存在"})"), "服务器返回 404: 房间不存在",
         404},
        {ScriptServer::http_answer("HTTP/1.1 200 OK", "{"), "", 0},
    };
    for (const Case& c : cases) {
        ScriptServer server(ScriptServer::answer(c.answer));
        const ApiResult result = run_request(request::LeaveRoom{server.address(), "r1", "p"});
        ASSERT_TRUE(std::holds_alternative<result::RequestFailed>(result)) << c.answer;
        const auto& failed = std::get<result::RequestFailed>(result);
        if (!c.message.empty()) {
            EXPECT_EQ(failed.message, c.message);
        }
        EXPECT_EQ(failed.status, c.status) << c.answer;
    }
}

std::string update_body(const std::string& version, const std::string& url, const std::string& sha) {
    return R"({"version":")" + version + R"(","download_url":")" + url + R"(","sha256":")" + sha + R"("})";
}

TEST(Operations, CheckUpdate) {
    const std::string hex64(64, 'A');
    const std::string current(client_version);
    const std::string older = "0";
    const std::string newer = current + ".1";
    struct Case {
        std::string body;
        std::string outcome;  // "none", "update <sha256>", or "failed <text>"
    };
    const Case cases[] = {
        {update_body(current, "", ""), "none"},
        {update_body(older, "http://h/u.exe", hex64), "none"},
        {update_body(newer, "http://h/u.exe", hex64), "update " + std::string(64, 'a')},
        {update_body(newer, " http://h/u.exe ", std::string(64, 'z')), "update " + std::string(64, 'z')},
        {update_body(newer, "   ", "bad"), "failed 服务器未返回更新下载地址"},
        {update_body(newer, "http://h/u.exe", std::string(63, 'a')), "failed 服务器返回的更新 SHA-256 无效"},
        {update_body(newer, "http://h/u.exe", " " + std::string(64, 'B') + " "),
         "update  " + std::string(64, 'b') + " "},
        {"{}", "failed 服务器 JSON 无效: missing field `version` at line 1 column 2"},
    };
    for (const Case& c : cases) {
        ScriptServer server(ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", c.body)));
        const ApiResult result = run_request(request::CheckUpdate{server.address(), {}});
        std::string outcome;
        if (const auto* checked = std::get_if<result::UpdateChecked>(&result)) {
            outcome = checked->update ? "update " + checked->update->sha256 : "none";
            if (checked->update) {
                // The address arrives untrimmed.
                const bool padded = c.body.find(" http") != std::string::npos;
                EXPECT_EQ(checked->update->download_url, padded ? " http://h/u.exe " : "http://h/u.exe");
            }
        } else if (const auto* failed = std::get_if<result::UpdateCheckFailed>(&result)) {
            outcome = "failed " + failed->message;
        }
        EXPECT_EQ(outcome, c.outcome) << c.body;
        EXPECT_EQ(first_line(server.requests().back()), "GET /api/update HTTP/1.1");
    }
}

TEST(Operations, UnreachableUpdateCheckIsUpdateCheckFailed) {
    const ApiResult result = run_request(request::CheckUpdate{"   ", {}});
    ASSERT_TRUE(std::holds_alternative<result::UpdateCheckFailed>(result));
    EXPECT_EQ(std::get<result::UpdateCheckFailed>(result).message, "服务器地址为空");
}

}  // namespace
}  // namespace vantorel::api
