// The operations of version 2: each request with its headers, the room
// list's ETag, the server's description and the events request.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "api/api_operations.h"
#include "api/http_transport.h"
#include "api/lobby_client.h"
#include "api/room_events.h"
#include "support/keeping_server.h"

namespace vantorel::api {
namespace {

using test::KeepingServer;
using test::ScriptServer;

// A request that carries this key is expected to go out in version 2 form, with the protocol and
// authorization headers; the same request without a key is expected in version 1 form. The tests
// switch between the two forms by this value alone.
const std::string key(64, 'c');

// The id holds a space on purpose. In a path it must come out as r%201, and it differs from the
// "r1" that many requests name, so a check for "r 1" in a result shows that the id was read from
// the answer and not copied from the request.
const std::string room_json =
    R"({"id":"r 1","name":"n","game":"g","mod_name":"m","mod_version":"1","map_name":"mp","map_file":"f",)"
    R"("host":"h","players":1,"max_players":2,"status":"s","region":"r","require_password":false,"state":"waiting",)"
    R"("members":[]})";
// Built from room_json and so kept below it: objects at namespace scope in one source file are
// initialized in the order of their definitions.
const std::string room_body = R"({"room":)" + room_json + "}";

// Gives the request line without its line end. With no line end in the text, find gives npos and
// the whole text comes back.
std::string first_line(const std::string& request) { return request.substr(0, request.find("\r\n")); }
// The 4 skips the blank line's own "\r\n\r\n". The text must hold that blank line: npos + 4 wraps
// round to 3, and the result would then start inside the request line.
std::string body_of(const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); }
// The line ends on both sides make this a match of a whole header line, so a longer value that
// merely starts the same does not count. The request line never matches, as no line end comes
// before it; the last header does, because the blank line follows it. Case matters.
bool has_line(const std::string& request, const std::string& line) {
    return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

// Runs the same ten requests twice through one client, first with the key and then without, and
// compares what the server read with one table. The expected headers follow from whether the round
// has a key, so the table needs no second set of rows.
TEST(V2Operations, EveryRequestWithAKeyCarriesTheHeadersAndNoneWithout) {
    KeepingServer server([](platform::TcpStream& connection, const std::string& request, std::size_t) {
        std::string body = room_body;
        // The space after the path is part of the match: without it "GET /api/rooms" would also
        // fit longer paths below it. Requests that match neither line get a single room, which is
        // enough here, since the loop only asks that the result is not a failure.
        if (request.starts_with("GET /api/rooms ")) body = R"({"rooms":[]})";
        if (request.starts_with("GET /api/me ")) body = R"({"rooms":[)" + room_json + "]}";
        ScriptServer::write_all(connection, KeepingServer::kept_answer(body));
        // Without the v2 headers the connection ends after each answer.
        return request.find("X-Lobby-Protocol") != std::string::npos;
    });
    // One client for both rounds, because the connection count further down depends on what it
    // keeps open between requests.
    LobbyClient client;
    const std::string s = server.address();
    // The field request_id marks the requests that must carry an X-Request-Id when sent with a
    // key. Only creating and joining a room do; the other rows also check that the header is
    // absent.
    struct Case {
        ApiRequest request;
        std::string line;
        bool request_id;
    };
    // The round with the key comes first and leaves its connection open, as the handler returns
    // true for it. The close at the top of the second round ends that connection, so the server
    // can turn to the next one; in the first round there is nothing to close yet.
    for (const std::string& k : {key, std::string()}) {
        // The scripted server serves one connection at a time.
        client.close_connections();
        // Built anew in each round because the requests hold the round's key. The expected request
        // lines are the same for both versions; only headers and some bodies differ.
        const Case cases[] = {
            {request::ListRooms{s, k}, "GET /api/rooms HTTP/1.1", false},
            {request::CreateRoom{s, {"房", "g", "m", "1", "map", "p", 4, "自动", false}, k}, "POST /api/rooms HTTP/1.1",
             true},
            {request::JoinRoom{s, "r1", "p", k}, "POST /api/rooms/r1/join HTTP/1.1", true},
            {request::LeaveRoom{s, "r1", "p", k}, "POST /api/rooms/r1/leave HTTP/1.1", false},
            {request::SetReady{s, "r1", "p", true, 0, 0, 0, k}, "POST /api/rooms/r1/ready HTTP/1.1", false},
            {request::StartRoom{s, "r1", "p", k}, "POST /api/rooms/r1/start HTTP/1.1", false},
            {request::ReportGameEnded{s, "r1", "p", k}, "POST /api/rooms/r1/game-ended HTTP/1.1", false},
            {request::KickMember{s, "r1", "h", "t", true, k}, "POST /api/rooms/r1/kick HTTP/1.1", false},
            {request::SetOptions{s, "r1", "h", {}, k}, "POST /api/rooms/r1/options HTTP/1.1", false},
            {request::CloseRoom{s, "r1", k}, "DELETE /api/rooms/r1 HTTP/1.1", false},
        };
        for (const Case& c : cases) {
            const ApiResult result = client.run(c.request);
            EXPECT_FALSE(std::holds_alternative<result::RequestFailed>(result)) << c.line;
            // The client has its answer by now, so the last request the server recorded is the one
            // just sent.
            const std::string sent = server.requests().back();
            EXPECT_EQ(first_line(sent), c.line);
            EXPECT_EQ(has_line(sent, "X-Lobby-Protocol: 2"), !k.empty()) << c.line;
            EXPECT_EQ(has_line(sent, "Authorization: Bearer " + key), !k.empty()) << c.line;
            // Looks for the header's name alone, because the id's value is not known to the test.
            // It is expected only when both conditions hold: a key and a row marked for it.
            EXPECT_EQ(sent.find("X-Request-Id: ") != std::string::npos, !k.empty() && c.request_id) << c.line;
            // The reverse of the checks above: a request without a key asks for the connection to
            // be closed, while one with a key must not, or the connection could not be used again.
            EXPECT_EQ(has_line(sent, "Connection: close"), k.empty()) << c.line;
            if (c.line.find("/kick") != std::string::npos) {
                EXPECT_EQ(body_of(sent), R"({"player":"h","target":"t","ban":true})");
            }
        }
    }
    // Every v2 request went over one connection, each v1 request over its own.
    EXPECT_EQ(server.connections(), 1u + 10u);

    // Sent after the count, so whatever connection it uses does not disturb it. The type and the
    // size are asserted, not just expected, since std::get throws on another alternative and
    // rooms[0] needs an entry.
    const ApiResult mine = client.run(request::FindMyRooms{s, key});
    ASSERT_TRUE(std::holds_alternative<result::MyRoomsFound>(mine));
    ASSERT_EQ(std::get<result::MyRoomsFound>(mine).rooms.size(), 1u);
    EXPECT_EQ(std::get<result::MyRoomsFound>(mine).rooms[0].id, "r 1");
    EXPECT_EQ(first_line(server.requests().back()), "GET /api/me HTTP/1.1");
}

// The slot keys of the ready body go to a version 2 server only, and only
// when set; the options body names each option set and no other.
TEST(V2Operations, SlotOptionsAndJoinBodies) {
    // The same room answers whatever path was asked, and returning false ends the connection after
    // it. The cases therefore share nothing but the server.
    KeepingServer server([](platform::TcpStream& connection, const std::string&, std::size_t) {
        ScriptServer::write_all(connection, KeepingServer::kept_answer(room_body));
        return false;
    });
    const std::string s = server.address();
    // Two options are set and the others left alone. One of the two is false, which shows that an
    // option set to false is still sent: only an unset one is left out of the body.
    protocol::GameOptions options;
    options.credits = 7500;
    options.superweapons = false;
    struct Case {
        ApiRequest request;
        std::string line;
        std::string body;
    };
    // Bodies are compared as text, so the order of the keys counts as well as their values. In the
    // first row the numbers 1, 2, 3 are team, side and color, and come out as "color":3, "side":2,
    // "team":1; the 4 after the key becomes "start":4. The second row leaves the start unset but
    // the spectator flag set to false, so only "spectator" is added.
    const Case cases[] = {
        {request::SetReady{s, "r1", "p", true, 1, 2, 3, key, 4, true}, "POST /api/rooms/r1/ready HTTP/1.1",
         R"({"color":3,"player":"p","ready":true,"side":2,"team":1,"start":4,"spectator":true})"},
        {request::SetReady{s, "r1", "p", false, 1, 2, 3, key, std::nullopt, false}, "POST /api/rooms/r1/ready HTTP/1.1",
         R"({"color":3,"player":"p","ready":false,"side":2,"team":1,"spectator":false})"},
        {request::SetReady{s, "r1", "p", true, 0, 0, 0, key}, "POST /api/rooms/r1/ready HTTP/1.1",
         R"({"color":0,"player":"p","ready":true,"side":0,"team":0})"},
        // Without a key: the version 1 body, byte for byte, whatever is set.
        {request::SetReady{s, "r1", "p", true, 1, 2, 3, "", 4, true}, "POST /api/rooms/r1/ready HTTP/1.1",
         R"({"color":3,"player":"p","ready":true,"side":2,"team":1})"},
        {request::SetOptions{s, "r 1", "房主", options, key}, "POST /api/rooms/r%201/options HTTP/1.1",
         R"({"player":"房主","options":{"credits":7500,"superweapons":false}})"},
        {request::SetOptions{s, "r1", "房主", {}, key}, "POST /api/rooms/r1/options HTTP/1.1",
         R"({"player":"房主","options":{}})"},
        {request::SetAutoStart{s, "r 1", "房主", true, key}, "POST /api/rooms/r%201/auto-start HTTP/1.1",
         R"({"player":"房主","on":true})"},
        {request::SetAutoStart{s, "r1", "房主", false, key}, "POST /api/rooms/r1/auto-start HTTP/1.1",
         R"({"player":"房主","on":false})"},
        // A game that could not be started says why, to a version 2 server only.
        {request::ReportGameEnded{s, "r1", "p", key, "缺少 ra2.mix"}, "POST /api/rooms/r1/game-ended HTTP/1.1",
         R"({"player":"p","failure":"缺少 ra2.mix"})"},
        {request::ReportGameEnded{s, "r1", "p", key}, "POST /api/rooms/r1/game-ended HTTP/1.1", R"({"player":"p"})"},
        {request::ReportGameEnded{s, "r1", "p", "", "缺少 ra2.mix"}, "POST /api/rooms/r1/game-ended HTTP/1.1",
         R"({"player":"p"})"},
        // A room's password goes with the join only to a version 2 server.
        {request::JoinRoom{s, "r1", "p", key, "雪 \"1\""}, "POST /api/rooms/r1/join HTTP/1.1",
         R"({"player":"p","password":"雪 \"1\""})"},
        {request::JoinRoom{s, "r1", "p", key}, "POST /api/rooms/r1/join HTTP/1.1", R"({"player":"p"})"},
        {request::JoinRoom{s, "r1", "p", "", "雪"}, "POST /api/rooms/r1/join HTTP/1.1", R"({"player":"p"})"},
    };
    for (const Case& c : cases) {
        // Uses the free function, with no client kept from one case to the next, since this test
        // is about bodies and not about connections.
        const ApiResult result = run_request(c.request);
        ASSERT_TRUE(std::holds_alternative<result::RoomLoaded>(result)) << c.body;
        // The id is the one in room_body, even for the cases that asked about "r1".
        EXPECT_EQ(std::get<result::RoomLoaded>(result).room.id, "r 1");
        const std::string sent = server.requests().back();
        EXPECT_EQ(first_line(sent), c.line);
        EXPECT_EQ(body_of(sent), c.body);
    }
}

// The relays' requests: the list, the host's pick and the player's figures,
// each with the v2 headers and its body, and each answer read by its kind.
TEST(V2Operations, RelayRequests) {
    // Declared before the server, whose handler refers to it, so it is destroyed after the server.
    // The values are read back field by field at the end of the test.
    const std::string relays_body =
        R"({"relays":[{"id":"sh-1","name":"上海 1","ip":"203.0.113.5","port":50000,"region":"华东",)"
        R"("isp":"电信","load":12}]})";
    KeepingServer server([&](platform::TcpStream& connection, const std::string& request, std::size_t) {
        // The choice goes by path: the list gets the relays, the figures get an empty object, and
        // what remains, the host's pick, gets the room. The space after "/relay-pings" ends the
        // path there.
        std::string body = room_body;
        if (request.starts_with("GET /api/relays ")) body = relays_body;
        if (request.find("/relay-pings ") != std::string::npos) body = "{}";
        ScriptServer::write_all(connection, KeepingServer::kept_answer(body));
        return true;
    });
    LobbyClient client;
    const std::string s = server.address();
    // The expected kind is taken from an ApiResult made with an empty result of that type, so the
    // numbers follow the variant if its alternatives are reordered.
    struct Case {
        ApiRequest request;
        std::string line;
        std::string body;
        std::size_t kind;  // the result's index in ApiResult
    };
    const Case cases[] = {
        {request::ListRelays{s, "r 1", key}, "GET /api/relays HTTP/1.1", "", ApiResult(result::RelaysListed{}).index()},
        {request::SetRoomRelay{s, "r 1", "房主", "sh-1", key}, "POST /api/rooms/r%201/relay HTTP/1.1",
         R"({"player":"房主","relay":"sh-1"})", ApiResult(result::RoomLoaded{}).index()},
        {request::SetRoomRelay{s, "r1", "房主", "auto", key}, "POST /api/rooms/r1/relay HTTP/1.1",
         R"({"player":"房主","relay":"auto"})", ApiResult(result::RoomLoaded{}).index()},
        {request::ReportRelayPings{s, "r1", "玩家", {{"sh-1", 35, 0}, {"bj-2", 61, 20}}, key},
         "POST /api/rooms/r1/relay-pings HTTP/1.1",
         R"({"player":"玩家","pings":{"sh-1":{"ms":35,"loss":0},"bj-2":{"ms":61,"loss":20}}})",
         ApiResult(result::RelayPingsReported{}).index()},
    };
    for (const Case& c : cases) {
        const ApiResult result = client.run(c.request);
        // A failed request has an index of its own, so this one comparison also catches failures.
        EXPECT_EQ(result.index(), c.kind) << c.line;
        const std::string sent = server.requests().back();
        EXPECT_EQ(first_line(sent), c.line);
        EXPECT_TRUE(has_line(sent, "X-Lobby-Protocol: 2")) << c.line;
        EXPECT_TRUE(has_line(sent, "Authorization: Bearer " + key)) << c.line;
        if (!c.body.empty()) {
            EXPECT_EQ(body_of(sent), c.body);
        }
    }
    // Four requests, one connection: the handler keeps it open and the client has to use it again,
    // also when changing from GET to POST.
    EXPECT_EQ(server.connections(), 1u);

    // Neither the path nor the answer of this request names a room. The "r 1" found in the result
    // can only come from the request, which lets the result be matched to its room.
    const ApiResult listed = client.run(request::ListRelays{s, "r 1", key});
    ASSERT_TRUE(std::holds_alternative<result::RelaysListed>(listed));
    const auto& relays = std::get<result::RelaysListed>(listed);
    EXPECT_EQ(relays.room_id, "r 1");
    ASSERT_EQ(relays.relays.size(), 1u);
    EXPECT_EQ(relays.relays[0], (protocol::RelayInfo{"sh-1", "上海 1", "203.0.113.5", 50000, "华东", "电信", 12}));
    // With no figures at all the report still succeeds. The answer is an empty object, so here too
    // the room's id is carried over from the request.
    const ApiResult reported = client.run(request::ReportRelayPings{s, "r 1", "玩家", {}, key});
    ASSERT_TRUE(std::holds_alternative<result::RelayPingsReported>(reported));
    EXPECT_EQ(std::get<result::RelayPingsReported>(reported).room_id, "r 1");
}

// A chat line: its bytes, the one request id a retry would repeat, the
// event number it got, and a refusal as the server words it.
TEST(V2Operations, ChatLine) {
    KeepingServer server([](platform::TcpStream& connection, const std::string&, std::size_t index) {
        // The first line is accepted and gets number 7; a later one is refused. The position of
        // the request decides, not its text, so the order of the two sends below matters.
        if (index == 0) {
            ScriptServer::write_all(connection, KeepingServer::kept_answer(R"({"seq":7})"));
        } else {
            // Written out by hand because the status is not 200. The length must be that of the
            // UTF-8 bytes, which size() gives; a count of characters would be too small for this
            // text and cut it short.
            const std::string refusal = R"({"error":"发言太快，请稍后再试"})";
            ScriptServer::write_all(connection,
                                    "HTTP/1.1 429 Too Many Requests\r\nContent-Type: application/json\r\n"
                                    "Content-Length: " +
                                        std::to_string(refusal.size()) + "\r\n\r\n" + refusal);
        }
        return index == 0;
    });
    LobbyClient client;
    const ApiResult sent = client.run(request::SendChat{server.address(), "r 1", "玩家", "大家好 \"gl\"", key});
    ASSERT_TRUE(std::holds_alternative<result::ChatSent>(sent));
    EXPECT_EQ(std::get<result::ChatSent>(sent).seq, 7u);
    const std::string request = server.requests().at(0);
    EXPECT_EQ(first_line(request), "POST /api/rooms/r%201/chat HTTP/1.1");
    EXPECT_TRUE(has_line(request, "X-Lobby-Protocol: 2"));
    EXPECT_TRUE(has_line(request, "Authorization: Bearer " + key));
    EXPECT_NE(request.find("\r\nX-Request-Id: "), std::string::npos);
    EXPECT_EQ(body_of(request), R"({"player":"玩家","text":"大家好 \"gl\""})");

