// The waiting room's events: a held events request hears of every change at
// once, in order; gaps, refusals, one held request per player, the end of a
// room, a stopping server and clients that go away mid-wait; and starts
// held the same way while a relay allocates their ids. Real version 2
// requests on real loopback connections, each kept open between requests.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"
#include "protocol/lobby_v2.h"
#include "protocol/request_bodies.h"
#include "server/lobby_test_support.h"
#include "support/script_server.h"

namespace vantorel::server {
namespace {

using protocol::Event;
using protocol::EventsResponse;

// A status of 0 marks a connection that ended before a full answer came. The head is the status
// line and headers without the blank line after them.
struct Answer {
    int status = 0;
    std::string head;
    std::string body;
};

// A player's key for the test's server: 64 hex digits made from a number.
std::string key_of(unsigned player) {
    // Sixteen digits and the terminating null fill the 17 bytes. Player 1 becomes fifteen zeros
    // and a 1, four times over, so different numbers give different keys of the required length.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016x", player);
    return std::string(digits) + std::string(digits) + std::string(digits) + std::string(digits);
}

// One kept-alive connection of a version 2 client with one player's key.
class Client {
public:
    // With version_2 false the client sends neither the protocol header nor a key, whatever its
    // player number. Failures are recorded with EXPECT, as ASSERT cannot return from a
    // constructor.
    Client(std::uint16_t port, unsigned player, bool version_2 = true) : player_(player), version_2_(version_2) {
        auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", port);
        EXPECT_TRUE(endpoints && !endpoints->empty());
        auto stream = platform::TcpStream::connect(endpoints->front(), std::chrono::seconds(10));
        EXPECT_TRUE(stream) << stream.error();
        stream_ = std::move(*stream);
        // Longer than the 20 seconds a request may be held, so a quiet wait is not taken for a
        // dead connection, yet a lost answer still ends the test.
        EXPECT_TRUE(stream_.set_receive_timeout(std::chrono::seconds(30)));
    }

    // Writes one request and returns without reading, which lets a test leave it held on the
    // server while it acts through another connection.
    void send(const std::string& method, const std::string& path, const std::string& body = "") {
        std::string bytes = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        if (version_2_) bytes += "X-Lobby-Protocol: 2\r\nAuthorization: Bearer " + key_of(player_) + "\r\n";
        // A POST states its length even when the body is empty. The GET and DELETE requests of
        // these tests have no body and send no length.
        if (method == "POST") bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        bytes += "\r\n" + body;
        // A stream may take just part of the bytes at a time, so the loop goes on from where the
        // last send stopped.
        for (std::size_t sent = 0; sent < bytes.size();) {
            const auto count = stream_.send(bytes.data() + sent, bytes.size() - sent);
            ASSERT_TRUE(count) << count.error();
            sent += *count;
        }
    }

    // One answer, read by its Content-Length; status 0 when the connection
    // ended first.
    Answer read() {
        // Bytes are gathered in buffer_ until the blank line that ends the headers, then until the
        // stated length of body is there. The connection stays open, so its end cannot mark the
        // end of an answer.
        Answer answer;
        std::size_t end = std::string::npos;
        while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
            if (!fill()) return answer;
        }
        answer.head = buffer_.substr(0, end);
        // "HTTP/1.1 " is nine characters long, so the three digits of the status start at offset
        // 9.
        answer.status = std::stoi(answer.head.substr(9, 3));
        const std::size_t length_at = answer.head.find("Content-Length: ");
        // The name with its colon and space is 16 characters. An answer without the header is
        // taken to have an empty body.
        const std::size_t length = length_at == std::string::npos ? 0 : std::stoul(answer.head.substr(length_at + 16));
        while (buffer_.size() < end + 4 + length) {
            // The connection ended inside the body, so the head already read is dropped and the
            // caller sees status 0 instead of half an answer.
            if (!fill()) return {};
        }
        answer.body = buffer_.substr(end + 4, length);
        // Removes this answer alone. Bytes past it belong to the next answer on the same
        // connection and must stay for the next read.
        buffer_.erase(0, end + 4 + length);
        return answer;
    }

    // Returns the next answer on this connection. If an events request is still unanswered here,
    // that answer comes first, so its answer must be read before asking anything else.
    Answer ask(const std::string& method, const std::string& path, const std::string& body = "") {
        send(method, path, body);
        return read();
    }

    // Asks for the events after `after`, without reading the answer.
    void wait_for_events(const std::string& room, std::uint64_t after, unsigned wait = 20) {
        // The wait is in seconds, and 20 is the longest the server accepts; 21 is refused in a
        // test below.
        send("GET", "/api/rooms/" + room + "/events?after=" + std::to_string(after) + "&wait=" + std::to_string(wait));
    }

