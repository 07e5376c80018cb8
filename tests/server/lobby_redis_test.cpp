// Lobby processes sharing one Redis: the real vantorel-lobby program, two of
// them on one redis-server of the test's own, driven over loopback. Seats
// are never given twice, a change in one process wakes the held requests of
// the other, a process killed mid-game loses nothing, and Redis may go away
// and come back under a running lobby.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/process.h"
#include "platform/socket.h"
#include "protocol/lobby_v2.h"
#include "server/lobby_test_support.h"
#include "server/redis_test_support.h"
#include "support/lobby_program.h"

namespace vantorel::server {
namespace {

using namespace std::chrono_literals;

// The answer as text, with nothing decoded yet. A status of 0 means that no whole response head
// came: exchange() gives it when connecting or sending fails, or when the answer has no blank
// line, so a test that compares the status fails on it.
struct Reply {
    int status = 0;
    std::string body;
};

// A player's key: 64 hex digits made from a number.
std::string key_of(unsigned player) {
    // Sixteen hex digits and the closing null. Player 1 becomes fifteen zeros and a 1, and four
    // copies of that make the 64 digits. Different numbers give different keys, and the same
    // number gives the same key on every call, which is how a test speaks for one player through
    // several processes.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016x", player);
    return std::string(digits) + digits + digits + digits;
}

// One request on a connection of its own, version 2 when it has a player's
// key; read until the server closes.
Reply exchange(std::uint16_t port, const std::string& method, const std::string& target, const std::string& body = "",
               unsigned player = 0, const std::string& more_headers = "") {
    auto endpoints = platform::resolve_stream_endpoints("127.0.0.1", port);
    if (!endpoints || endpoints->empty()) return {};
    // Five seconds to connect, but thirty to receive: the longest wait a test asks a lobby to hold
    // a request for is 20, and the receive limit has to outlast it.
    auto stream = platform::TcpStream::connect(endpoints->front(), std::chrono::seconds(5));
    if (!stream) return {};
    (void)stream->set_receive_timeout(std::chrono::seconds(30));
    // "Connection: close" lets the read loop below take the end of the stream as the end of the
    // answer, so no response length has to be parsed.
    std::string bytes = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    // Player 0 stands for no key: such a request carries neither the protocol header nor the
    // authorization. Tests therefore number their players from 1.
    if (player != 0) bytes += "X-Lobby-Protocol: 2\r\nAuthorization: Bearer " + key_of(player) + "\r\n";
    // The length is in bytes, not characters: a name of two Chinese characters counts six in
    // UTF-8, and body.size() already gives that.
    if (method == "POST") bytes += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    // The one "\r\n" added here is the blank line that ends the head, so whatever is passed in
    // more_headers must bring its own line ends, as request_id() does.
    bytes += more_headers + "\r\n" + body;
    // send() may take less than it is offered, so the loop goes on from the count it returned
    // until all bytes are out.
    for (std::size_t sent = 0; sent < bytes.size();) {
        const auto count = stream->send(bytes.data() + sent, bytes.size() - sent);
        if (!count) return {};
        sent += *count;
    }
    std::string answer;
    char chunk[4096];
    while (true) {
        const auto count = stream->receive(chunk, sizeof chunk);
        // An error or timeout ends the reading just as a close does. What came until then is
        // judged by its head below.
        if (!count || *count == 0) break;
        answer.append(chunk, *count);
    }
    const std::size_t head_end = answer.find("\r\n\r\n");
    // "HTTP/1.1 200" is twelve characters: nine up to and including the space, then the three
    // digits of the status. An answer shorter than that, or without the end of its head, becomes
    // the empty Reply.
    if (answer.size() < 12 || head_end == std::string::npos) return {};
    return {std::stoi(answer.substr(9, 3)), answer.substr(head_end + 4)};
}

// The host's name goes into the JSON as it is, without escaping, so it must hold no quotes or
// backslashes. The same goes for the two bodies below. max_players counts the host too: 8 leaves
// seven seats for guests.
std::string create_body(const std::string& host, unsigned max_players) {
    return R"({"name":"新房间","game":"红色警戒2","mod_name":"","mod_version":"","map_name":"冰天雪地","host":")" +
           host + R"(","max_players":)" + std::to_string(max_players) + R"(,"region":"","require_password":false})";
}
std::string player_body(const std::string& player) { return R"({"player":")" + player + R"("})"; }
std::string chat_body(const std::string& player, const std::string& text) {
    return R"({"player":")" + player + R"(","text":")" + text + R"("})";
}
// Ends in its own line break, as exchange() needs of extra headers.
std::string request_id(const std::string& id) { return "X-Request-Id: " + id + "\r\n"; }

// Waits, on a held events request, until the process holds the room's
// event `seq`.
void wait_for_event(std::uint16_t port, const std::string& room, unsigned member, std::uint64_t seq) {
    // Asking for what comes after seq - 1 is answered as soon as event seq is there: for seq 7 the
    // request says after=6. If the process already has the event, nothing is waited for. seq must
    // be at least 1, since 0 - 1 would wrap round to the largest unsigned number.
    const Reply reply =
        exchange(port, "GET", "/api/rooms/" + room + "/events?after=" + std::to_string(seq - 1) + "&wait=10", "",
                 member);
    const Result<protocol::EventsResponse> events = protocol::decode_events_response(reply.body);
    // An ASSERT leaves this helper and not the test that called it, so the test runs on with the
    // failure recorded.
    ASSERT_TRUE(events) << reply.status << " " << reply.body;
    EXPECT_GE(events->seq, seq) << "on " << port;
}