    // The refusal is checked in two forms: the message joins the status and the server's own words
    // for the player to read, and the status stands apart as a number for code to act on.
    const ApiResult refused = client.run(request::SendChat{server.address(), "r 1", "玩家", "再说一句", key});
    ASSERT_TRUE(std::holds_alternative<result::RequestFailed>(refused));
    EXPECT_EQ(std::get<result::RequestFailed>(refused).message, "服务器返回 429: 发言太快，请稍后再试");
    EXPECT_EQ(std::get<result::RequestFailed>(refused).status, 429);
}

// The create request the server read and then lost is sent again with the
// same request id, so the server makes one room.
TEST(V2Operations, CreateIsSentAgainWithTheSameRequestId) {
    // The index counts requests over both connections: 0 is the room list, 1 the create request
    // that gets no answer, 2 the same request sent again, which gets the room.
    KeepingServer server([](platform::TcpStream& connection, const std::string&, std::size_t index) {
        if (index == 1) return false;  // read, then closed unanswered
        ScriptServer::write_all(connection, KeepingServer::kept_answer(index == 0 ? R"({"rooms":[]})" : room_body));
        return true;
    });
    LobbyClient client;
    // The list comes first so that a kept connection exists. The create request then goes out on
    // it and meets the close there, which is the case this test is about.
    ASSERT_TRUE(std::holds_alternative<result::RoomsLoaded>(client.run(request::ListRooms{server.address(), key})));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const ApiResult created =
        client.run(request::CreateRoom{server.address(), {"房", "g", "m", "1", "map", "p", 4, "自动", false}, key});
    ASSERT_TRUE(std::holds_alternative<result::RoomLoaded>(created));
    const auto requests = server.requests();
    // Asserted before the entries are used: the list, the lost create and its repeat.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_NE(requests[1].find("\r\nX-Request-Id: "), std::string::npos);
    // Whole requests are compared, headers and body, so the id must be the same and nothing else
    // may change. A new id would make the repeat look like a second room to be created.
    EXPECT_EQ(requests[1], requests[2]);
    // The list and the lost create share the first connection; the repeat needs a second one, as
    // the server closed the first.
    EXPECT_EQ(server.connections(), 2u);
}