    void close() { stream_.close(); }

private:
    // An error, a receive timeout and an orderly end of the connection all give false, so read
    // treats them alike.
    bool fill() {
        char chunk[4096];
        const auto count = stream_.receive(chunk, sizeof chunk);
        if (!count || *count == 0) return false;
        buffer_.append(chunk, *count);
        return true;
    }

    unsigned player_;
    bool version_2_;
    platform::TcpStream stream_;
    // Received bytes not yet returned by read; they carry over from one answer to the next.
    std::string buffer_;
};

// Decodes an events answer and checks what must hold for each one: the room is consistent, and its
// own sequence number equals that of the answer, so state and events belong to the same moment. On
// failure it returns an empty response and the test goes on.
EventsResponse events_of(const Answer& answer) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    Result<EventsResponse> decoded = protocol::decode_events_response(answer.body);
    if (!decoded) {
        ADD_FAILURE() << decoded.error() << ": " << answer.body;
        return {};
    }
    expect_consistent(decoded->room);
    EXPECT_EQ(decoded->room.seq, decoded->seq);
    return *decoded;
}

Room room_from(const Answer& answer) {
    EXPECT_EQ(answer.status, 200) << answer.body;
    Result<Room> decoded = protocol::decode_room_response(answer.body);
    if (!decoded) {
        ADD_FAILURE() << decoded.error() << ": " << answer.body;
        return {};
    }
    return *decoded;
}

// An answer that is not an error comes back as a marked text with its body, so a failed comparison
// shows what the server really said.
std::string error_of(const Answer& answer) {
    Result<std::string> error = protocol::decode_error_response(answer.body);
    return error ? *error : "<not an error: " + answer.body + ">";
}