// The chat lines of a room, as a member sees them.
std::vector<std::string> chat_lines(std::uint16_t port, const std::string& room, unsigned member) {
    // after=0 with no wait asks for the room's events from the first one on and is not held. It
    // shows what this process has now, so a test that changed the room through the other process
    // calls wait_for_event() first.
    const Reply reply = exchange(port, "GET", "/api/rooms/" + room + "/events?after=0", "", member);
    const Result<protocol::EventsResponse> events = protocol::decode_events_response(reply.body);
    // EXPECT and not ASSERT, because ASSERT can be used only in functions that return nothing. The
    // undecodable case returns an empty list below.
    EXPECT_TRUE(events) << reply.status << " " << reply.body;
    std::vector<std::string> lines;
    if (!events) return lines;
    for (const protocol::Event& event : events->events) {
        if (event.kind == "chat") lines.push_back(event.text);
    }
    return lines;
}

// Also used for its check alone: many tests drop the result and call it so that a refused request
// is reported with its status and body.
nlohmann::json json_of(const Reply& reply) {
    EXPECT_LT(reply.status, 300) << reply.status << " " << reply.body;
    // With exceptions turned off, a body that is not JSON becomes a discarded value instead of a
    // parse error. Reading a member of it with at() then throws, and gtest reports that as a
    // failure of the test.
    return nlohmann::json::parse(reply.body, nullptr, false);
}

// Keeps the order in which the lobby lists the members. The tests rely on it: the host comes
// first, then the guests as they joined.
std::vector<std::string> member_names(const nlohmann::json& room) {
    std::vector<std::string> names;
    for (const auto& member : room.at("members")) names.push_back(member.at("name").get<std::string>());
    return names;
}

// Finds the room in the public list, asked for without a key, so it tests what the process at this
// port shows to everyone.
nlohmann::json listed_room(std::uint16_t port, const std::string& id) {
    const nlohmann::json list = json_of(exchange(port, "GET", "/api/rooms"));
    for (const auto& room : list.at("rooms")) {
        if (room.at("id") == id) return room;
    }
    ADD_FAILURE() << "no room " << id << " on port " << port;
    // An object with an empty member list lets member_names() work on the result. The caller's
    // comparison then fails in the usual way instead of ending in an exception.
    return nlohmann::json::object({{"members", nlohmann::json::array()}});
}

// The rooms a lobby was told of events in, waited for.
class RoomsHeard {
public:
    void tell(std::string_view room) {
        std::lock_guard lock(mutex_);
        // Rooms are remembered, not just signalled: a room told before anyone waits for it is
        // still found by wait_for() afterwards. Telling the same room twice changes nothing, as
        // this is a set.
        rooms_.emplace(room);
        told_.notify_all();
    }
    bool wait_for(const std::string& room) {
        std::unique_lock lock(mutex_);
        // The condition is checked before the first sleep and again after each wake-up, so an
        // earlier tell() or a tell() for another room does no harm. The result is false if the
        // room was not told within ten seconds.
        return told_.wait_for(lock, 10s, [&] { return rooms_.contains(room); });
    }
    void forget() {
        std::lock_guard lock(mutex_);
        rooms_.clear();
    }

private:
    // Guards rooms_, which the listener fills and the test's thread reads.
    std::mutex mutex_;
    std::condition_variable told_;
    std::set<std::string> rooms_;
};

// Each test gets a Redis of its own, so rooms and counts of one test are never seen by another.
// The lobbies are local variables of the tests and end before the fixture lets go of its Redis.
class LobbiesOnRedis : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp() also keeps the test's body from running, so no test meets an empty
        // redis_.
        if (!TestRedis::program()) GTEST_SKIP() << "redis-server is not installed (Debian's redis-server)";
        redis_ = std::make_unique<TestRedis>();
    }
    // A lobby process on the test's Redis, without the limits that would
    // stop one test address from playing whole lobbies.
    std::unique_ptr<test::LobbyProgram> lobby(std::vector<std::string> redis = {}) {
        // An empty list stands for the fixture's Redis under its default user. A test that needs a
        // user or a password file hands over the complete Redis options, which then replace these.
        if (redis.empty()) redis = {"--redis", redis_->url()};
        std::vector<std::string> arguments = without_limits();
        arguments.insert(arguments.begin(), redis.begin(), redis.end());
        return std::make_unique<test::LobbyProgram>(VANTOREL_LOBBY_PROGRAM, std::move(arguments));
    }
    // Made in SetUp() and not with the fixture, because it first has to be known that there is a
    // redis-server to start.
    std::unique_ptr<TestRedis> redis_;
    // The limit options every lobby of these tests has.
    static std::vector<std::string> without_limits() {
        return {"--quiet", "--memberships-per-address",
                "0",       "--keyed-memberships-per-address",
                "0",       "--request-rate",
                "0",       "--id-request-rate",
                "0",       "--keyed-request-rate",
                "0",       "--new-ids-per-hour",
                "0",       "--connections-per-address",
                "0"};
    }
};