// If-None-Match only after an ETag from that server; a 304 gives the rooms
// kept from the answer that carried it.
TEST(V2Operations, RoomListByETag) {
    // Four lists run through this handler: the first answer has rooms but no ETag, the second has
    // both, and the third and fourth are asked with the ETag and get a 304. A 304 has no body, so
    // the client must not wait for one and must take the rooms from the second answer.
    KeepingServer server([](platform::TcpStream& connection, const std::string& request, std::size_t index) {
        if (request.find("If-None-Match: \"run-1\"") != std::string::npos) {
            ScriptServer::write_all(connection, "HTTP/1.1 304 Not Modified\r\nETag: \"run-1\"\r\n\r\n");
        } else if (index == 0) {
            ScriptServer::write_all(connection, KeepingServer::kept_answer(R"({"rooms":[)" + room_json + "]}"));
        } else {
            ScriptServer::write_all(connection, KeepingServer::kept_answer(R"({"rooms":[)" + room_json + "]}",
                                                                           "ETag: \"run-1\"\r\n"));
        }
        return true;
    });
    LobbyClient client;
    // The same checks hold in each round, whether the rooms came in the answer or were kept from
    // before; the caller cannot tell a 304 from a full list.
    for (int i = 0; i < 4; ++i) {
        const ApiResult listed = client.run(request::ListRooms{server.address(), key});
        ASSERT_TRUE(std::holds_alternative<result::RoomsLoaded>(listed)) << i;
        ASSERT_EQ(std::get<result::RoomsLoaded>(listed).rooms.size(), 1u) << i;
        EXPECT_EQ(std::get<result::RoomsLoaded>(listed).rooms[0].id, "r 1") << i;
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].find("If-None-Match"), std::string::npos) << "no ETag yet";
    EXPECT_EQ(requests[1].find("If-None-Match"), std::string::npos) << "the first answer had no ETag";
    EXPECT_TRUE(has_line(requests[2], "If-None-Match: \"run-1\""));
    EXPECT_TRUE(has_line(requests[3], "If-None-Match: \"run-1\""));

    // A version 1 list of the same server never asks by ETag.
    ScriptServer v1(
        ScriptServer::answer(ScriptServer::http_answer("HTTP/1.1 200 OK", R"({"rooms":[]})", "ETag: \"x\"\r\n")));
    // This server does send an ETag with its first answer, so the missing header in the second
    // request is due to the version and not to having nothing to send.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(std::holds_alternative<result::RoomsLoaded>(client.run(request::ListRooms{v1.address(), ""})));
    EXPECT_EQ(v1.requests()[1].find("If-None-Match"), std::string::npos);
}