// Until the server holds this many events requests: the change a test makes
// next must find them waiting.
void await_held(const RunningServer& server, std::size_t count) {
    // Polls every 5 ms for up to 2000 tries, about ten seconds. The count must match exactly, so
    // the helper can also wait for requests to drain to zero. ASSERT returns from this helper, not
    // from the test that called it.
    for (int tries = 0; tries < 2000 && server.held_requests() != count; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(server.held_requests(), count);
}

std::string create_body(const std::string& host, std::uint64_t max_players = 4) {
    return protocol::encode_create_room_body(room_request(host, max_players)).value();
}

// The action may bring its query along: "events?after=3" for room r gives
// "/api/rooms/r/events?after=3". An empty action names the room itself.
std::string path_of(const std::string& room, const std::string& action = "") {
    return "/api/rooms/" + room + (action.empty() ? "" : "/" + action);
}

// Players 1 (host "甲") and 2 ("乙") in a new room of version 2 clients.
struct TwoPlayerRoom {
    // Creating the room is event 1 and the guest's join is event 2. The tests count from there, so
    // a change to the setup shifts every number they expect.
    explicit TwoPlayerRoom(const RunningServer& server, std::uint64_t max_players = 4)
        : host(server.port(), 1), guest(server.port(), 2) {
        const Room created = room_from(host.ask("POST", "/api/rooms", create_body("甲", max_players)));
        id = created.id;
        EXPECT_EQ(created.seq, std::optional<std::uint64_t>(1));
        const Room joined = room_from(guest.ask("POST", path_of(id, "join"), protocol::encode_player_body("乙")));
        EXPECT_EQ(joined.seq, std::optional<std::uint64_t>(2));
        seq = 2;
    }
    Client host;
    Client guest;
    std::string id;
    // The newest event after the setup. It is not moved on by later changes, so a test that makes
    // some must keep count itself.
    std::uint64_t seq = 0;
};

TEST(LobbyEvents, HeldRequestsHearOfEveryChangeAtOnceAndInOrder) {
    const RunningServer server;
    TwoPlayerRoom room(server);
    Client third(server.port(), 3);
    const std::string& id = room.id;
    struct Step {
        std::string what;
        std::function<void()> change;
        std::string kind;
        std::string player;
        std::function<void(const Room&)> check;
    };
    const auto ok = [](const Answer& answer) { EXPECT_EQ(answer.status, 200) << answer.body; };
    const Step steps[] = {
        {"a third player joins",
         [&] { ok(third.ask("POST", path_of(id, "join"), protocol::encode_player_body("丙"))); }, "joined", "丙",
         [](const Room& r) {
             EXPECT_EQ(names_of(r), (std::vector<std::string>{"甲", "乙", "丙"}));
         }},
        {"the guest changes its slot, which it has to declare ready again",
         [&] { ok(room.guest.ask("POST", path_of(id, "ready"), protocol::encode_ready_body("乙", true, 1, 2, 3))); },
         "changed", "乙",
         [](const Room& r) {
             EXPECT_FALSE(r.members.at(1).ready);
             EXPECT_EQ(r.members.at(1).color, 3);
         }},
        {"the guest gets ready",
         [&] { ok(room.guest.ask("POST", path_of(id, "ready"), protocol::encode_ready_body("乙", true, 1, 2, 3))); },
         "changed", "乙", [](const Room& r) { EXPECT_TRUE(r.members.at(1).ready); }},
        {"the third player leaves",
         [&] { ok(third.ask("POST", path_of(id, "leave"), protocol::encode_player_body("丙"))); }, "left", "丙",
         [](const Room& r) {
             EXPECT_EQ(names_of(r), (std::vector<std::string>{"甲", "乙"}));
         }},
        {"the host starts",
         [&] { ok(room.host.ask("POST", path_of(id, "start"), protocol::encode_player_body("甲"))); }, "starting", "甲",
         [](const Room& r) {
             EXPECT_EQ(r.state, "starting");
             ASSERT_TRUE(r.start_payload);  // members get the ticket
             EXPECT_EQ(r.start_payload->players.size(), 2u);
         }},
        {"the match ends for both",
         [&] {
             ok(room.host.ask("POST", path_of(id, "game-ended"), protocol::encode_player_body("甲")));
             ok(room.guest.ask("POST", path_of(id, "game-ended"), protocol::encode_player_body("乙")));
         },
         "changed", "乙", [](const Room& r) { EXPECT_EQ(r.state, "waiting"); }},
        {"the host closes the room", [&] { EXPECT_EQ(room.host.ask("DELETE", path_of(id)).status, 200); }, "closed",
         "甲", [](const Room& r) { EXPECT_EQ(r.id.empty(), false); }},
    };
    // Both members listen on connections of their own; the changes go over
    // the others.
    Client host_listener(server.port(), 1);
    Client guest_listener(server.port(), 2);
    std::uint64_t seq = room.seq;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        host_listener.wait_for_events(id, seq);
        guest_listener.wait_for_events(id, seq);
        await_held(server, 2);
        step.change();
        for (Client* listener : {&host_listener, &guest_listener}) {
            const EventsResponse heard = events_of(listener->read());
            ASSERT_EQ(heard.events.size(), 1u) << "the first change answers the held request";
            EXPECT_EQ(heard.events[0].seq, seq + 1);
            EXPECT_EQ(heard.events[0].kind, step.kind);
            EXPECT_EQ(heard.events[0].player, step.player);
            EXPECT_EQ(heard.events[0].text, "");
            EXPECT_GT(heard.events[0].at, 1'700'000'000u);
            EXPECT_FALSE(heard.gap);
            step.check(heard.room);
        }
        // Each step's later events, if any, wait for the next request.
        seq += 1;
        if (step.kind == "closed") break;
        seq = events_of(host_listener.ask("GET", path_of(id, "events?after=" + std::to_string(seq)))).seq;
    }
    // The room is gone: its members' next requests are refused.
    EXPECT_EQ(host_listener.ask("GET", path_of(id, "events?after=" + std::to_string(seq))).status, 404);
    EXPECT_EQ(server.held_requests(), 0u);
}

TEST(LobbyEvents, AnswersAtOnceWithTheEventsSinceOrAGap) {
    const RunningServer server;
    TwoPlayerRoom room(server);
    // Past the kept events: 110 slot changes.
    for (int change = 0; change < 110; ++change) {
        // Alternating between 2 and 3 means that no request repeats the color of the one before
        // it.
        const auto color = static_cast<std::uint8_t>(2 + change % 2);
        ASSERT_EQ(room.guest
                      .ask("POST", path_of(room.id, "ready"), protocol::encode_ready_body("乙", false, 0, 0, color))
                      .status,
                  200);
    }
    // Two events from the setup and 110 changes make 112.
    const std::uint64_t newest = 112;
    struct Case {
        std::uint64_t after;
        bool gap;
        std::size_t events;
    };
    // With N kept events, numbers 113 - N to 112 are still there. Asking after 112 - N needs just
    // those and gets all N; asking after 111 - N also needs number 112 - N, which is gone, so the
    // answer is a gap with no events.
    const Case cases[] = {
        {newest, false, 0},                                              // nothing new, wait=0: the state as it is
        {newest - 1, false, 1},                                          //
        {newest - protocol::kept_events, false, protocol::kept_events},  // the oldest kept is the next
        {newest - protocol::kept_events - 1, true, 0},                   // one missed: a gap
        {0, true, 0},                                                    //
        {newest + 1, true, 0},                                           // from a run before a restart
        {1'000'000'000'000, true, 0},                                    //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        const EventsResponse answer =
            events_of(room.host.ask("GET", path_of(room.id, "events?wait=0&after=" + std::to_string(c.after))));
        EXPECT_EQ(answer.seq, newest);
        EXPECT_EQ(answer.gap.value_or(false), c.gap);
        ASSERT_EQ(answer.events.size(), c.events);
        // The events must follow on from the number asked for without holes: after=111 yields just
        // 112.
        for (std::size_t i = 0; i < answer.events.size(); ++i) EXPECT_EQ(answer.events[i].seq, c.after + 1 + i);
        EXPECT_EQ(names_of(answer.room), (std::vector<std::string>{"甲", "乙"}));
    }
    // A gap answers at once even with a wait.
    EXPECT_TRUE(events_of(room.host.ask("GET", path_of(room.id, "events?after=0&wait=20"))).gap.value_or(false));
}

TEST(LobbyEvents, RefusesWhatIsNotAMembersWellFormedRequest) {
    const RunningServer server;
    TwoPlayerRoom room(server);
    Client stranger(server.port(), 9);
    // It has the host's player number, but that is not sent, so the 404 below comes from the
    // missing protocol header.
    Client version_1(server.port(), 1, false);
    const std::string events = path_of(room.id, "events");
    // The client is a pointer so that several cases can share one connection. The host's refusals
    // follow one another on the same one, which shows that a refused version 2 request leaves it
    // usable.
    struct Case {
        Client* client;
        std::string path;
        int status;
        std::string error;
    };
    // A wait outside 0 to 20, an after that is no number and one too large for 64 bits all get the
    // same text. For a well-formed request, a stranger in an existing room gets 403 and an unknown
    // room gives 404.
    const Case cases[] = {
        {&room.host, events + "?after=2&wait=21", 400, "请求无效：等待时间须为 0 到 20 秒"},
        {&room.host, events + "?after=2&wait=-1", 400, "请求无效：等待时间须为 0 到 20 秒"},
        {&room.host, events + "?after=x", 400, "请求无效：等待时间须为 0 到 20 秒"},
        {&room.host, events + "?after=99999999999999999999", 400, "请求无效：等待时间须为 0 到 20 秒"},
        {&stranger, events + "?after=2", 403, "无权以该玩家的身份操作"},
        {&room.host, path_of("nosuch-1", "events") + "?after=2", 404, "房间不存在"},
        {&version_1, events + "?after=2", 404, "接口不存在"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Answer answer = c.client->ask("GET", c.path);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(error_of(answer), c.error);
    }
    // A version 1 answer still closes its connection; a version 2 one not.
    Client another_version_1(server.port(), 1, false);
    EXPECT_NE(another_version_1.ask("GET", "/api/rooms").head.find("Connection: close"), std::string::npos);
    EXPECT_EQ(room.host.ask("GET", "/api/rooms").head.find("Connection: close"), std::string::npos);
}

// Written on a bare stream, because Client can send just a full key of 64 digits or none at all.
TEST(LobbyEvents, RefusesAMalformedKey) {
    const RunningServer server;
    TwoPlayerRoom room(server);
    auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", server.port());
    auto stream = platform::TcpStream::connect(endpoints->front(), std::chrono::seconds(10));
    ASSERT_TRUE(stream);
    const std::string request = "GET " + path_of(room.id, "events") +
                                " HTTP/1.1\r\nHost: x\r\nX-Lobby-Protocol: 2\r\nAuthorization: Bearer 12\r\n\r\n";
    ASSERT_TRUE(stream->send(request.data(), request.size()));
    ASSERT_TRUE(stream->set_receive_timeout(std::chrono::seconds(10)));
    char buffer[2048];
    const auto count = stream->receive(buffer, sizeof buffer);
    // The status check below takes the first 12 characters, the length of "HTTP/1.1 401", so more
    // than that must have arrived.
    ASSERT_TRUE(count && *count > 12);
    const std::string answer(buffer, *count);
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 401");
    EXPECT_NE(answer.find("身份密钥无效"), std::string::npos);
}

TEST(LobbyEvents, ASecondHeldRequestOfAPlayerAnswersTheFirst) {
    const RunningServer server;
    TwoPlayerRoom room(server);
    Client first(server.port(), 1);
    Client second(server.port(), 1);
    first.wait_for_events(room.id, room.seq);
    // The two requests travel on different connections and could arrive in either order. Waiting
    // here makes sure that the first is the one to be replaced.
    await_held(server, 1);
    second.wait_for_events(room.id, room.seq);
    // The first answers with the room as it is, nothing new.
    const EventsResponse given_up = events_of(first.read());
    EXPECT_TRUE(given_up.events.empty());
    EXPECT_EQ(given_up.seq, room.seq);
    // The first has been answered by now, so the one request counted is the second. It must be
    // held before the guest's change, or it would not be woken by it.
    await_held(server, 1);
    ASSERT_EQ(room.guest.ask("POST", path_of(room.id, "ready"), protocol::encode_ready_body("乙", true, 0, 0, 1))
                  .status,
              200);
    const EventsResponse heard = events_of(second.read());
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].kind, "changed");
}