// Eight seats less the host's leave seven for a thousand guests, who arrive through both processes
// at once. A seat given twice would show as more than seven answers of 200, or as a member list
// that differs from the guests who were told they are in.
TEST_F(LobbiesOnRedis, AThousandJoinsAcrossTwoProcessesSeatExactlySevenGuests) {
    const auto first = lobby();
    const auto second = lobby();
    const std::string id =
        json_of(exchange(first->port(), "POST", "/api/rooms", create_body("房主", 8))).at("room").at("id");
    constexpr int joins = 1000;
    // Sized before the threads start and never resized. Each thread writes just the entries whose
    // numbers it drew, so no lock is needed, and the test reads them after the threads are joined.
    std::vector<int> statuses(joins);
    std::atomic<int> next = 0;
    std::vector<std::thread> clients;
    for (int thread = 0; thread < 8; ++thread) {
        clients.emplace_back([&] {
            // next++ hands out each number once, whichever thread asks. Every thread stops at its
            // first number of 1000 or more, so the counter ends a little above joins, and that
            // does no harm.
            for (int i = next++; i < joins; i = next++) {
                // Even numbers go to the first process and odd ones to the second, so the two
                // compete for the same seats from the start.
                const std::uint16_t port = i % 2 == 0 ? first->port() : second->port();
                statuses[i] =
                    exchange(port, "POST", "/api/rooms/" + id + "/join", player_body("p" + std::to_string(i))).status;
            }
        });
    }
    for (std::thread& client : clients) client.join();

    std::set<std::string> seated;
    for (int i = 0; i < joins; ++i) {
        if (statuses[i] == 200) seated.insert("p" + std::to_string(i));
        // A full room answers 409. Anything else, such as a 503 from processes getting in each
        // other's way, fails the test with the number of the join.
        EXPECT_TRUE(statuses[i] == 200 || statuses[i] == 409) << "join " << i << ": " << statuses[i];
    }
    EXPECT_EQ(seated.size(), 7u);
    for (const std::uint16_t port : {first->port(), second->port()}) {
        const std::vector<std::string> names = member_names(listed_room(port, id));
        ASSERT_EQ(names.size(), 8u);
        EXPECT_EQ(names.front(), "房主");
        // Which guests won and in what order depends on the race, so they are compared as sets.
        // The host's place at the front is fixed and was checked above.
        EXPECT_EQ(std::set<std::string>(names.begin() + 1, names.end()), seated);
    }
}

TEST_F(LobbiesOnRedis, AChangeInOneProcessAnswersARequestHeldInTheOtherAtOnce) {
    const auto first = lobby();
    const auto second = lobby();
    const nlohmann::json created = json_of(exchange(first->port(), "POST", "/api/rooms", create_body("房主", 4), 1));
    const std::string id = created.at("room").at("id");
    const std::uint64_t seq = created.at("room").at("seq");
    // Taken before the request is sent, so the time measured below also holds the 300 ms pause.
    const auto asked = std::chrono::steady_clock::now();
    // The lambda refers to local variables of the test. That holds even if the test ends early,
    // because a future from std::async waits for its task when it is destroyed, and this one is
    // destroyed before the variables it uses.
    std::future<Reply> held = std::async(std::launch::async, [&] {
        // after=seq leaves out the room's creation, which the host already knows, so there is
        // nothing to answer with until somebody joins.
        return exchange(first->port(), "GET", "/api/rooms/" + id + "/events?after=" + std::to_string(seq) + "&wait=20",
                        "", 1);
    });
    // The request is held by then; had it come after the join, it would be
    // answered at once all the same.
    std::this_thread::sleep_for(300ms);
    json_of(exchange(second->port(), "POST", "/api/rooms/" + id + "/join", player_body("客人"), 2));
    const Reply heard = held.get();
    // Ten seconds is half of the wait of 20 that the request asked for: an answer that came at the
    // end of the wait could not pass.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "answered by the join, not by the wait's end";
    const Result<protocol::EventsResponse> events = protocol::decode_events_response(heard.body);
    ASSERT_TRUE(events) << heard.status << " " << heard.body;
    // Exactly one event, the guest's join. The host's own would be here too if after=seq were not
    // respected.
    ASSERT_EQ(events->events.size(), 1u);
    EXPECT_EQ(events->events.front().kind, "joined");
    EXPECT_EQ(events->events.front().player, "客人");
    EXPECT_EQ(events->room.members.size(), 2u);
}

