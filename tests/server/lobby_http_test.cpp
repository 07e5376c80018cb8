// What the server refuses at the HTTP level: bodies, lengths, paths; the
// exact shape of its answers; and the connection itself, byte by byte.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/socket.h"
#include "server/lobby_test_support.h"

namespace vantorel::server {
namespace {

// The table goes through two decoders, one for room actions and one for room creation, and each
// row breaks one rule: no body, no JSON, a missing, null, mistyped or repeated field, text after
// the object, or a number that is too large, negative or fractional.
TEST(LobbyServer, BodiesAreDecodedStrictly) {
    const RunningServer server;
    const std::string id = server.create(room_request("a")).id;
    const std::string rooms = "/api/rooms";
    const std::string join = rooms + "/" + id + "/join";
    const std::string ready = rooms + "/" + id + "/ready";
    struct Case {
        std::string path;
        std::string body;
        // Left empty where the message is not pinned down. The prefix check then still demands the
        // 400 and its general text, but accepts whatever detail follows.
        std::string reason;  // the reader's message, after the 400 prefix
    };
    const Case cases[] = {
        {join, "", ""},
        {join, "player=b", ""},
        {join, "{}", "missing field `player`"},
        {join, R"({"player":null})", ""},
        {join, R"({"player":7})", ""},
        {join, R"({"player":"b","player":"c"})", "duplicate field `player`"},
        {join, R"({"player":"b"} {})", ""},
        {ready, R"({"color":0,"player":"a","ready":true,"side":0,"team":256})", ""},
        {ready, R"({"color":-1,"player":"a","ready":true,"side":0,"team":0})", ""},
        {ready, R"({"color":1.0,"player":"a","ready":true,"side":0,"team":0})", ""},
        {ready, R"({"color":0,"player":"a","ready":1,"side":0,"team":0})", ""},
        {ready, R"({"player":"a","ready":true,"side":0,"team":0})", "missing field `color`"},
        {rooms,
         R"({"name":"n","game":"g","mod_name":"m","mod_version":"1","map_name":"m","host":"h",)"
         R"("max_players":4,"region":"r"})",
         "missing field `require_password`"},
        {rooms,
         R"({"name":"n","game":"g","mod_name":"m","mod_version":"1","map_name":"m","host":"h",)"
         R"("max_players":"4","region":"r","require_password":false})",
         ""},
    };
    for (const Case& c : cases) {
        const Result<std::string> answer = server.fetch("POST", c.path, c.body);
        // An assertion, because the next line reads the error, which exists only if the request
        // was refused.
        ASSERT_FALSE(answer) << c.body;
        EXPECT_TRUE(answer.error().starts_with("服务器返回 400: 请求内容无效: " + c.reason))
            << c.body << ": " << answer.error();
    }
    // A body in the array form of the record is one the decoder accepts.
    EXPECT_TRUE(server.fetch("POST", join, R"(["b"])")) << "array form";
    // Two players are the host "a" and the "b" of the array body just accepted, so no refused join
    // left anyone behind in the room.
    EXPECT_EQ(server.rooms().at(0).players, 2u);
}

TEST(LobbyServer, OversizedBodiesAreRefusedWith413) {
    const RunningServer server;
    protocol::CreateRoomRequest huge = room_request("a");
    // The name alone is 20000 bytes, so the size is what gets this otherwise ordinary request
    // refused.
    huge.name = std::string(20000, 'x');
    EXPECT_EQ(failure_of(server.send<request::CreateRoom>(huge)), "服务器返回 413: 请求内容过大");
    // The refusal must also leave no trace: no room may have been created from part of the body.
    EXPECT_TRUE(server.rooms().empty());
}

TEST(LobbyServer, RoomIdsArePathSegmentsDecodedFromTheRawPath) {
    const RunningServer server;
    const std::string id = server.create(room_request("a")).id;
    std::string escaped;  // every byte of the id escaped, which a client may do
    for (const char c : id) {
        static constexpr char hex[] = "0123456789ABCDEF";
        // Each byte becomes a percent sign and two hex digits, so '-' (0x2D) turns into "%2D". The
        // cast keeps a negative char from giving a negative index after the shift; the low half
        // needs none, since the mask already yields 0 to 15.
        escaped += {'%', hex[static_cast<unsigned char>(c) >> 4], hex[c & 0xF]};
    }
    // Succeeds only if the segment is decoded before the room is looked up. It also seats "b",
    // which the last check of this test counts on.
    EXPECT_TRUE(server.fetch("POST", "/api/rooms/" + escaped + "/join", R"({"player":"b"})"));

    struct Case {
        std::string method;
        std::string path;
        std::string failure;
    };
    // The expected text tells apart where a request fails. With "%2F" the id and "join" form one
    // segment, so DELETE looks for a room of that odd name and finds none, while POST has no
    // action segment and matches no route. A malformed escape is a 400 instead: 'G' is no hex
    // digit, and "%2" ends after one digit.
    const Case cases[] = {
        // An escaped slash stays inside the id instead of making a new segment.
        {"POST", "/api/rooms/" + id + "%2Fjoin", "服务器返回 404: 接口不存在"},
        {"DELETE", "/api/rooms/" + id + "%2Fjoin", "服务器返回 404: 房间不存在"},
        {"DELETE", "/api/rooms/" + id + "/join", "服务器返回 404: 接口不存在"},
        {"POST", "/api/rooms/" + id + "/explode", "服务器返回 404: 接口不存在"},
        {"POST", "/api/rooms/" + id + "/join/more", "服务器返回 404: 接口不存在"},
        {"POST", "/api/rooms/%G1/join", "服务器返回 400: 房间编号无效"},
        {"POST", "/api/rooms/ab%2/join", "服务器返回 400: 房间编号无效"},
        {"GET", "/api/nothing", "服务器返回 404: 接口不存在"},
    };
    for (const Case& c : cases) {
        // The same valid join body goes with every row, so a path wrongly taken for a join would
        // really seat "c" and show up in the check after the loop.
        const Result<std::string> answer = server.fetch(c.method, c.path, R"({"player":"c"})");
        // An accepted request is turned into a text that equals no expected failure, so it is
        // reported as a mismatch and the remaining rows still run.
        EXPECT_EQ(answer ? "<accepted>" : answer.error(), c.failure) << c.method << " " << c.path;
    }
    EXPECT_EQ(names_of(server.rooms().at(0)), (std::vector<std::string>{"a", "b"}));
}

TEST(LobbyServer, AnswersKeepTheRecordsKeyOrder) {
    const RunningServer server;
    const std::string id = ready_pair(server, "a", "b");
    // The room has to be started first: a waiting room carries a null start_payload, which would
    // have no keys to compare.
    server.act(server.send<request::StartRoom>(id, "a"));
    const Result<std::string> body = server.fetch("GET", "/api/rooms");
    ASSERT_TRUE(body) << body.error();
    // The ordered JSON type is essential here. Plain nlohmann::json sorts object keys, which would
    // hide the order the server wrote them in.
    const auto keys = [](const nlohmann::ordered_json& object) {
        std::vector<std::string> names;
        for (const auto& item : object.items()) names.push_back(item.key());
        return names;
    };
    const nlohmann::ordered_json room = nlohmann::ordered_json::parse(*body).at("rooms").at(0);
    EXPECT_EQ(keys(room), (std::vector<std::string>{"id", "name", "game", "mod_name", "mod_version", "map_name",
                                                    "map_file", "host", "players", "max_players", "status", "region",
                                                    "require_password", "state", "members", "start_payload"}));
    EXPECT_EQ(keys(room.at("members").at(0)),
              (std::vector<std::string>{"name", "team", "side", "color", "ready", "host"}));
    EXPECT_EQ(keys(room.at("start_payload")), (std::vector<std::string>{"game_id", "tunnel_ip", "tunnel_port", "seed",
                                                                        "map_name", "map_file", "players"}));
    EXPECT_EQ(keys(room.at("start_payload").at("players").at(0)),
              (std::vector<std::string>{"name", "tunnel_id", "side", "color", "host"}));
    // Compared as text, so spacing counts as well as content.
    EXPECT_EQ(server.fetch("DELETE", "/api/rooms/" + id).value(), R"({"closed":true})");
}

// ---------------------------------------------------------------------------
// The connection itself, byte by byte

// Sends the bytes and reads until the server closes; fails if it never does.
std::string raw_exchange(std::uint16_t port, const std::string& bytes) {
    auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", port);
    // Every failure in this function comes back as a text in angle brackets. It matches no
    // expected answer, so the caller's check fails and prints the cause.
    if (!endpoints || endpoints->empty()) return "<no endpoint>";
    auto stream = platform::TcpStream::connect(endpoints->front(), std::chrono::seconds(20));
    if (!stream) return "<connect failed: " + stream.error() + ">";
    // Without a limit, a connection the server keeps open would hang the test; with it, the wait
    // ends after 20 seconds in the "still open" result below.
    if (!stream->set_receive_timeout(std::chrono::seconds(20))) return "<no time-out>";
    // One send may take only part of the bytes, so the loop goes on from wherever the last one
    // stopped.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto count = stream->send(bytes.data() + sent, bytes.size() - sent);
        if (!count) return "<send failed: " + count.error() + ">";
        sent += *count;
    }
    std::string answer;
    char buffer[4096];
    for (;;) {
        const auto count = stream->receive(buffer, sizeof buffer);
        if (!count) return "<still open: " + count.error() + ">";
        // Zero bytes means the peer has closed its side. This is the only way out that returns the
        // answer, so getting one at all shows that the server closed the connection.
        if (*count == 0) return answer;
        answer.append(buffer, *count);
    }
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // The search resumes one character after each hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST(LobbyServer, EveryAnswerClosesItsConnectionAndSaysSo) {
    const RunningServer server;
    struct Case {
        std::string request;
        std::string status_line;
        std::string body;
    };
    const std::string host = "Host: 127.0.0.1\r\n";
    // The first row asks for keep-alive and must be closed all the same. The rows refused with 411
    // or 413 never send a body, so a server that waited for one would run into the time-out of
    // raw_exchange instead of matching.
    const Case cases[] = {
        {"GET /api/rooms HTTP/1.1\r\n" + host + "Connection: keep-alive\r\n\r\n", "HTTP/1.1 200 OK", R"({"rooms":[]})"},
        {"GET /api/rooms HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 200 OK", R"({"rooms":[]})"},
        {"POST /api/rooms HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", "HTTP/1.1 411 Length Required",
         R"({"error":"请求必须带 Content-Length"})"},
        {"POST /api/rooms HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 411 Length Required",
         R"({"error":"请求必须带 Content-Length"})"},
        // Declared far beyond the limit: refused before any of it is read.
        {"POST /api/rooms HTTP/1.1\r\n" + host + "Content-Length: 100000000\r\n\r\n", "HTTP/1.1 413 Content Too Large",
         R"({"error":"请求内容过大"})"},
        // A method the API does not use, refused before its body is read.
        {"PUT /api/rooms HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed",
         R"({"error":"不支持的请求方法"})"},
        {"GET /api/rooms HTTP/1.1\r\n" + host + "X-Padding: " + std::string(9000, 'p') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large", R"({"error":"请求头过大"})"},
    };
    for (const Case& c : cases) {
        const std::string answer = raw_exchange(server.port(), c.request);
        const std::size_t head_end = answer.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos) << c.request << answer;
        // Two of the four bytes found are kept, so the last header line still ends in a line break
        // and the search for "Connection: close" can match it there too.
        const std::string head = answer.substr(0, head_end + 2);
        EXPECT_TRUE(head.starts_with(c.status_line + "\r\n")) << head;
        // The leading line break ties the match to the start of a header line, and the count of
        // one rules out a repeated header.
        EXPECT_EQ(occurrences(head, "\r\nConnection: close\r\n"), 1u) << head;
        // Runs to the end of the stream, so stray bytes after the body would fail as well.
        EXPECT_EQ(answer.substr(head_end + 4), c.body) << c.request;
    }
}

// A poll that names the list it holds gets 304 and no body until the rooms
// change; the tag is the run's and the change counter's.
TEST(LobbyServer, TheRoomListAnswersIfNoneMatchWith304UntilItChanges) {
    const RunningServer server;
    const std::string id = server.create(room_request("a")).id;
    // A room id starts with the run's tag, followed by '-'. The list's tag must carry the same
    // one, which is checked below.
    const std::string run_tag = id.substr(0, id.find('-'));
    // Each poll opens a connection of its own. An empty argument leaves the If-None-Match header
    // out altogether instead of sending it without a value.
    const auto poll = [&](const std::string& if_none_match) {
        std::string request = "GET /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (!if_none_match.empty()) request += "If-None-Match: " + if_none_match + "\r\n";
        return raw_exchange(server.port(), request + "\r\n");
    };
    const auto etag_of = [](const std::string& answer) {
        const std::size_t at = answer.find("\r\nETag: ");
        if (at == std::string::npos) return std::string("<none>");
        // Eight is the length of the searched text: the line break (2), "ETag:" (5) and the space
        // (1). The value is returned with its quotes, ready to be sent back as it is.
        const std::size_t begin = at + 8;
        return answer.substr(begin, answer.find("\r\n", begin) - begin);
    };
    const std::string first = poll("");
    ASSERT_TRUE(first.starts_with("HTTP/1.1 200 OK\r\n")) << first;
    const std::string etag = etag_of(first);
    ASSERT_TRUE(etag.starts_with("\"" + run_tag + "-") && etag.ends_with("\"")) << etag;

    // The held tag has to be recognised in its plain form, in its weak form, as the second entry
    // of a list, and through the wildcard.
    for (const std::string& asked : {etag, "W/" + etag, "\"other\", " + etag, std::string("*")}) {
        const std::string again = poll(asked);
        EXPECT_TRUE(again.starts_with("HTTP/1.1 304 Not Modified\r\n")) << asked << ": " << again;
        EXPECT_EQ(etag_of(again), etag) << asked;
        // Ending in the blank line after the headers means that nothing follows them.
        EXPECT_TRUE(again.ends_with("\r\n\r\n")) << "no body: " << again;
    }
    // The right run with another counter must not match. Creating the room has already moved the
    // counter past 0, so this stands for a list the client fetched earlier.
    EXPECT_TRUE(poll("\"" + run_tag + "-0\"").starts_with("HTTP/1.1 200 OK\r\n")) << "an older list";

    // A join is enough to count as a change, though the number of rooms stays the same. The old
    // tag must now get the full list with "b" in it, and the new tag a 304 again.
    server.act(server.send<request::JoinRoom>(id, "b"));
    const std::string changed = poll(etag);
    EXPECT_TRUE(changed.starts_with("HTTP/1.1 200 OK\r\n")) << changed;
    EXPECT_NE(etag_of(changed), etag);
    EXPECT_NE(changed.find("\"name\":\"b\""), std::string::npos) << changed;
    EXPECT_TRUE(poll(etag_of(changed)).starts_with("HTTP/1.1 304 Not Modified\r\n"));
}

// Version 1's bytes, written out by hand: what every version 1 client was
// built against.
std::string v1_member(const std::string& name, int color, bool ready, bool host) {
    // The name is pasted in unescaped, so callers must pass one that needs no JSON escaping. For
    // example, ("b", 1, false, false) gives
    // {"name":"b","team":0,"side":0,"color":1,"ready":false,"host":false}.
    return R"({"name":")" + name + R"(","team":0,"side":0,"color":)" + std::to_string(color) + R"(,"ready":)" +
           (ready ? "true" : "false") + R"(,"host":)" + (host ? "true" : "false") + "}";
}
// The payload is ready-made JSON, and it also decides the phase: the text "null" yields the
// waiting status and state, anything else the in-game status with "starting". The player count
// follows from the members, while the other values are fixed and must agree with the create
// request in the test below.
std::string v1_room(const std::string& id, const std::vector<std::string>& members, const std::string& payload) {
    std::string text = R"({"id":")" + id +
                       R"(","name":"新房间","game":"红色警戒2","mod_name":"共和国之辉","mod_version":"1.0",)"
                       R"("map_name":"冰天雪地","map_file":"2_snow_valley.map","host":"a","players":)" +
                       std::to_string(members.size()) + R"(,"max_players":2,"status":")" +
                       (payload == "null" ? "等待中" : "游戏中") +
                       R"(","region":"自动","require_password":false,"state":")" +
                       (payload == "null" ? "waiting" : "starting") + R"(","members":[)";
    for (std::size_t i = 0; i < members.size(); ++i) text += (i == 0 ? "" : ",") + members[i];
    return text + R"(],"start_payload":)" + payload + "}";
}