TEST(LobbyEvents, ALeavingMemberHearsItsLeaveThenIsRefused) {
    const RunningServer server;
    TwoPlayerRoom room(server);
    Client listener(server.port(), 2);
    listener.wait_for_events(room.id, room.seq);
    await_held(server, 1);
    // The leave goes over the guest's other connection, as the listener's is taken up by the held
    // request. Both use player 2's key.
    ASSERT_EQ(room.guest.ask("POST", path_of(room.id, "leave"), protocol::encode_player_body("乙")).status, 200);
    const EventsResponse heard = events_of(listener.read());
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].kind, "left");
    // The room lives on with its host, so the former member gets 403 as a stranger would, not the
    // 404 of a closed room.
    const Answer after = listener.ask("GET", path_of(room.id, "events?after=" + std::to_string(heard.seq)));
    EXPECT_EQ(after.status, 403);
}

// The kick comes after another event answered the kicked member's held
// request: its next request, made after the kick, still hears of it, and
// only then is it refused, with the kick's text.
TEST(LobbyEvents, AKickedMemberHearsOfItsKickAfterAnotherEventAnsweredItsWait) {
    const RunningServer server;
    TwoPlayerRoom room(server);
    Client listener(server.port(), 2);
    listener.wait_for_events(room.id, room.seq);
    await_held(server, 1);
    Client third(server.port(), 3);
    ASSERT_EQ(third.ask("POST", path_of(room.id, "join"), protocol::encode_player_body("丙")).status, 200);
    const EventsResponse first = events_of(listener.read());
    ASSERT_EQ(first.events.size(), 1u);
    EXPECT_EQ(first.events[0].kind, "joined");
    ASSERT_EQ(room.host.ask("POST", path_of(room.id, "kick"), protocol::encode_kick_body({"甲", "乙", false})).status,
              200);

    const EventsResponse kicked =
        events_of(listener.ask("GET", path_of(room.id, "events?wait=20&after=" + std::to_string(first.seq))));
    ASSERT_EQ(kicked.events.size(), 1u);
    EXPECT_EQ(kicked.events[0].kind, "kicked");
    EXPECT_EQ(kicked.events[0].player, "乙");
    EXPECT_EQ(names_of(kicked.room), (std::vector<std::string>{"甲", "丙"}));
    const Answer after = listener.ask("GET", path_of(room.id, "events?wait=20&after=" + std::to_string(kicked.seq)));
    EXPECT_EQ(after.status, 403);
    EXPECT_EQ(error_of(after), "你已被房主移出此房间");
    EXPECT_EQ(server.held_requests(), 0u);
}