// After the kill, whatever the second process shows must have been in Redis already. It has to
// serve the members, let the game start, give the whole event history, and not give out an id that
// the dead process used.
TEST_F(LobbiesOnRedis, AProcessKilledMidGameLosesNothingTheOtherServesItsPlayers) {
    auto first = lobby();
    const auto second = lobby();
    const std::string id =
        json_of(exchange(first->port(), "POST", "/api/rooms", create_body("房主", 2), 1)).at("room").at("id");
    json_of(exchange(first->port(), "POST", "/api/rooms/" + id + "/join", player_body("客人"), 2));
    std::set<std::string> ids{id};
    // Players 3 and 5 make their rooms through the second process, 4 and 6 through the first, so
    // that both have given out ids before one is killed.
    for (unsigned player = 3; player < 7; ++player) {
        const std::uint16_t port = player % 2 == 0 ? first->port() : second->port();
        const std::string other =
            json_of(exchange(port, "POST", "/api/rooms", create_body("玩家" + std::to_string(player), 4), player))
                .at("room")
                .at("id");
        // insert() says false in its second part when the id was already in the set, which means
        // that two rooms got the same one.
        EXPECT_TRUE(ids.insert(other).second) << "two processes gave out " << other;
    }
    first->kill();

    EXPECT_EQ(member_names(listed_room(second->port(), id)), (std::vector<std::string>{"房主", "客人"}));
    // The guest's key was first used with the process that is now dead. The second one must know
    // it from the shared state to accept this.
    json_of(exchange(second->port(), "POST", "/api/rooms/" + id + "/ready",
                     R"({"player":"客人","ready":true,"team":0,"side":255,"color":1})", 2));
    const nlohmann::json started =
        json_of(exchange(second->port(), "POST", "/api/rooms/" + id + "/start", player_body("房主"), 1));
    EXPECT_EQ(started.at("room").at("state"), "starting");
    const Result<protocol::EventsResponse> events = protocol::decode_events_response(
        exchange(second->port(), "GET", "/api/rooms/" + id + "/events?after=0", "", 2).body);
    ASSERT_TRUE(events);
    std::vector<std::string> kinds;
    for (const protocol::Event& event : events->events) kinds.push_back(event.kind);
    // The full history over both processes: the host's join on creating the room, the guest's
    // join, the guest's ready as "changed", then the start. The first two were written by the
    // killed process.
    EXPECT_EQ(kinds, (std::vector<std::string>{"joined", "joined", "changed", "starting"}));
    const std::string later =
        json_of(exchange(second->port(), "POST", "/api/rooms", create_body("后来者", 4), 9)).at("room").at("id");
    // The set still holds the ids the killed process gave out, so this also catches one of those
    // being used again.
    EXPECT_TRUE(ids.insert(later).second) << later;
}

TEST_F(LobbiesOnRedis, WhileRedisIsAwayRequestsGet503AndTheLobbyRecoversByItself) {
    const auto lobby_process = lobby();
    const std::uint16_t port = lobby_process->port();
    const std::string id = json_of(exchange(port, "POST", "/api/rooms", create_body("房主", 4))).at("room").at("id");
    redis_->stop();
    // One read and one change: the list must be refused as well, not answered from what the
    // process remembers.
    for (const auto& [method, target] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/api/rooms"},
                                                          {"POST", "/api/rooms/" + id + "/join"}}) {
        const Reply refused = exchange(port, method, target, player_body("客人"));
        EXPECT_EQ(refused.status, 503) << method << " " << target;
        EXPECT_EQ(refused.body, R"({"error":"服务器繁忙，请稍后再试"})") << method << " " << target;
    }
    redis_->start();
    Reply listed;
    // listed starts with status 0, so at least one request is made. Fifty tries with 100 ms before
    // each give the lobby five seconds or more to connect again, with no help from the test.
    for (int tries = 0; tries < 50 && listed.status != 200; ++tries) {
        std::this_thread::sleep_for(100ms);
        listed = exchange(port, "GET", "/api/rooms");
    }
    ASSERT_EQ(listed.status, 200) << listed.body;
    // The room from before the outage must still be there with its host, and take a guest as if
    // nothing had happened.
    EXPECT_EQ(member_names(
                  json_of(exchange(port, "POST", "/api/rooms/" + id + "/join", player_body("客人"))).at("room")),
              (std::vector<std::string>{"房主", "客人"}));
}

// A change that meets another process's change of the same parts is not
// kept as it ran: nothing of that run stays in the process's copy, it runs
// again on the newer state, and what follows it happens once.
TEST_F(LobbiesOnRedis, AChangeThatMeetsAnotherProcesssChangeRunsAgainOnTheNewerState) {
    // Makes a lobby service within the test instead of a separate process, so that the test can
    // step in between a change and its being kept. Both services use the same Redis address and
    // prefix and so share their state.
    const auto service_on = [&](std::uint64_t seed) {
        RoomStore store(test_tunnel(), many_players_rooms(), seed);
        Result<std::unique_ptr<RedisKeeper>> keeper =
            RedisKeeper::open(RedisStoreOptions{redis_->address(), "meet-test:"}, store);
        // A lambda that returns a value cannot use ASSERT. The exception ends the test, and gtest
        // reports its text.
        if (!keeper) throw std::runtime_error(keeper.error());
        return std::make_unique<LobbyService>(std::move(store), no_update(), LobbyPolicy{}, std::move(*keeper));
    };
    const auto first = service_on(42);
    const auto second = service_on(43);
    RoomsHeard heard;
    second->set_event_listener([&](std::string_view room) { heard.tell(room); });
    // runs counts how often the change itself is run, kept how often what follows it is run. The
    // difference between the two is what this test is about.
    int runs = 0;
    int kept = 0;
    Room other;
    // with_store() returns the value of the run that was kept, so created is the room of the
    // second run.
    const Room created = first->with_store(
        [&](RoomStore& rooms) {
            const Room room = room_of(rooms.create(room_request("房主"), Requester::server_itself()));
            // Meanwhile, in the other process: a room made from the same
            // room numbers.
            if (++runs == 1) {
                // Done in the first run alone. If every run let the other service make a room,
                // each would meet a new change and have to run again.
                other = second->with_store([](RoomStore& more) {
                    return room_of(more.create(room_request("别人"), Requester::server_itself()));
                });
            }
            return room;
        },
        [&](const Room&) { ++kept; });
    // The first run met the other service's room and was dropped, the second was kept. The
    // follow-up belongs to the kept run, hence once.
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(kept, 1);
    // The second run saw the number already taken by the other room and had to use another.
    EXPECT_NE(created.id, other.id);
    // The other process's copy, fresh once it heard of the room.
    ASSERT_TRUE(heard.wait_for(created.id));
    for (LobbyService* service : {first.get(), second.get()}) {
        const std::vector<Room> listed = service->with_current_store([](RoomStore& rooms) { return rooms.rooms(); });
        // Two and not three: a room left behind by the dropped run would be listed here, above all
        // in the first service's own copy.
        ASSERT_EQ(listed.size(), 2u);
        // The other room comes first because it was kept first, although the first service had
        // begun its change earlier.
        EXPECT_EQ(listed[0].id, other.id);
        EXPECT_EQ(listed[1].id, created.id);
    }
}