// Checks how one request sorts servers. A 404, or a 200 without a protocol number of at least 2,
// means version 1; a readable description with 2 or more means version 2. Busy or failing servers,
// and ones that give no answer, leave the question open, so a passing fault does not count as
// version 1.
TEST(V2Operations, WhatTheServersDescriptionDecides) {
    std::uint16_t free_port = 0;
    {
        // Port 0 lets the system choose a free port. The listener lives only inside this block, so
        // nothing of this test listens on that port when it is used later.
        auto listener = platform::TcpListener::bind_loopback(0);
        ASSERT_TRUE(listener.ok());
        free_port = listener->port();
    }
    // How the three show in a result: v1 is ServerDescribed without info, v2 is ServerDescribed
    // with info, and undecided is the separate type ServerUndecided with a message.
    enum class Decision { v1, v2, undecided };
    struct Case {
        const char* what;
        std::string answer;  // empty: nobody listens
        Decision decision;
    };
    const std::string v2 =
        R"({"protocol":2,"name":"大厅","motd":"欢迎","features":["identity","events"],"limits":{"chat_chars":200,"max_players":8}})";
    // The row with "features":7 is the fine one: the protocol number says version 2, but the list
    // of features is not a list. It must not fall back to version 1, as a body that is not JSON
    // does.
    const Case cases[] = {
        {"404", "HTTP/1.1 404 Not Found\r\n\r\n{\"error\":\"not found\"}", Decision::v1},
        {"protocol 1", "HTTP/1.1 200 OK\r\n\r\n{\"protocol\":1}", Decision::v1},
        {"no protocol", "HTTP/1.1 200 OK\r\n\r\n{\"name\":\"x\"}", Decision::v1},
        {"not JSON", "HTTP/1.1 200 OK\r\n\r\n<html></html>", Decision::v1},
        {"protocol 2", "HTTP/1.1 200 OK\r\n\r\n" + v2, Decision::v2},
        {"protocol 3", "HTTP/1.1 200 OK\r\n\r\n{\"protocol\":3}", Decision::v2},
        {"protocol 2, description unreadable", "HTTP/1.1 200 OK\r\n\r\n{\"protocol\":2,\"features\":7}",
         Decision::undecided},
        {"500", "HTTP/1.1 500 Oops\r\n\r\n", Decision::undecided},
        {"503", "HTTP/1.1 503 Busy\r\n\r\n", Decision::undecided},
        {"429", "HTTP/1.1 429 Too Many\r\n\r\n", Decision::undecided},
        {"closed unanswered", "", Decision::undecided},
        {"refused connection", "refused", Decision::undecided},
    };
    for (const Case& c : cases) {
        std::optional<ScriptServer> server;
        std::string address = "127.0.0.1:" + std::to_string(free_port);
        // Only the word "refused" leaves the address on the port found above. The other rows get a
        // server of their own, made for this case and gone at its end.
        if (c.answer != "refused") {
            server.emplace(ScriptServer::answer(c.answer));
            address = server->address();
        }
        const ApiResult result = run_request(request::DescribeServer{address});
        if (server) {
            ASSERT_EQ(server->requests().size(), 1u) << c.what;
            EXPECT_EQ(first_line(server->requests()[0]), "GET /api/server HTTP/1.1") << c.what;
            // The version is what this request is sent to find out, so it may not claim one yet.
            EXPECT_EQ(server->requests()[0].find("X-Lobby-Protocol"), std::string::npos) << c.what;
        }
        switch (c.decision) {
            case Decision::v1:
                ASSERT_TRUE(std::holds_alternative<result::ServerDescribed>(result)) << c.what;
                EXPECT_FALSE(std::get<result::ServerDescribed>(result).info) << c.what;
                EXPECT_EQ(std::get<result::ServerDescribed>(result).server, address) << c.what;
                break;
            case Decision::v2:
                ASSERT_TRUE(std::holds_alternative<result::ServerDescribed>(result)) << c.what;
                ASSERT_TRUE(std::get<result::ServerDescribed>(result).info) << c.what;
                // At least 2 and not exactly 2: a server with protocol 3 is also taken as version
                // 2.
                EXPECT_GE(std::get<result::ServerDescribed>(result).info->protocol, 2u) << c.what;
                break;
            case Decision::undecided:
                ASSERT_TRUE(std::holds_alternative<result::ServerUndecided>(result)) << c.what;
                EXPECT_FALSE(std::get<result::ServerUndecided>(result).message.empty()) << c.what;
                EXPECT_EQ(std::get<result::ServerUndecided>(result).server, address) << c.what;
                break;
        }
    }
    // The table only looked at the decision; this reads the fields. The features listed are
    // "identity" and "events", so has("chat") must be false.
    ScriptServer described(ScriptServer::answer("HTTP/1.1 200 OK\r\n\r\n" + v2));
    const ApiResult result = run_request(request::DescribeServer{described.address()});
    ASSERT_TRUE(std::holds_alternative<result::ServerDescribed>(result));
    const auto& info = *std::get<result::ServerDescribed>(result).info;
    EXPECT_EQ(info.name, "大厅");
    EXPECT_EQ(info.motd, "欢迎");
    EXPECT_TRUE(info.has("events"));
    EXPECT_FALSE(info.has("chat"));
}