TEST(LobbyEvents, AWaitThatRunsOutAnswersWithNothingNewAndOutlastsTheDeadlines) {
    ServerLimits limits = many_players_server();
    // The wait below is longer than both: a held request is cut by neither.
    limits.idle_timeout = std::chrono::seconds(1);
    limits.connection_deadline = std::chrono::seconds(2);
    const RunningServer server(no_update(), many_players_rooms(), limits);
    TwoPlayerRoom room(server);
    // Three seconds outlast the idle timeout of one and the connection deadline of two, yet stay
    // far below the client's own receive timeout.
    room.host.wait_for_events(room.id, room.seq, 3);
    await_held(server, 1);
    const EventsResponse answer = events_of(room.host.read());
    EXPECT_TRUE(answer.events.empty());
    EXPECT_FALSE(answer.gap);
    EXPECT_EQ(server.held_requests(), 0u);
    // The same connection serves on.
    EXPECT_EQ(room.host.ask("GET", "/api/rooms").status, 200);
}

TEST(LobbyEvents, StoppingAnswersEveryHeldRequest) {
    // Held by pointer so that the server can be destroyed in the middle of the test while the
    // clients live on.
    auto server = std::make_unique<RunningServer>();
    TwoPlayerRoom room(*server);
    Client third(server->port(), 3);
    ASSERT_EQ(third.ask("POST", path_of(room.id, "join"), protocol::encode_player_body("丙")).status, 200);
    // The third player's join was event 3, so after=3 leaves nothing to report and all three
    // requests are held.
    room.host.wait_for_events(room.id, 3);
    room.guest.wait_for_events(room.id, 3);
    third.wait_for_events(room.id, 3);
    await_held(*server, 3);
    // Destroying the server must answer the waits first. The clients read afterwards, and a
    // connection merely dropped would give status 0 and fail in events_of.
    server.reset();
    for (Client* client : {&room.host, &room.guest, &third}) {
        const EventsResponse answer = events_of(client->read());
        EXPECT_TRUE(answer.events.empty());
        EXPECT_EQ(answer.seq, 3u);
    }
}