// A whole match of version 1 requests, as raw bytes, against a server that
// also holds a version 2 room: every answer is version 1's, byte for byte.
TEST(LobbyServer, VersionOneRequestsGetVersionOneBytesBesideVersionTwoRooms) {
    const RunningServer server;
    // Returns the body alone. Each extra header line must bring its own line break, since the
    // blank line that ends the head is added straight after them.
    const auto post = [&](const std::string& path, const std::string& body, const std::string& extra = "") {
        const std::string answer =
            raw_exchange(server.port(), "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body);
        return answer.substr(answer.find("\r\n\r\n") + 4);
    };
    // Version 2 answers leave the connection open, and raw_exchange reads until it closes, so
    // these requests have to ask for the close themselves.
    const std::string v2_headers =
        "Connection: close\r\nX-Lobby-Protocol: 2\r\nAuthorization: Bearer " + std::string(64, 'e') + "\r\n";
    // No map_file is sent, yet the expected room names one: the server adds it.
    const std::string create =
        R"({"name":"新房间","game":"红色警戒2","mod_name":"共和国之辉","mod_version":"1.0","map_name":"冰天雪地",)"
        R"("host":"a","max_players":2,"region":"自动","require_password":false})";
    std::string v2_body = create;
    // Ten is the length of "host":"a" with its quotes and colon, so exactly that pair is replaced.
    v2_body.replace(v2_body.find(R"("host":"a")"), 10, R"("host":"新版房主")");
    // Created before the version 1 room, so that it comes first in the list read later on.
    const std::string v2_create = post("/api/rooms", v2_body, v2_headers);
    ASSERT_NE(v2_create.find(R"("protocol":2)"), std::string::npos) << v2_create;

    const std::string created = post("/api/rooms", create);
    // The id is cut out by position: {"room":{"id":" is 15 characters long, and the id runs from
    // there to the next quote. This holds as long as "id" is the room's first key.
    const std::string id = created.substr(15, created.find('"', 15) - 15);
    // The host counts as ready from the moment the room is created, without a ready request.
    const std::string host_member = v1_member("a", 0, true, true);
    EXPECT_EQ(created, R"({"room":)" + v1_room(id, {host_member}, "null") + "}");
    const std::string rooms = "/api/rooms/" + id;
    const std::string other_v2 =
        "Connection: close\r\nX-Lobby-Protocol: 2\r\nAuthorization: Bearer " + std::string(64, 'f') + "\r\n";
    EXPECT_EQ(post(rooms + "/join", R"({"player":"新版"})", other_v2).find("\"error\""), std::string::npos)
        << "a v1 room takes v2 players";
    // The version 2 guest has to leave again, because the room holds two and "b" needs the second
    // seat.
    EXPECT_EQ(post(rooms + "/leave", R"({"player":"新版"})", other_v2).find("\"error\""), std::string::npos);
    EXPECT_EQ(post(rooms + "/join", R"({"player":"b"})"),
              R"({"room":)" + v1_room(id, {host_member, v1_member("b", 1, false, false)}, "null") + "}");
    const std::string ready = R"({"player":"b","ready":true,"team":0,"side":0,"color":1})";
    const std::string both_ready = v1_room(id, {host_member, v1_member("b", 1, true, false)}, "null");
    EXPECT_EQ(post(rooms + "/ready", ready), R"({"room":)" + both_ready + "}");

    const std::string started = post(rooms + "/start", R"({"player":"a"})");
    // The game id and the seed cannot be known beforehand, so they are copied from the answer as
    // text, and everything around them is still compared exactly. The 3 covers two quotes and the
    // colon: for "seed" the value starts 7 characters after the match and ends before the next ','
    // or '}'.
    const auto number_after = [&](const std::string& key) {
        const std::size_t at = started.find("\"" + key + "\":") + key.size() + 3;
        return started.substr(at, started.find_first_of(",}", at) - at);
    };
    // The ids the relay allocated, whatever they are: two, distinct, non-zero.
    const nlohmann::json players = nlohmann::json::parse(started).at("room").at("start_payload").at("players");
    const auto tunnel_id = [&](int player) { return players.at(player).at("tunnel_id").get<std::uint16_t>(); };
    EXPECT_NE(tunnel_id(0), tunnel_id(1));
    EXPECT_NE(tunnel_id(0), 0);
    EXPECT_NE(tunnel_id(1), 0);
    // Rebuilt by hand in version 1's key order. Only the game id, the seed and the tunnel ids come
    // from the answer; the address and port must be those of the test tunnel.
    const std::string payload = R"({"game_id":)" + number_after("game_id") + R"(,"tunnel_ip":")" + test_tunnel().ip +
                                R"(","tunnel_port":)" + std::to_string(test_tunnel().port) + R"(,"seed":)" +
                                number_after("seed") +
                                R"(,"map_name":"冰天雪地","map_file":"2_snow_valley.map","players":[)"
                                R"({"name":"a","tunnel_id":)" +
                                std::to_string(tunnel_id(0)) +
                                R"(,"side":0,"color":0,"host":true},)"
                                R"({"name":"b","tunnel_id":)" +
                                std::to_string(tunnel_id(1)) + R"(,"side":0,"color":1,"host":false}]})";
    const std::string starting = v1_room(id, {host_member, v1_member("b", 1, true, false)}, payload);
    EXPECT_EQ(started, R"({"room":)" + starting + "}");
    const std::string listed = raw_exchange(server.port(), "GET /api/rooms HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const std::string list_body = listed.substr(listed.find("\r\n\r\n") + 4);
    // The comma in front shows that another room precedes this one, so the version 2 room is in
    // the list too and the key check below covers it as well.
    EXPECT_TRUE(list_body.ends_with("," + starting + "]}")) << list_body;
    for (const std::string_view v2_key : {"\"protocol\"", "\"verified\"", "\"seq\""}) {
        EXPECT_EQ(list_body.find(v2_key), std::string::npos) << v2_key << " in " << list_body;
    }
    // The first report, from the host, changes nothing yet. Only when "b" has reported too does
    // the room go back to waiting, with the payload gone and "b" no longer ready, while the host
    // stays ready.
    EXPECT_EQ(post(rooms + "/game-ended", R"({"player":"a"})"), R"({"room":)" + starting + "}");
    EXPECT_EQ(post(rooms + "/game-ended", R"({"player":"b"})"),
              R"({"room":)" + v1_room(id, {host_member, v1_member("b", 1, false, false)}, "null") + "}");
    EXPECT_EQ(post(rooms + "/leave", R"({"player":"b"})"), R"({"room":)" + v1_room(id, {host_member}, "null") + "}");
    // Sent without a body or a Content-Length header, which the server has to accept for DELETE.
    const std::string closed = raw_exchange(server.port(), "DELETE " + rooms + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(closed.substr(closed.find("\r\n\r\n") + 4), R"({"closed":true})");

    // The same offset fits, since a version 2 answer to a create request opens with the same
    // characters.
    const std::string v2_id = v2_create.substr(15, v2_create.find('"', 15) - 15);
    // Mixing works one way only: the version 1 room took a version 2 guest above, but a version 2
    // room turns a version 1 client away and tells it to update.
    EXPECT_EQ(post("/api/rooms/" + v2_id + "/join", R"({"player":"c"})"),
              R"({"error":"该房间需要新版客户端，请更新 Vantorel"})");
}

// A version 2 client keeps its connection for the next request; a version 1
// answer still closes it.
TEST(LobbyServer, VersionTwoAnswersKeepTheConnection) {
    const RunningServer server;
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::string v2 = "X-Lobby-Protocol: 2\r\n";
    // Three requests go out at once on one connection. The version 1 request must be last: its
    // answer closes the connection, which lets raw_exchange return, and a close any earlier would
    // leave later requests unanswered.
    const std::string answers = raw_exchange(server.port(), "GET /api/server HTTP/1.1\r\n" + host + v2 + "\r\n" +
                                                                "GET /api/rooms HTTP/1.1\r\n" + host + v2 + "\r\n" +
                                                                "GET /api/rooms HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_EQ(occurrences(answers, "HTTP/1.1 200 OK\r\n"), 3u) << answers;
    EXPECT_EQ(occurrences(answers, "\r\nConnection: close\r\n"), 1u) << "only the v1 answer closes: " << answers;
    // No room exists, so the last answer is the empty list, and nothing may come after it.
    EXPECT_TRUE(answers.ends_with(R"({"rooms":[]})")) << answers;
}

TEST(LobbyServer, ASecondServerCannotTakeAPortInUse) {
    // Has to stay alive for the whole test, as it is what keeps the port taken.
    const RunningServer first;
    LobbyServer second(RoomStore(test_tunnel(), {}, 7), no_update());
    // Asks for the very port the first server is listening on. The bind must report an error
    // instead of sharing the port or quietly choosing another.
    const Result<std::uint16_t> port = second.bind("127.0.0.1", first.port());
    ASSERT_FALSE(port);
    EXPECT_TRUE(port.error().starts_with("cannot listen on 127.0.0.1 port")) << port.error();
}

}  // namespace
}  // namespace vantorel::server