// Follows three events requests over one connection: one with an event to return, one whose wait
// is too long, and one the server refuses. The number after which events are wanted also tells the
// handler which answer to give.
TEST(V2Operations, EventsRequest) {
    const std::string events =
        R"({"seq":8,"events":[{"seq":8,"kind":"chat","player":"甲","text":"你好","at":1700000000}],"room":)" +
        room_json + "}";
    KeepingServer server([&events](platform::TcpStream& connection, const std::string& request, std::size_t) {
        // Only the request after event 9 is refused. Its answer states a length, so the client can
        // tell where the body ends and the connection can stay open.
        if (request.find("/events?after=9") != std::string::npos) {
            const std::string refusal = R"({"error":"你已被房主移出此房间"})";
            ScriptServer::write_all(connection, "HTTP/1.1 403 Forbidden\r\nContent-Length: " +
                                                    std::to_string(refusal.size()) + "\r\n\r\n" + refusal);
        } else {
            ScriptServer::write_all(connection, KeepingServer::kept_answer(events));
        }
        return true;
    });
    LobbyClient client;
    // The last two arguments are the number of the last event known and the seconds to wait: 7 and
    // 0 become after=7&wait=0. The answer brings event 8 together with the room.
    const auto answer = client.fetch_events(server.address(), key, "r 1", 7, 0);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->seq, 8u);
    ASSERT_EQ(answer->events.size(), 1u);
    EXPECT_EQ(answer->events[0].text, "你好");
    EXPECT_EQ(answer->room.id, "r 1");
    // The wait is capped at the server's longest.
    ASSERT_TRUE(client.fetch_events(server.address(), key, "r 1", 8, 3600).ok());
    // A refusal is an error with its status beside it, so the caller can tell a 403 from a failure
    // that had no answer.
    const auto refused = client.fetch_events(server.address(), key, "r 1", 9, 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.refusal_status(), 403);
    EXPECT_EQ(refused.error(), "服务器返回 403: 你已被房主移出此房间");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(first_line(requests[0]), "GET /api/rooms/r%201/events?after=7&wait=0 HTTP/1.1");
    // The 3600 seconds asked for went out as 20.
    EXPECT_EQ(first_line(requests[1]), "GET /api/rooms/r%201/events?after=8&wait=20 HTTP/1.1");
    EXPECT_TRUE(has_line(requests[0], "Authorization: Bearer " + key));
    EXPECT_EQ(server.connections(), 1u);
}

// The events request waits as long as the server may hold it: a held
// answer that comes after the ordinary receive time-out still arrives.
TEST(V2Operations, EventsRequestOutlastsTheOrdinaryReceiveTimeOut) {
    const std::string events = R"({"seq":1,"events":[],"room":)" + room_json + "}";
    KeepingServer server([&events](platform::TcpStream& connection, const std::string&, std::size_t) {
        // Measured from the client's own constant, so the answer stays half a second too late for
        // an ordinary request if that constant changes. The wait of 7 seconds asked for below has
        // to be looked at again in that case.
        std::this_thread::sleep_for(receive_timeout + std::chrono::milliseconds(500));
        ScriptServer::write_all(connection, KeepingServer::kept_answer(events));
        return true;
    });
    LobbyClient client;
    const auto answer = client.fetch_events(server.address(), key, "r", 1, 7);
    ASSERT_TRUE(answer.ok()) << answer.error();
    // An answer without events is a success, not an error: it is what a wait that ends with
    // nothing new looks like.
    EXPECT_TRUE(answer->events.empty());
}

}  // namespace
}  // namespace vantorel::api