TEST(LobbyEvents, HeldRequestsPerAddressAreLimited) {
    ServerLimits limits = many_players_server();
    limits.held_events_per_address = 2;
    const RunningServer server(no_update(), many_players_rooms(), limits);
    TwoPlayerRoom room(server);
    Client third(server.port(), 3);
    ASSERT_EQ(third.ask("POST", path_of(room.id, "join"), protocol::encode_player_body("丙")).status, 200);
    room.host.wait_for_events(room.id, 3);
    room.guest.wait_for_events(room.id, 3);
    await_held(server, 2);
    const Answer refused = third.ask("GET", path_of(room.id, "events?after=3&wait=20"));
    EXPECT_EQ(refused.status, 429);
    // The same player asking again replaces its own: not refused.
    Client host_again(server.port(), 1);
    // The address is at its limit of two, but the host's new request takes the place of its old
    // one. The old one is answered with nothing new and the count stays at two.
    host_again.wait_for_events(room.id, 3);
    EXPECT_TRUE(events_of(room.host.read()).events.empty());
    await_held(server, 2);
}

// Clients that hang up mid-wait free their address's places at once, not
// when their waits would have ended: its connections (all three held) and
// its held requests, so that the address's next connection is served and
// holds.
TEST(LobbyEvents, AHungUpHeldRequestFreesItsPlacesAtOnce) {
    ServerLimits limits = many_players_server();
    limits.held_events_per_address = 3;
    limits.connections_per_address = 3;
    const RunningServer server(no_update(), many_players_rooms(), limits);
    std::string room_id;
    {
        TwoPlayerRoom room(server);
        room_id = room.id;
        Client third(server.port(), 3);
        ASSERT_EQ(third.ask("POST", path_of(room.id, "join"), protocol::encode_player_body("丙")).status, 200);
        for (Client* client : {&room.host, &room.guest, &third}) client->wait_for_events(room.id, 3, 20);
        await_held(server, 3);
        for (Client* client : {&room.host, &room.guest, &third}) client->close();
    }
    // Well within the 20 s the waits would have lasted, the held requests
    // are let go...
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.held_requests() != 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(server.held_requests(), 0u) << "the hung-up requests were not let go within 5 s";
    // ...and the address's next connection is served and holds (so the one
    // held from here on is this client's: a connection refused while the
    // address's places were still being freed is tried again).
    std::unique_ptr<Client> again;
    while (std::chrono::steady_clock::now() < give_up) {
        auto client = std::make_unique<Client>(server.port(), 1);
        client->wait_for_events(room_id, 3, 20);
        for (int tries = 0; tries < 40 && server.held_requests() != 1; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (server.held_requests() == 1) {
            again = std::move(client);
            break;
        }
    }
    ASSERT_TRUE(again) << "the address's next events request was not held within 5 s of its clients' hang-ups; held: "
                       << server.held_requests();
    Client guest(server.port(), 2);
    ASSERT_EQ(guest.ask("POST", path_of(room_id, "leave"), protocol::encode_player_body("乙")).status, 200);
    EXPECT_EQ(events_of(again->read()).events.at(0).kind, "left");
}

TEST(LobbyEvents, ClientsThatGoAwayMidWaitLeaveNothingBehind) {
    ServerLimits limits = many_players_server();
    // Zero lifts these limits, which 160 connections and held requests from one address need.
    limits.held_events_per_address = 0;
    limits.connections_per_address = 0;
    StoreLimits rooms = many_players_rooms();
    // The test opens 20 rooms from one address here and one more at the end, well below 100.
    rooms.rooms_per_address = 100;
    const RunningServer server(no_update(), rooms, limits);
    // 20 rooms of 8 players, each listening, then hanging up.
    constexpr unsigned room_count = 20;
    constexpr unsigned per_room = 8;
    std::vector<std::string> ids;
    std::vector<std::unique_ptr<Client>> clients;
    for (unsigned r = 0; r < room_count; ++r) {
        for (unsigned p = 0; p < per_room; ++p) {
            // Numbers run from 100 to 259, a different key for each client and clear of players 1
            // and 2, who come in at the end.
            const unsigned player = 100 + r * per_room + p;
            auto client = std::make_unique<Client>(server.port(), player);
            const std::string name = "玩家" + std::to_string(player);
            // The first player of each group creates the room and the other seven join the newest
            // id, so the creation must be answered before they ask.
            const Answer answer =
                p == 0 ? client->ask("POST", "/api/rooms", create_body(name, per_room))
                       : client->ask("POST", path_of(ids.back(), "join"), protocol::encode_player_body(name));
            const Room joined = room_from(answer);
            if (p == 0) ids.push_back(joined.id);
            clients.push_back(std::move(client));
        }
    }
    // Every room's events: its members' joins.
    for (std::size_t c = 0; c < clients.size(); ++c) clients[c]->wait_for_events(ids[c / per_room], per_room, 20);
    await_held(server, room_count * per_room);
    for (auto& client : clients) client->close();
    // A change in every room wakes its waiters, whose answers find nobody.
    for (unsigned r = 0; r < room_count; ++r) {
        // The host's old connection is closed, so a new one with the same key closes the room. The
        // key makes it the host, not the connection.
        Client host(server.port(), 100 + r * per_room);
        EXPECT_EQ(host.ask("DELETE", path_of(ids[r])).status, 200);
    }
    // All 160 requests must be gone, although their clients hung up without reading. A request
    // left behind would keep the count above zero until the helper gives up.
    await_held(server, 0);
    // The server serves on as before.
    TwoPlayerRoom room(server);
    room.host.wait_for_events(room.id, room.seq);
    await_held(server, 1);
    ASSERT_EQ(room.guest.ask("POST", path_of(room.id, "leave"), protocol::encode_player_body("乙")).status, 200);
    EXPECT_EQ(events_of(room.host.read()).events.at(0).kind, "left");
}

// A stock relay's stand-in that takes every allocation and answers none
// until released: then the first few get ids and the others a closed
// connection, as from a relay that died.
class HoldingRelay {
public:
    HoldingRelay() {
        auto listener = platform::TcpListener::bind_loopback(0);
        if (!listener) throw std::runtime_error("cannot listen: " + listener.error());
        listener_ = std::move(*listener);
        thread_ = std::thread([this] { take_requests(); });
    }
    ~HoldingRelay() {
        release(0);
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        // Wakes the accept call with a connection of our own; the listener
        // is closed only once its thread is done with it.
        if (auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", port());
            endpoints && !endpoints->empty()) {
            auto wake = platform::TcpStream::connect(endpoints->front(), std::chrono::seconds(10));
        }
        thread_.join();
    }
    std::uint16_t port() const { return listener_.port(); }
    RelaySetup setup() const { return RelaySetup{{{"held", "127.0.0.1", port(), "", ""}}}; }

    // Whether this many allocations came (each then waits for release).
    bool await_requests(std::size_t count) {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return held_.size() >= count; });
    }
    // Answers `answering` of the waiting allocations with ids, closes the
    // rest, and every later one.
    void release(std::size_t answering) {
        std::lock_guard lock(mutex_);
        released_ = true;
        for (platform::TcpStream& connection : held_) {
            if (answering > 0) {
                test::ScriptServer::write_all(connection, test::ScriptServer::http_answer("HTTP/1.1 200 OK", "[5,6]"));
                --answering;
            }
            connection.close();
        }
        held_.clear();
    }