// A game's results reported through one process: the other serves each
// id's record, as does a process started later; each record is a key of its
// own, the lobby's key holds none.
TEST_F(LobbiesOnRedis, AGamesResultsThroughOneProcessGiveEachIdItsRecordThroughTheOther) {
    const auto first = lobby();
    const auto second = lobby();
    const std::string id =
        json_of(exchange(first->port(), "POST", "/api/rooms", create_body("房主", 2), 1)).at("room").at("id");
    const std::string room = "/api/rooms/" + id;
    json_of(exchange(first->port(), "POST", room + "/join", player_body("客人"), 2));
    json_of(exchange(first->port(), "POST", room + "/ready",
                     R"({"player":"客人","ready":true,"team":0,"side":255,"color":1})", 2));
    json_of(exchange(first->port(), "POST", room + "/start", player_body("房主"), 1));
    // The host (colour 0) is house 0 and won, the guest (colour 1) house 1.
    for (const auto& [player, key] : std::vector<std::pair<std::string, unsigned>>{{"房主", 1}, {"客人", 2}}) {
        // In these braces, nlohmann reads a list of pairs that start with a string as an object,
        // and any other list as an array. So "houses" is an array of two objects. Both players
        // send the same result, each with their own key.
        const nlohmann::json ended = {{"player", player},
                                      {"result",
                                       {{"duration", 900},
                                        {"houses",
                                         {{{"house", 0}, {"completion", 256}}, {{"house", 1}, {"completion", 512}}}}}}};
        json_of(exchange(first->port(), "POST", room + "/game-ended", ended.dump(), key));
    }
    const Result<protocol::EventsResponse> events =
        protocol::decode_events_response(exchange(first->port(), "GET", room + "/events?after=0", "", 1).body);
    // The emptiness check comes first because back() is called on the events below.
    ASSERT_TRUE(events && !events->events.empty());
    ASSERT_TRUE(std::any_of(events->events.begin(), events->events.end(),
                            [](const protocol::Event& event) { return event.kind == "result"; }));
    // The records came with the result event, before the room's last one.
    wait_for_event(second->port(), id, 1, events->events.back().seq);
    // Returns an empty record when the answer cannot be decoded or has none. The comparison then
    // fails as well, and the EXPECT has already shown the answer.
    const auto record_on = [](std::uint16_t port, unsigned key) {
        const Reply me = exchange(port, "GET", "/api/me", "", key);
        const Result<protocol::MeResponse> decoded = protocol::decode_me_response(me.body);
        EXPECT_TRUE(decoded && decoded->record) << me.status << " " << me.body;
        return decoded && decoded->record ? *decoded->record : protocol::PlayerRecord{};
    };
    // Both have one game. The last two figures tell the players apart: 1 and 0 for the winner, 0
    // and 1 for the loser.
    EXPECT_EQ(record_on(second->port(), 1), (protocol::PlayerRecord{1, 1, 0}));
    EXPECT_EQ(record_on(second->port(), 2), (protocol::PlayerRecord{1, 0, 1}));
    // Started after the game, this process heard none of its events, so the record can have come
    // from nowhere but Redis.
    const auto later = lobby();
    EXPECT_EQ(record_on(later->port(), 2), (protocol::PlayerRecord{1, 0, 1}));

    RedisConnection redis(redis_->address());
    ASSERT_TRUE(redis.connect());
    // Looks at Redis directly, past the lobbies: this set names the parts that the lobby's state
    // is kept in. Two players with a result make two parts whose names start with "record:".
    const Result<RedisReply> parts = redis.command({"SMEMBERS", "vantorel-lobby:parts"});
    ASSERT_TRUE(parts);
    const auto records = std::count_if(parts->items.begin(), parts->items.end(),
                                       [](const RedisReply& part) { return part.text.starts_with("record:"); });
    EXPECT_EQ(records, 2);
    const Result<RedisReply> kept = redis.command({"GET", "vantorel-lobby:part:lobby"});
    ASSERT_TRUE(kept);
    const nlohmann::json lobby_part = nlohmann::json::parse(kept->text, nullptr, false);
    // A body that cannot be parsed is discarded, not an object, and stops the test here. Otherwise
    // the check below would pass without having looked at anything.
    ASSERT_TRUE(lobby_part.is_object()) << kept->text;
    EXPECT_FALSE(lobby_part.contains("records"));
}