private:
    void take_requests() {
        while (true) {
            Result<platform::TcpStream> connection = listener_.accept();
            if (!connection) return;
            {
                std::lock_guard lock(mutex_);
                if (stopping_) return;
            }
            test::ScriptServer::read_request(*connection);
            std::lock_guard lock(mutex_);
            if (released_) continue;
            held_.push_back(std::move(*connection));
            arrived_.notify_all();
        }
    }

    platform::TcpListener listener_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<platform::TcpStream> held_;
    bool released_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

// Two lobby serving threads, a relay that takes its time, and starts off
// those threads: four at once, none beyond.
ServerLimits held_starts_limits() {
    ServerLimits limits = many_players_server();
    limits.threads = 2;
    limits.policy.relay_timeout = std::chrono::seconds(60);
    limits.policy.allocating_starts = 4;
    limits.policy.waiting_starts = 0;
    return limits;
}

// A room of a version 2 host and a ready guest, players 2n and 2n+1.
struct ReadyRoom {
    ReadyRoom(const RunningServer& server, unsigned n)
        : host_name("主机" + std::to_string(n)), host(server.port(), 100 + 2 * n), guest(server.port(), 101 + 2 * n) {
        id = room_from(host.ask("POST", "/api/rooms", create_body(host_name))).id;
        const std::string guest_name = "客人" + std::to_string(n);
        EXPECT_EQ(guest.ask("POST", path_of(id, "join"), protocol::encode_player_body(guest_name)).status, 200);
        // A changed slot asks for ready again: the second says it.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(guest.ask("POST", path_of(id, "ready"), protocol::encode_ready_body(guest_name, true, 1, 2, 3))
                          .status,
                      200);
        }
    }
    void start() { host.send("POST", path_of(id, "start"), protocol::encode_player_body(host_name)); }

    std::string host_name;
    Client host;
    Client guest;
    std::string id;
};

TEST(LobbyHeldStarts, StartsWaitingForTheirRelayKeepNoServingThreadAndGetTheirAnswers) {
    std::optional<RunningServer> server;
    HoldingRelay relay;
    server.emplace(no_update(), many_players_rooms(), held_starts_limits(), nullptr, relay.setup());
    std::vector<std::unique_ptr<ReadyRoom>> rooms;
    for (unsigned n = 0; n < 5; ++n) rooms.push_back(std::make_unique<ReadyRoom>(*server, n));
    // More starts than serving threads, each held while the relay holds its
    // allocation.
    for (unsigned n = 0; n < 4; ++n) rooms[n]->start();
    ASSERT_TRUE(relay.await_requests(4)) << "every start asks the relay at once";
    // Beyond the starts allocating at once: refused now, not queued.
    const Answer refused =
        rooms[4]->host.ask("POST", path_of(rooms[4]->id, "start"), protocol::encode_player_body(rooms[4]->host_name));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(error_of(refused), "服务器繁忙，请稍后再试");
    // Another client is served while the four still wait: the relay
    // answers none of them before the list is here.
    Client other(server->port(), 300);
    const Answer listed = other.ask("GET", "/api/rooms");
    ASSERT_EQ(listed.status, 200) << listed.body;
    EXPECT_NE(listed.body.find(rooms[0]->id), std::string::npos);
    relay.release(2);
    std::size_t tickets = 0;
    std::size_t refusals = 0;
    for (unsigned n = 0; n < 4; ++n) {
        const Answer answer = rooms[n]->host.read();
        if (answer.status == 200) {
            ++tickets;
            const Room started = room_from(answer);
            ASSERT_TRUE(started.start_payload) << answer.body;
            EXPECT_EQ(started.start_payload->relay_name, std::optional<std::string>("held"));
        } else {
            ++refusals;
            EXPECT_EQ(answer.status, 503);
            EXPECT_EQ(error_of(answer), "没有可用的中继服务器，请稍后再试");
        }
    }
    EXPECT_EQ(tickets, 2u) << "the relay gave two games their ids";
    EXPECT_EQ(refusals, 2u) << "and closed on the other two";
}

TEST(LobbyHeldStarts, StoppingAnswersAStartThatWaitsForItsRelay) {
    std::optional<RunningServer> server;
    HoldingRelay relay;
    server.emplace(no_update(), many_players_rooms(), held_starts_limits(), nullptr, relay.setup());
    ReadyRoom room(*server, 0);
    room.start();
    ASSERT_TRUE(relay.await_requests(1));
    // The stop ends once the allocation does: the answer comes before.
    std::thread stopping([&] { server.reset(); });
    const Answer answer = room.host.read();
    relay.release(0);
    stopping.join();
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(error_of(answer), "服务器繁忙，请稍后再试");
}

}  // namespace
}  // namespace vantorel::server

namespace vantorel::server {
namespace {

// The members held on a room share one encoded answer, and a change of the
// room gives them a new one that tells of it.
TEST(LobbyEvents, HeldRequestsOnARoomShareOneAnswerUntilTheRoomChanges) {
    LobbyService service(RoomStore(test_tunnel(), many_players_rooms(), 42), no_update());
    const Requester host("10.0.0.1", "00000000000000000000000000000001", true);
    const Requester guest("10.0.0.2", "00000000000000000000000000000002", true);
    const Room room =
        service.with_store([&](RoomStore& store) { return room_of(store.create(room_request("房主"), host)); });
    const std::uint64_t seq =
        service.with_store_as_known([&](RoomStore& store) { return store.newest_event(room.id).value_or(0); });
    const auto answers_now = [&] {
        return service.with_store_as_known([&](RoomStore&) {
            const EventsWait first{room.id, seq, host.id, host.address, {}};
            EventsWait second = first;
            second.player_id = guest.id;
            return std::pair(service.events_now(first), service.events_now(second));
        });
    };
    const auto [before, before_too] = answers_now();
    EXPECT_EQ(before.body, before_too.body) << "one encoding, shared";
    service.with_store([&](RoomStore& store) { room_of(store.join(room.id, "客人", guest)); });
    const auto [after, after_too] = answers_now();
    EXPECT_EQ(after.body, after_too.body);
    const Result<EventsResponse> told = protocol::decode_events_response(*after.body);
    ASSERT_TRUE(told) << *after.body;
    ASSERT_EQ(told->events.size(), 1u);
    EXPECT_EQ(told->events.front().kind, "joined");
    EXPECT_EQ(told->room.members.size(), 2u);
}

}  // namespace
}  // namespace vantorel::server