TEST_F(LobbiesOnRedis, ChangesToDifferentRoomsFromBothProcessesAreAllKept) {
    const auto first = lobby();
    const auto second = lobby();
    constexpr unsigned room_count = 8;
    // Six guests and the host make seven in a room for eight, so no join may be refused for want
    // of a seat and every refusal counts as a failure.
    constexpr unsigned guests = 6;
    // Player keys: host r·100 + 100, its guests the numbers after.
    const auto player = [](unsigned room, unsigned guest) { return 100 * (room + 1) + guest; };
    std::vector<std::string> ids;
    for (unsigned room = 0; room < room_count; ++room) {
        const std::uint16_t port = room % 2 == 0 ? first->port() : second->port();
        ids.push_back(json_of(exchange(port, "POST", "/api/rooms", create_body("房主" + std::to_string(room), 8),
                                       player(room, 0)))
                          .at("room")
                          .at("id"));
    }
    // A thread a room, each guest through the other process than the last.
    std::vector<std::thread> clients;
    std::atomic<int> refused = 0;
    for (unsigned room = 0; room < room_count; ++room) {
        // room is captured by value, as the loop changes it while the threads run. The rest is
        // captured by reference and outlives the threads, which are joined below.
        clients.emplace_back([&, room] {
            for (unsigned guest = 1; guest <= guests; ++guest) {
                // In room 0, guest 1 goes to the second process, guest 2 to the first, and so on.
                // Each join thus builds on one that the other process has just made, while the
                // other rooms change at the same time.
                const std::uint16_t port = (room + guest) % 2 == 0 ? first->port() : second->port();
                const std::string name = "客" + std::to_string(room) + "-" + std::to_string(guest);
                if (exchange(port, "POST", "/api/rooms/" + ids[room] + "/join", player_body(name), player(room, guest))
                        .status != 200) {
                    ++refused;
                }
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(refused, 0);
    for (const std::uint16_t port : {first->port(), second->port()}) {
        for (unsigned room = 0; room < room_count; ++room) {
            // The host's join and each guest's: one event each.
            wait_for_event(port, ids[room], player(room, 0), 1 + guests);
            const std::vector<std::string> names = member_names(listed_room(port, ids[room]));
            EXPECT_EQ(names.size(), 1u + guests) << ids[room] << " on " << port;
        }
    }
}

// The same player, request id and text are sent to the process that did not handle the first
// request. It can recognise the retry only by what the processes share.
TEST_F(LobbiesOnRedis, ARetryWithTheSameRequestIdThroughTheOtherProcessGetsTheFirstAnswerAndWritesOnce) {
    const auto first = lobby();
    const auto second = lobby();
    const std::string id =
        json_of(exchange(first->port(), "POST", "/api/rooms", create_body("房主", 4), 1)).at("room").at("id");
    const Reply said =
        exchange(first->port(), "POST", "/api/rooms/" + id + "/chat", chat_body("房主", "你好"), 1, request_id("r-1"));
    ASSERT_EQ(said.status, 200) << said.body;
    const Reply again =
        exchange(second->port(), "POST", "/api/rooms/" + id + "/chat", chat_body("房主", "你好"), 1, request_id("r-1"));
    EXPECT_EQ(again.status, 200);
    // The body carries the line's seq, so equal bodies mean that the retry was given the first
    // line's number and not a new one.
    EXPECT_EQ(again.body, said.body);
    // Another id is another line.
    const Reply other =
        exchange(second->port(), "POST", "/api/rooms/" + id + "/chat", chat_body("房主", "你好"), 1, request_id("r-2"));
    ASSERT_EQ(other.status, 200) << other.body;
    EXPECT_NE(other.body, said.body);
    // The seq of the last line written. Waiting for it below makes sure that each process has both
    // lines before they are counted.
    const std::uint64_t last = nlohmann::json::parse(other.body).at("seq");
    for (const std::uint16_t port : {first->port(), second->port()}) {
        wait_for_event(port, id, 1, last);
        // Two equal lines from three requests: one for r-1, however often it was sent, and one for
        // r-2.
        EXPECT_EQ(chat_lines(port, id, 1), (std::vector<std::string>{"你好", "你好"})) << port;
    }
}

// Redis stops answering for longer than a round trip's time limit while a
// chat line is on its way: the line is answered as kept only when it was,
// and a line that was kept is never answered 503.
TEST_F(LobbiesOnRedis, ARedisStallAnswersNoRefusalForAChangeItKept) {
    const auto process = lobby();
    const std::uint16_t port = process->port();
    const std::string id = json_of(exchange(port, "POST", "/api/rooms", create_body("房主", 4), 1)).at("room").at("id");
    // The pause runs in a task of its own, so that lines can be sent while it lasts.
    std::future<void> stall = std::async(std::launch::async, [&] { redis_->pause(2600ms); });
    // Gives the pause time to begin, so that the first line meets a Redis that has already stopped
    // answering.
    std::this_thread::sleep_for(100ms);
    std::vector<std::pair<std::string, int>> answers;
    for (int line = 0; line < 3; ++line) {
        const std::string text = "第" + std::to_string(line) + "句";
        // Each line has its own text and its own request id, so it can be counted by itself in the
        // chat afterwards.
        const Reply reply = exchange(port, "POST", "/api/rooms/" + id + "/chat", chat_body("房主", text), 1,
                                     request_id("stall-" + std::to_string(line)));
        answers.emplace_back(text, reply.status);
    }
    // The chat is read only after the stall is over, when Redis answers again and it can be seen
    // what was really kept.
    stall.get();
    const std::vector<std::string> kept = chat_lines(port, id, 1);
    for (const auto& [text, status] : answers) {
        const auto times = std::count(kept.begin(), kept.end(), text);
        // Sending again after a lost answer must not write the line a second time, whatever the
        // player was told.
        EXPECT_LE(times, 1) << text;
        if (status == 200) {
            EXPECT_EQ(times, 1) << text << " answered as kept";
        } else {
            EXPECT_EQ(status, 503) << text;
            EXPECT_EQ(times, 0) << text << " kept, but answered " << status;
        }
    }
    // The first line met the stall and outlived a round trip's limit: it
    // was settled, not refused.
    EXPECT_EQ(answers.front().second, 200);
}

// Another process's change reaches this one's copy through the channel: a
// request held here is answered by it, and the list read here then shows
// it.
TEST_F(LobbiesOnRedis, AListReadFromMemoryIsFreshOnceTheOtherProcesssChangeIsHeard) {
    const auto first = lobby();
    const auto second = lobby();
    const nlohmann::json created = json_of(exchange(first->port(), "POST", "/api/rooms", create_body("房主", 4), 1));
    const std::string id = created.at("room").at("id");
    const std::uint64_t seq = created.at("room").at("seq");
    // The host waits on the second process while the guests below join through the first.
    std::future<Reply> held = std::async(std::launch::async, [&] {
        return exchange(second->port(), "GET", "/api/rooms/" + id + "/events?after=" + std::to_string(seq) + "&wait=20",
                        "", 1);
    });
    for (unsigned guest = 2; guest <= 4; ++guest) {
        json_of(exchange(first->port(), "POST", "/api/rooms/" + id + "/join",
                         player_body("客人" + std::to_string(guest)), guest));
    }
    // The held request is answered by the first join it hears of, perhaps before the other two
    // have arrived, so it alone does not show that the list is complete.
    ASSERT_EQ(held.get().status, 200);
    // Three joins of one event each bring the room from seq to seq + 3. From then on, the second
    // process's copy must have all the guests.
    wait_for_event(second->port(), id, 1, seq + 3);
    EXPECT_EQ(member_names(listed_room(second->port(), id)),
              (std::vector<std::string>{"房主", "客人2", "客人3", "客人4"}));
}

// GET /metrics: each figure's line by its name and labels.
std::map<std::string, double> metrics_of(std::uint16_t port) {
    const Reply reply = exchange(port, "GET", "/metrics");
    EXPECT_EQ(reply.status, 200);
    std::map<std::string, double> figures;
    std::size_t start = 0;
    while (start < reply.body.size()) {
        std::size_t end = reply.body.find('\n', start);
        // A last line without a line break ends at the end of the body.
        if (end == std::string::npos) end = reply.body.size();
        const std::string line = reply.body.substr(start, end - start);
        start = end + 1;
        // Lines that start with '#' describe the figures and hold no value.
        if (line.empty() || line.front() == '#') continue;
        // The value follows the last space. Labels may have spaces of their own, as in route="POST
        // /api/rooms", so a search from the front would cut the name in two.
        const std::size_t space = line.rfind(' ');
        figures[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return figures;
}

TEST_F(LobbiesOnRedis, MetricsCountRequestsByRouteAndStatusRoomsMembersAndRedisRoundTrips) {
    const auto on_redis = lobby();
    // A lobby without Redis goes through the same steps, to show that the common figures do not
    // depend on Redis.
    const test::LobbyProgram in_memory(VANTOREL_LOBBY_PROGRAM, {"--quiet"});
    for (const std::uint16_t port : {on_redis->port(), in_memory.port()}) {
        const std::string id =
            json_of(exchange(port, "POST", "/api/rooms", create_body("房主", 4))).at("room").at("id");
        json_of(exchange(port, "POST", "/api/rooms/" + id + "/join", player_body("客人")));
        // No room has this id. The 404 must be counted under the route's pattern below and not
        // under the path as it was sent.
        EXPECT_EQ(exchange(port, "POST", "/api/rooms/" + id + "-gone/join", player_body("客人")).status, 404);
        // Not const, because operator[] adds a missing figure with the value 0. Where it matters
        // whether a figure is there at all, the checks use count().
        std::map<std::string, double> figures = metrics_of(port);
        EXPECT_EQ(figures["vantorel_lobby_rooms"], 1) << port;
        EXPECT_EQ(figures["vantorel_lobby_members"], 2) << port;
        EXPECT_EQ((figures["vantorel_lobby_requests_total{route=\"POST /api/rooms\",status=\"200\"}"]), 1) << port;
        EXPECT_EQ((figures["vantorel_lobby_requests_total{route=\"POST /api/rooms/{room}/join\",status=\"200\"}"]), 1);
        EXPECT_EQ((figures["vantorel_lobby_requests_total{route=\"POST /api/rooms/{room}/join\",status=\"404\"}"]), 1);
        EXPECT_EQ(figures["vantorel_lobby_unavailable_total"], 0);
        EXPECT_EQ(figures.count("vantorel_lobby_held_requests"), 1u);
        if (port == on_redis->port()) {
            // Creating the room and joining it are two changes, each of which has to go to Redis
            // at least once.
            EXPECT_GE(figures["vantorel_lobby_redis_round_trips_total"], 2);
            EXPECT_EQ(figures["vantorel_lobby_redis_failures_total"], 0);
            EXPECT_EQ(figures["vantorel_lobby_redis_listening"], 1);
        } else {
            EXPECT_EQ(figures.count("vantorel_lobby_redis_round_trips_total"), 0u);
        }
    }
}

// The packaged Redis setup's user for the lobby, as it is there but for its
// password: two lobbies on it serve every kind of change and read.
TEST_F(LobbiesOnRedis, TheLobbysUserOfThePackagedRedisSetupMaySendEverythingTheLobbySends) {
    std::ifstream conf(VANTOREL_REDIS_CONF);
    std::vector<std::string> rules{"ACL", "SETUSER"};
    for (std::string line; std::getline(conf, line);) {
        // The space after the name keeps out users whose names merely begin the same way.
        if (!line.starts_with("user vantorel ")) continue;
        std::istringstream words(line.substr(5));
        // substr(5) drops "user ", so the first word is the user's name, as ACL SETUSER expects.
        // In Redis's rules a word with '#' is a password's hash and one with '>' a password in
        // plain text. The hash is replaced because the lobbies below have to log in with a
        // password the test knows.
        for (std::string word; words >> word;) rules.push_back(word.starts_with('#') ? ">不是密码-42" : word);
    }
    // More than four words: the two of the command, the name, and at least two rules.
    ASSERT_GT(rules.size(), 4u) << "no user vantorel in " << VANTOREL_REDIS_CONF;
    RedisConnection admin(redis_->address());
    ASSERT_TRUE(admin.connect());
    // These views point into the strings of rules, which must not change until the command is
    // sent.
    const std::vector<std::string_view> command(rules.begin(), rules.end());
    const Result<RedisReply> set = admin.command(command);
    // Two ways to fail: no reply at all, or a reply in which Redis refuses a rule.
    ASSERT_TRUE(set && !set->is_error()) << (set ? set->text : set.error());
    const std::string password_file = redis_->folder() + "/password";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a lobby reads it.
    std::ofstream(password_file) << "不是密码-42\n";
    // The user's name goes in the address, before the '@', and the password comes from the file.
    // Both lobbies get these options in place of the fixture's.
    const std::vector<std::string> as_user{"--redis", "unix://vantorel@" + redis_->socket_path(),
                                           "--redis-password-file", password_file};
    const auto first = lobby(as_user);
    const auto second = lobby(as_user);
    const nlohmann::json created = json_of(exchange(first->port(), "POST", "/api/rooms", create_body("房主", 4), 1));
    const std::string id = created.at("room").at("id");
    json_of(exchange(second->port(), "POST", "/api/rooms/" + id + "/join", player_body("客人"), 2));
    const Reply said = exchange(second->port(), "POST", "/api/rooms/" + id + "/chat", chat_body("客人", "你好"), 2,
                                request_id("acl-1"));
    ASSERT_EQ(said.status, 200) << said.body;
    const std::uint64_t seq = nlohmann::json::parse(said.body).at("seq");
    wait_for_event(first->port(), id, 1, seq);
    EXPECT_EQ(chat_lines(first->port(), id, 1), std::vector<std::string>{"你好"});
    json_of(exchange(first->port(), "POST", "/api/rooms/" + id + "/leave", player_body("客人"), 2));
    // The answers above were all good, but a command that failed on the way to them would still
    // show in this count.
    EXPECT_EQ(metrics_of(first->port())["vantorel_lobby_redis_failures_total"], 0);
    EXPECT_EQ(metrics_of(second->port())["vantorel_lobby_redis_failures_total"], 0);
}

TEST_F(LobbiesOnRedis, ARedisUnreachableAtStartIsOneLineAndExitCode1) {
    platform::ProcessSpec launch;
    // Started directly and not through lobby(), since this process is meant to end by itself and
    // its exit code and error output are what is tested.
    launch.program = VANTOREL_LOBBY_PROGRAM;
    // The folder exists but the socket in it does not, so connecting fails at once. Port 0 lets
    // the system choose a free port.
    launch.arguments = {"--port", "0", "--redis", "unix://" + redis_->folder() + "/absent.sock"};
    launch.stdout_mode = platform::OutputMode::pipe;
    launch.stderr_mode = platform::OutputMode::pipe;
    auto process = platform::spawn_process(launch);
    ASSERT_TRUE(process) << process.error();
    std::string said;
    char chunk[1024];
    // Reads to the end of the error output before waiting for the exit, so that the process cannot
    // get stuck on a full pipe.
    while (true) {
        const auto count = process->stderr_pipe().read(chunk, sizeof chunk);
        if (!count || *count == 0) break;
        said.append(chunk, *count);
    }
    EXPECT_EQ(process->wait().value(), 1);
    // One line break means one line: the message must come without a second line of explanation or
    // a usage text.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.starts_with("vantorel-lobby: cannot reach Redis at unix://")) << said;
}

}  // namespace
}  // namespace vantorel::server
