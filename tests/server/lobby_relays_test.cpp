// The lobby's relays: heartbeats from a real vantorel-relay list it and
// silence removes it, the ids of two games started at once come from it,
// and the service's choice among stock relays' stand-ins, their failures
// and their ids.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "protocol/relay_records.h"
#include "protocol/relay_signature.h"
#include "server/lobby_service_support.h"
#include "server/relay_allocation.h"
#include "support/helpers.h"
#include "support/relay_program.h"
#include "support/script_server.h"
#include "support/stock_relay.h"

namespace vantorel::server {
namespace {

// The relay program gets this hex form through its secret file, while the lobby's policy and the
// hand-signed heartbeats take the decoded bytes below. Both must describe the same key, or
// heartbeats are refused.
const std::string secret_hex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// Must stay below secret_hex: globals of one source file are initialised in order of definition,
// so with the two swapped this would decode a string not yet built.
const std::string secret = *decode_hex(secret_hex);

// vantorel-relay on a free loopback port, announcing itself to a lobby.
class RelayProgram {
public:
    explicit RelayProgram(const std::string& lobby) {
        const std::string secret_file = platform::join_path(folder_.path(), "secret");
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the mode is changed and the program started.
        std::ofstream(secret_file) << secret_hex << "\n";
        ::chmod(secret_file.c_str(), 0600);
        // One heartbeat a second is what the tests' timing rests on: a lobby that drops a relay
        // after two silent seconds keeps this one listed, and the last heartbeat is about a second
        // old at most when the program stops.
        program_ =
            std::make_unique<test::RelayProgram>(VANTOREL_RELAY_PROGRAM,
                                                 std::vector<std::string>{"--allow-loopback", "--name", "test-relay",
                                                                          "--secret-file", secret_file, "--lobby",
                                                                          "http://" + lobby, "--public-ip", "127.0.0.1",
                                                                          "--region", "华东", "--isp", "电信",
                                                                          "--heartbeat-seconds", "1"});
    }
    // Ends the heartbeats while this object and its secret file live on, so a test can watch the
    // lobby react to silence.
    void stop() { program_->stop(); }
    std::uint16_t port() const { return program_->port(); }

private:
    // Declared before program_ and so destroyed after it: the folder with the secret file outlasts
    // the running program.
    test::TempDir folder_;
    std::unique_ptr<test::RelayProgram> program_;
};

// Makes "test-relay" the one relay name whose heartbeats the lobby can check. It has to match the
// --name that RelayProgram passes.
ServerLimits relay_server_limits() {
    ServerLimits limits = many_players_server();
    limits.policy.relay_secrets = {{"test-relay", secret}};
    return limits;
}

// Gives an empty list when the request fails as well as when no relay is listed, so a polling
// caller simply tries again. A body that arrives but cannot be decoded fails the test.
std::vector<protocol::RelayInfo> listed(const RunningServer& server) {
    const Result<std::string> body = server.fetch("GET", "/api/relays");
    if (!body) return {};
    const Result<protocol::RelaysResponse> relays = protocol::decode_relays_response(*body);
    EXPECT_TRUE(relays) << relays.error();
    return relays ? relays->relays : std::vector<protocol::RelayInfo>{};
}

// Polls every 50 ms on the steady clock, which changes to the wall clock do not disturb. The
// condition runs many times, so it must be harmless to repeat.
template <typename Condition>
bool within(std::chrono::seconds limit, Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline, so that a condition which came true during the final sleep
    // still counts.
    return condition();
}

TEST(LobbyRelays, HeartbeatsListARelayAndSilenceRemovesIt) {
    // No static relays, and a relay counts as stale after two seconds without a heartbeat: twice
    // the program's interval, so it stays listed while it runs and the test need not wait long
    // after it stops.
    const RunningServer server(no_update(), many_players_rooms(), relay_server_limits(), nullptr,
                               RelaySetup{{}, std::chrono::seconds(2)});
    EXPECT_TRUE(listed(server).empty()) << "no relay before its first heartbeat";
    RelayProgram relay(server.address());
    ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return !listed(server).empty(); }));
    // The relay's announced name serves as both its id and its name. The last figure is its load,
    // 0 with nobody connected.
    EXPECT_EQ(listed(server), (std::vector<protocol::RelayInfo>{
                                  {"test-relay", "test-relay", "127.0.0.1", relay.port(), "华东", "电信", 0}}));
    const Result<std::string> info = server.fetch("GET", "/api/server");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find("\"relays\""), std::string::npos) << *info;

    relay.stop();
    const auto silent = std::chrono::steady_clock::now();
    ASSERT_TRUE(within(std::chrono::seconds(6), [&] { return listed(server).empty(); }));
    // The last heartbeat was sent at most about one second before the stop, so about one of the
    // two seconds is still left when the silence begins. 900 ms allows 100 ms for timing.
    EXPECT_GE(std::chrono::steady_clock::now() - silent, std::chrono::milliseconds(900))
        << "listed until its last heartbeat is stale";
}

TEST(LobbyRelays, TwoRoomsStartedAtOnceGetIdsNoOtherPlayerHas) {
    // With 45 seconds until stale, a slow run cannot lose the relay while the two rooms are being
    // made ready.
    const RunningServer server(no_update(), many_players_rooms(), relay_server_limits(), nullptr,
                               RelaySetup{{}, std::chrono::seconds(45)});
    RelayProgram relay(server.address());
    ASSERT_TRUE(within(std::chrono::seconds(5), [&] { return !listed(server).empty(); }));
    const std::string first = ready_pair(server, "甲", "乙");
    const std::string second = ready_pair(server, "丙", "丁");
    // Room and host are copied into the task because it may still run after this call returns,
    // when the temporary string made from the host's name is gone. The server outlives both
    // futures, so a reference will do.
    auto start = [&](const std::string& room, const std::string& host) {
        return std::async(std::launch::async,
                          [&server, room, host] { return server.act(server.send<request::StartRoom>(room, host)); });
    };
    // Both starts are launched before either result is awaited, so that the two requests can
    // overlap. Calling get() on the first before launching the second would put them in sequence.
    auto one = start(first, "甲");
    auto other = start(second, "丙");
    const Room rooms[] = {one.get(), other.get()};
    // Collects the ids of both rooms together. A set drops duplicates, so an id given twice,
    // within a room or across the two, leaves fewer than four entries.
    std::set<std::uint16_t> ids;
    for (const Room& room : rooms) {
        ASSERT_TRUE(room.start_payload) << room.id;
        EXPECT_EQ(room.start_payload->tunnel_ip, "127.0.0.1");
        EXPECT_EQ(room.start_payload->tunnel_port, relay.port());
        // Game id and seed must lie between 1 and the largest signed 32-bit value, so neither is
        // zero or turns negative when read as a signed number.
        EXPECT_GE(room.start_payload->game_id, 1u);
        EXPECT_LE(room.start_payload->game_id, 0x7fffffffu);
        EXPECT_GE(room.start_payload->seed, 1u);
        EXPECT_LE(room.start_payload->seed, 0x7fffffffu);
        for (const protocol::StartPlayer& player : room.start_payload->players) {
            EXPECT_NE(player.tunnel_id, 0);
            ids.insert(player.tunnel_id);
        }
    }
    EXPECT_EQ(ids.size(), 4u) << "four players, four ids";
}

// Stock relays' stand-ins named a, b and c, a version 2 room of two ready
// members, and the figures they report.
struct RelayRoom {
    explicit RelayRoom(std::vector<bool> answering = {true, true, true}) {
        RelaySetup setup;
        for (std::size_t i = 0; i < answering.size(); ++i) {
            relays.push_back(std::make_unique<test::StockRelay>(answering[i]));
            setup.statics.push_back(
                {std::string(1, static_cast<char>('a' + i)), "127.0.0.1", relays.back()->port(), "华北", "联通"});
        }
        // The lobby is built only here because its setup needs the ports of relays that are
        // already listening, hence the optional.
        lobby.emplace(Lobby::relaxed(), StoreLimits{}, nullptr, setup);
        id = lobby->create(host, "主机");
        EXPECT_EQ(lobby->act(guest, id, "join", player_body("客人")).status, 200);
        EXPECT_EQ(lobby->act(guest, id, "ready", ready_body("客人", 1)).status, 200);
    }
    // Reports a member's measurements, each a relay id, milliseconds and loss in percent. The
    // client must hold the key of the player named, as the lobby checks the one against the other.
    void pings(const Client& client, const std::string& player, const std::vector<protocol::RelayPing>& figures) {
        const Answer answer =
            lobby->act(client, id, "relay-pings", protocol::encode_relay_pings_body({player, figures}));
        EXPECT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(answer.body, "{}");
    }
    std::vector<std::unique_ptr<test::StockRelay>> relays;
    std::optional<Lobby> lobby;
    Client host = v2_player('1');
    Client guest = v2_player('2', "198.51.100.2");
    std::string id;
};

TEST(LobbyRelays, TheGameTakesThePinnedRelayOrTheOneBestForItsWorstMember) {
    using Figures = std::vector<protocol::RelayPing>;
    // A member's score for a relay is its milliseconds plus ten times its loss, or 1000 without a
    // figure. A relay is judged by its highest member score, and the lowest such result wins. In
    // the second row a gives max(20, 200) = 200, b gives max(50, 60) = 60 and c gives max(30, 40 +
    // 5 * 10) = 90, so b is chosen.
    const struct {
        const char* what;
        Figures host;
        Figures guest;
        // Either a relay's id or "auto", which leaves the choice to the scores. In the last row c
        // has the worst score, 400 against 60 for b, and is taken all the same because it is
        // pinned.
        std::string pinned;
        // In the loss row a comes to 10 + 10 * 10 = 110, b to 100 and c to 150. So b wins although
        // a has the fewest milliseconds.
        std::string chosen;
    } cases[] = {
        {"no figures: all tie, the first by id", {}, {}, "auto", "a"},
        {"the least worst member's score",
         {{"a", 20, 0}, {"b", 50, 0}, {"c", 30, 0}},
         {{"a", 200, 0}, {"b", 60, 0}, {"c", 40, 5}},
         "auto",
         "b"},
        {"a member without a figure scores 1000",
         {{"a", 10, 0}, {"b", 10, 0}, {"c", 10, 0}},
         {{"a", 300, 0}},
         "auto",
         "a"},
        {"loss counts ten times its percentage",
         {{"a", 10, 10}, {"b", 100, 0}, {"c", 150, 0}},
         {{"a", 10, 0}, {"b", 90, 0}, {"c", 100, 0}},
         "auto",
         "b"},
        {"the pinned relay whatever its score",
         {{"a", 20, 0}, {"b", 50, 0}, {"c", 30, 0}},
         {{"a", 200, 0}, {"b", 60, 0}, {"c", 400, 0}},
         "c",
         "c"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        RelayRoom room;
        room.pings(room.host, "主机", row.host);
        room.pings(room.guest, "客人", row.guest);
        // "auto" is sent through the same request as an id, so each row also checks that the lobby
        // accepts its setting.
        const Answer pinned =
            room.lobby->act(room.host, room.id, "relay", R"({"player":"主机","relay":")" + row.pinned + R"("})");
        ASSERT_EQ(pinned.status, 200) << pinned.body;
        const nlohmann::json pinned_room = nlohmann::json::parse(pinned.body).at("room");
        EXPECT_EQ(pinned_room.at("relay"), row.pinned);
        // "relay" keeps the setting as given, possibly "auto", while "relay_name" already shows
        // the relay that the figures select before any start.
        EXPECT_EQ(pinned_room.at("relay_name"), row.chosen) << "the relay that stands for it now";
        // Each member's figure for that relay, none without one.
        const auto figure_of = [&](const Figures& figures) -> nlohmann::json {
            for (const protocol::RelayPing& ping : figures) {
                if (ping.relay == row.chosen) return ping.ms;
            }
            // Null stands for a member that reported nothing on the chosen relay, as both members
            // do in the first row.
            return nullptr;
        };
        const nlohmann::json members = pinned_room.at("members");
        // The default makes a missing "relay_ms" and an explicit null compare alike. The host is
        // member 0 as the room's creator, the guest member 1.
        EXPECT_EQ(members.at(0).value("relay_ms", nlohmann::json()), figure_of(row.host));
        EXPECT_EQ(members.at(1).value("relay_ms", nlohmann::json()), figure_of(row.guest));

        const Answer started = room.lobby->act(room.host, room.id, "start", player_body("主机"));
        ASSERT_EQ(started.status, 200) << started.body;
        const nlohmann::json ticket = nlohmann::json::parse(started.body).at("room").at("start_payload");
        EXPECT_EQ(ticket.at("relay"), row.chosen);
        EXPECT_EQ(ticket.at("relay_name"), row.chosen);
        const std::size_t chosen = static_cast<std::size_t>(row.chosen[0] - 'a');
        EXPECT_EQ(ticket.at("tunnel_ip"), "127.0.0.1");
        EXPECT_EQ(ticket.at("tunnel_port"), room.relays[chosen]->port());
        // Compared as parsed JSON, so the order of the keys does not matter, but an extra or
        // missing key does.
        EXPECT_EQ(ticket.at("network"), nlohmann::json::parse(R"({"protocol":0,"frame_send_rate":2,)"
                                                              R"("max_latency_level":4,"reconnect_timeout":1400})"));
        for (std::size_t i = 0; i < room.relays.size(); ++i) {
            // Ids are requested from the chosen relay alone, and once. Asking the others as well
            // would reserve ids there that no game uses.
            EXPECT_EQ(room.relays[i]->requests().size(), i == chosen ? 1u : 0u) << "relay " << i;
        }
    }
}

TEST(LobbyRelays, OnlyTheHostPinsAListedRelay) {
    RelayRoom room;
    // Sends the pin with one client's key and a player name chosen separately, so a test can pair
    // the guest's key with the host's name. The result is the status and message, or "<accepted>".
    const auto pin = [&](const Client& client, const std::string& player, const std::string& relay) {
        return error_text(
            room.lobby->act(client, room.id, "relay", R"({"player":")" + player + R"(","relay":")" + relay + R"("})"));
    };
    // The guest acts under its own name here, so the identity check passes and the refusal comes
    // from not being the host. The next line fails earlier, at the identity check.
    EXPECT_EQ(pin(room.guest, "客人", "b"), "403 只有房主可以选择中继服务器");
    EXPECT_EQ(pin(room.guest, "主机", "b"), "403 无权以该玩家的身份操作") << "the host's key is needed";
    EXPECT_EQ(pin(room.host, "主机", "z"), "404 中继服务器不存在");
    EXPECT_EQ(pin(room.host, "主机", "b"), "<accepted>");
    // Milliseconds must be whole numbers. The body is refused while it is decoded, and the message
    // names the field at fault.
    EXPECT_EQ(error_text(room.lobby->act(room.host, room.id, "relay-pings",
                                         R"({"player":"主机","pings":{"a":{"ms":1.5,"loss":0}}})")),
              "400 请求内容无效: unexpected a fraction for \"ms\"");
}

TEST(LobbyRelays, AStartTakesTheNextRelayWhenOneGivesNoIds) {
    // Both members report the same figures, so the order is a with 10, b with 50, c with 80. Since
    // a gives no ids, the start moves on to b and never reaches c.
    RelayRoom room({false, true, true});
    room.pings(room.host, "主机", {{"a", 10, 0}, {"b", 50, 0}, {"c", 80, 0}});
    room.pings(room.guest, "客人", {{"a", 10, 0}, {"b", 50, 0}, {"c", 80, 0}});
    const Answer started = room.lobby->act(room.host, room.id, "start", player_body("主机"));
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(nlohmann::json::parse(started.body).at("room").at("start_payload").at("relay"), "b");
    EXPECT_EQ(room.relays[0]->requests().size(), 1u) << "the best relay was asked first";
    EXPECT_EQ(room.relays[2]->requests().size(), 0u);
}

TEST(LobbyRelays, NoRelayAnsweringRefusesTheStartAndTheRoomWaits) {
    RelayRoom room({false, false});
    EXPECT_EQ(error_text(room.lobby->act(room.host, room.id, "start", player_body("主机"))),
              "503 没有可用的中继服务器，请稍后再试");
    // Each relay is tried once before the start gives up. There is no second round.
    for (const auto& relay : room.relays) EXPECT_EQ(relay->requests().size(), 1u);
    // The host is already in the room, so joining again serves as a way to read its present state.
    const Answer again = room.lobby->act(room.host, room.id, "join", player_body("主机"));
    ASSERT_EQ(again.status, 200);
    const nlohmann::json waiting = nlohmann::json::parse(again.body).at("room");
    EXPECT_EQ(waiting.at("state"), "waiting");
    EXPECT_TRUE(waiting.value("start_payload", nlohmann::json()).is_null()) << "no ticket";
}

TEST(LobbyRelays, TheStoreIsFreeWhileARelayAllocatesAndARoomThatChangedMeanwhileIsNotStarted) {
    // The lobby is declared before the relay's script and filled in after it: the handler refers
    // to the lobby, and the lobby's setup needs the script's port. The handler runs only once a
    // start asks for ids, when both the lobby and the room id are set.
    std::optional<Lobby> lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const Client third = v2_player('3', "198.51.100.3");
    std::string id;
    int left = 0;
    // The relay takes its time; the spectator leaves meanwhile, which it
    // can only if the start holds no lock. The two players could start, but
    // the ids were for three.
    test::ScriptServer slow([&](platform::TcpStream& connection, const std::string&) {
        // The leave runs on a thread of its own because it would block if the start held the
        // store's lock. Called directly, it would then hang this handler and with it the start
        // that waits for its answer.
        auto leaving =
            std::async(std::launch::async, [&] { return lobby->act(third, id, "leave", player_body("第三")).status; });
        // If the leave is not served within two seconds, left stays 0 and the check at the end
        // fails instead of the test hanging.
        if (leaving.wait_for(std::chrono::seconds(2)) == std::future_status::ready) left = leaving.get();
        // The answer has to go out before this handler ends, because the future's destructor waits
        // for the leave. A leave blocked by the start could finish only after the start has had
        // its answer. Three ids are given, enough for the members counted at the request, so the
        // refusal cannot come from too few.
        test::ScriptServer::write_all(connection, test::ScriptServer::http_answer("HTTP/1.1 200 OK", "[5,6,7]"));
    });
    lobby.emplace(Lobby::relaxed(), StoreLimits{}, nullptr, RelaySetup{{{"slow", "127.0.0.1", slow.port(), "", ""}}});
    id = lobby->create(host, "主机");
    ASSERT_EQ(lobby->act(guest, id, "join", player_body("客人")).status, 200);
    ASSERT_EQ(lobby->act(guest, id, "ready", ready_body("客人", 1)).status, 200);
    ASSERT_EQ(lobby->act(third, id, "join", player_body("第三")).status, 200);
    // A changed slot asks for ready again: the second says it.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(lobby
                      ->act(third, id, "ready",
                            R"({"player":"第三","ready":true,"team":0,"side":0,"color":2,"spectator":true})")
                      .status,
                  200);
    }
    // The start looks at the room again once the ids arrive. Its members are no longer those the
    // ids were requested for, so it refuses rather than using part of them.
    EXPECT_EQ(error_text(lobby->act(host, id, "start", player_body("主机"))), "409 房间成员有变化，请重新开始游戏");
    EXPECT_EQ(left, 200) << "the leave was served while the relay allocated";
    const Answer room = lobby->act(host, id, "join", player_body("主机"));
    EXPECT_EQ(nlohmann::json::parse(room.body).at("room").at("state"), "waiting");
}

// Negative ids are the upper half of the unsigned 16-bit range: -1 becomes 65536 - 1 = 65535 and
// -32768 becomes 65536 - 32768 = 32768. They go to the players in the order the relay gave them,
// the host first.
TEST(LobbyRelays, AStockRelaysIdsAreItsSigned16BitDecimalsTakenAsUnsigned) {
    test::ScriptServer stock(
        test::ScriptServer::answer(test::ScriptServer::http_answer("HTTP/1.1 200 OK", "[-1,-32768]")));
    Lobby lobby(Lobby::relaxed(), {}, nullptr, RelaySetup{{{"stock", "127.0.0.1", stock.port(), "", ""}}});
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const std::string id = lobby.create(host, "主机");
    ASSERT_EQ(lobby.act(guest, id, "join", player_body("客人")).status, 200);
    ASSERT_EQ(lobby.act(guest, id, "ready", ready_body("客人", 1)).status, 200);
    const Answer started = lobby.act(host, id, "start", player_body("主机"));
    ASSERT_EQ(started.status, 200) << started.body;
    const nlohmann::json players = nlohmann::json::parse(started.body).at("room").at("start_payload").at("players");
    EXPECT_EQ(players.at(0).at("tunnel_id"), 65535);
    EXPECT_EQ(players.at(1).at("tunnel_id"), 32768);
    ASSERT_EQ(stock.requests().size(), 1u);
    // The number of clients requested is the number of members in the room, here the host and one
    // guest.
    EXPECT_TRUE(stock.requests()[0].starts_with("GET /request?clients=2 HTTP/1.1\r\n")) << stock.requests()[0];

    // The bounds are those of a signed 16-bit number: 32767 passes, while 32768 and -32769 are
    // each one step outside. An empty body is an error, not an empty list of ids.
    const struct {
        std::string body;
        bool good;
    } answers[] = {{"[1, 2, 32767]", true},  {"[32768]", false}, {"[-32769]", false}, {"[1.5]", false},
                   {"{\"ids\":[1]}", false}, {"[\"1\"]", false}, {"", false}};
    for (const auto& answer : answers) {
        EXPECT_EQ(parse_stock_relay_ids(answer.body).ok(), answer.good) << answer.body;
    }
}

// A heartbeat signed as a relay would sign it.
Client relay_client(const std::string& body, const std::string& name = "test-relay", const std::string& key = secret,
                    std::uint64_t seconds = platform::unix_time_seconds()) {
    // The signature covers the method, the path and the exact body, so the caller must send the
    // same body string it passed here. The client's address differs on purpose from the one in the
    // heartbeat bodies: the relay is listed under the address in its body.
    return {*protocol::relay_authorization(name, key, seconds, {"POST", protocol::relay_heartbeat_path, body}), false,
            "192.0.2.10"};
}

TEST(LobbyRelays, AHeartbeatCountsOnlySignedByARelayTheLobbyKnowsAndWhileFresh) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.relay_secrets = {{"test-relay", secret}};
    Lobby lobby(policy, {}, nullptr, RelaySetup{});
    // Each heartbeat signed a second after the last, as a relay's are.
    std::uint64_t signed_at = platform::unix_time_seconds() - 30;
    // The time goes up with every call, refused ones included, so no heartbeat is turned down for
    // repeating an earlier second. Starting 30 seconds back keeps the increments behind the real
    // clock.
    const auto beat = [&](const protocol::HeartbeatBody& heartbeat, const std::string& name = "test-relay",
                          const std::string& key = secret) {
        const std::string body = protocol::encode_heartbeat_body(heartbeat);
        return error_text(
            lobby.send(relay_client(body, name, key, ++signed_at), "POST", protocol::relay_heartbeat_path, body));
    };
    // Returns an empty list when the answer cannot be decoded, but fails the test in that case, so
    // it cannot pass for "no relays".
    const auto listed_ids = [&] {
        const Answer answer = lobby.send(v1_player, "GET", "/api/relays");
        std::vector<std::string> ids;
        const Result<protocol::RelaysResponse> relays = protocol::decode_relays_response(answer.body);
        EXPECT_TRUE(relays) << answer.body;
        if (!relays) return ids;
        for (const protocol::RelayInfo& relay : relays->relays) ids.push_back(relay.id);
        return ids;
    };
    // 100 clients of at most 400 give the load of 25 percent that is expected below.
    protocol::HeartbeatBody heartbeat{"test-relay", "198.51.100.30", 50000, "华南", "移动", 100, 400, 3, false};
    // As long as the real key, so the refusal is due to its content and not its length.
    const std::string wrong_key(32, 'x');
    EXPECT_EQ(beat(heartbeat, "test-relay", wrong_key), "403 中继认证失败");
    EXPECT_EQ(beat(heartbeat, "other-relay"), "403 中继认证失败") << "a relay the lobby does not know";
    // Signed correctly with the name and key of "test-relay"; only the name inside the body
    // differs. The lobby has to compare the two, or one relay could announce itself as another.
    protocol::HeartbeatBody renamed = heartbeat;
    renamed.name = "other-relay";
    EXPECT_EQ(beat(renamed), "403 中继认证失败") << "a body that names another relay than its signature";
    EXPECT_TRUE(listed_ids().empty());

    EXPECT_EQ(beat(heartbeat), "<accepted>");
    const Answer relays = lobby.send(v1_player, "GET", "/api/relays");
    EXPECT_EQ(relays.body, R"({"relays":[{"id":"test-relay","name":"test-relay","ip":"198.51.100.30",)"
                           R"("port":50000,"region":"华南","isp":"移动","load":25}]})");
    // The limit is exact: still listed after 44 seconds, gone when the age reaches 45.
    lobby.pass(44s);
    EXPECT_EQ(listed_ids(), std::vector<std::string>{"test-relay"});
    lobby.pass(1s);
    EXPECT_TRUE(listed_ids().empty()) << "stale 45 s after its last heartbeat";

    // A heartbeat in maintenance is accepted like any other, and so is one from a full relay. Both
    // just keep the relay off the list that players see.
    heartbeat.maintenance = true;
    EXPECT_EQ(beat(heartbeat), "<accepted>");
    EXPECT_TRUE(listed_ids().empty()) << "in maintenance";
    heartbeat.maintenance = false;
    // Full means that the clients have reached the maximum, here 400 of 400.
    heartbeat.clients = heartbeat.max_clients;
    lobby.pass(1s);  // a header of another second: not a replay
    EXPECT_EQ(beat(heartbeat), "<accepted>");
    EXPECT_TRUE(listed_ids().empty()) << "full";
}

TEST(LobbyRelays, ARelayGoneQuietNoLongerStandsForAutoAndTheMembersSeeTheirFigureForTheNext) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.relay_secrets = {{"east", secret}, {"west", secret}};
    Lobby lobby(policy, {}, nullptr, RelaySetup{});
    // Each heartbeat its own body, signed a second after the last, as a relay's are.
    std::uint32_t games = 0;
    std::uint64_t signed_at = platform::unix_time_seconds() - 30;
    const auto beat = [&](const std::string& name) {
        const std::string body =
            protocol::encode_heartbeat_body({name, "198.51.100.30", 50000, "", "", 0, 400, ++games, false});
        EXPECT_EQ(lobby
                      .send(relay_client(body, name, secret, ++signed_at), "POST", protocol::relay_heartbeat_path, body)
                      .status,
                  200);
    };
    beat("east");
    beat("west");
    const Client host = v2_player('1');
    const std::string id = lobby.create(host, "主机");
    // The host is the only member, so its own figures decide: east with 20 comes before west with
    // 50.
    ASSERT_EQ(lobby
                  .act(host, id, "relay-pings",
                       R"({"player":"主机","pings":{"east":{"ms":20,"loss":0},)"
                       R"("west":{"ms":50,"loss":0}}})")
                  .status,
              200);
    // Reads the room afresh from the public list at each call. It is the only room, hence index 0.
    const auto room = [&] {
        const Answer listed = lobby.send(host, "GET", "/api/rooms");
        return nlohmann::json::parse(listed.body).at("rooms").at(0);
    };
    EXPECT_EQ(room().at("relay_name"), "east");
    EXPECT_EQ(room().at("members").at(0).at("relay_ms"), 20);
    // West is heard again after 30 seconds and east is not. After 16 more, east's last heartbeat
    // is 46 seconds old, past the limit of 45, while west's is 16.
    lobby.pass(30s);
    beat("west");
    lobby.pass(16s);
    EXPECT_EQ(room().at("relay_name"), "west") << "east is stale";
    // No new measurements were sent: the lobby keeps a member's figures for each relay and now
    // shows the one for west.
    EXPECT_EQ(room().at("members").at(0).at("relay_ms"), 50);
    // Asks for the events from the beginning. The last one must be the change of relay, although
    // no member did anything after reporting the figures.
    const Answer events = lobby.send(host, "GET", "/api/rooms/" + id + "/events?after=0");
    ASSERT_EQ(events.status, 200) << events.body;
    EXPECT_EQ(nlohmann::json::parse(events.body).at("events").back().at("kind"), "changed")
        << "the members hear of it: " << events.body;
}

TEST(LobbyRelays, ARepeatedHeartbeatIsRefused) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.relay_secrets = {{"test-relay", secret}};
    Lobby lobby(policy, {}, nullptr, RelaySetup{});
    const std::string body =
        protocol::encode_heartbeat_body({"test-relay", "198.51.100.30", 50000, "", "", 0, 400, 0, false});
    // The same client is used for both sends, so header and body are identical. The first send is
    // accepted, which shows that the second is refused only for being a repeat.
    const Client relay = relay_client(body);
    EXPECT_EQ(error_text(lobby.send(relay, "POST", protocol::relay_heartbeat_path, body)), "<accepted>");
    EXPECT_EQ(error_text(lobby.send(relay, "POST", protocol::relay_heartbeat_path, body)), "403 中继认证失败");
}

// What the lobby answers a relay's heartbeat signed at that time.
std::string heartbeat_to(Lobby& lobby, const std::string& name, std::uint64_t signed_at, std::uint32_t clients = 0) {
    // With a maximum of 400, the load listed is a quarter of the clients: 40 give 10, 100 give 25.
    const std::string body =
        protocol::encode_heartbeat_body({name, "198.51.100.30", 50000, "", "", clients, 400, 0, false});
    return error_text(
        lobby.send(relay_client(body, name, secret, signed_at), "POST", protocol::relay_heartbeat_path, body));
}

// The lobby's processes share the relays heard (over one Redis here), but
// each remembers only the signatures it took itself. A heartbeat one took,
// replayed to the other, is refused for its signed time, as is a fresh one
// signed no later than the last taken; a later one counts in both.
TEST(LobbyRelays, AHeartbeatTakenByOneProcessIsRefusedByAnotherUnlessSignedLater) {
    if (!TestRedis::program()) GTEST_SKIP() << "redis-server is not installed (Debian's redis-server)";
    TestRedis redis;
    // Opens a keeper for each lobby on the same server and under the same prefix, which is what
    // lets them share the relays. Throwing on failure ends the test instead of leaving a lobby
    // without the shared store.
    const auto on_redis = [&](RoomStore& store) -> std::unique_ptr<StoreKeeper> {
        Result<std::unique_ptr<RedisKeeper>> keeper = RedisKeeper::open({redis.address(), "relays:"}, store);
        if (!keeper) throw std::runtime_error(keeper.error());
        return std::move(*keeper);
    };
    LobbyPolicy policy = Lobby::relaxed();
    policy.relay_secrets = {{"test-relay", secret}};
    Lobby first(policy, {}, nullptr, RelaySetup{}, on_redis);
    Lobby second(policy, {}, nullptr, RelaySetup{}, on_redis);
    // The same signed time and clients give the same header and body.
    const auto beat = [](Lobby& lobby, std::uint64_t signed_at, std::uint32_t clients) {
        return heartbeat_to(lobby, "test-relay", signed_at, clients);
    };
    // The load tells which heartbeat counted: 40 clients show as 10, 100 as 25, and the refused
    // ones with 200 would show as 50.
    const auto loads = [](Lobby& lobby) {
        std::vector<std::uint32_t> found;
        const Result<protocol::RelaysResponse> relays =
            protocol::decode_relays_response(lobby.send(v1_player, "GET", "/api/relays").body);
        EXPECT_TRUE(relays);
        if (relays) {
            for (const protocol::RelayInfo& relay : relays->relays) found.push_back(relay.load);
        }
        return found;
    };
    const std::uint64_t now = platform::unix_time_seconds();

    EXPECT_EQ(beat(first, now, 40), "<accepted>");
    EXPECT_EQ(beat(second, now, 40), "403 中继认证失败") << "the same heartbeat replayed to the other process";
    // The second process refused the replay but already lists the relay, from what the first one
    // stored.
    EXPECT_EQ(loads(second), std::vector<std::uint32_t>{10});

    EXPECT_EQ(beat(second, now + 1, 100), "<accepted>");
    EXPECT_EQ(loads(first), std::vector<std::uint32_t>{25});
    // The body is new, so this is no replay. It is refused because its time equals the last one
    // taken: the signed time must be strictly later.
    EXPECT_EQ(beat(first, now + 1, 200), "403 中继认证失败") << "another heartbeat of the same second";
    EXPECT_EQ(beat(first, now - 5, 200), "403 中继认证失败") << "one signed before the last taken";
    EXPECT_EQ(loads(first), std::vector<std::uint32_t>{25});
    EXPECT_EQ(loads(second), std::vector<std::uint32_t>{25});
}

// A relay gone quiet is no longer listed, but its last signed time is kept
// while a header signed as early could still pass the clock check: one
// signed before it does not list the relay again.
TEST(LobbyRelays, ARelayGoneStaleStillRefusesAHeartbeatSignedBeforeItsLast) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.relay_secrets = {{"test-relay", secret}, {"east", secret}};
    Lobby lobby(policy, {}, nullptr, RelaySetup{});
    const std::uint64_t now = platform::unix_time_seconds();
    EXPECT_EQ(heartbeat_to(lobby, "test-relay", now), "<accepted>");
    // Past the 45 seconds after which a relay is no longer listed.
    lobby.pass(50s);
    EXPECT_EQ(heartbeat_to(lobby, "east", now), "<accepted>") << "another relay's heartbeat clears the stale ones";
    // Would be taken if clearing the stale relay had also forgotten its last signed time.
    EXPECT_EQ(heartbeat_to(lobby, "test-relay", now - 1), "403 中继认证失败");
    const Result<protocol::RelaysResponse> relays =
        protocol::decode_relays_response(lobby.send(v1_player, "GET", "/api/relays").body);
    ASSERT_TRUE(relays);
    ASSERT_EQ(relays->relays.size(), 1u);
    EXPECT_EQ(relays->relays[0].id, "east");
    // The relay is not shut out for good: a heartbeat signed later than its last is accepted
    // again.
    EXPECT_EQ(heartbeat_to(lobby, "test-relay", now + 1), "<accepted>");
}

TEST(RelayRanking, TiesGoByLoadThenById) {
    // The last figure is the load. Relay a has 60, and b and c share 10, so that load settles one
    // tie and the id the other.
    const std::vector<RelayEndpoint> listed = {
        {"a", "a", "192.0.2.1", 1, "", "", true, 60},
        {"b", "b", "192.0.2.2", 1, "", "", true, 10},
        {"c", "c", "192.0.2.3", 1, "", "", true, 10},
    };
    // Joins the ranked ids into one string, so "bca" reads as b first, then c, then a. A null
    // member stands for one that has reported no figures.
    const auto order = [&](const std::vector<const RelayFigures*>& members, std::string_view pinned) {
        std::string ids;
        for (const RelayEndpoint& relay : rank_relays(listed, members, pinned)) ids += relay.id;
        return ids;
    };
    // Scores of 30, 30 and 31: c loses by a single point although its load is as low as b's, so
    // load counts only between equal scores.
    const RelayFigures near_a{{"a", {30, 0}}, {"b", {30, 0}}, {"c", {31, 0}}};
    EXPECT_EQ(order({}, "auto"), "bca") << "no members: by load, then id";
    EXPECT_EQ(order({nullptr}, "auto"), "bca") << "every relay scores 1000";
    EXPECT_EQ(order({&near_a}, "auto"), "bac") << "a and b tie at 30: b has less load";
    // Pinning moves c to the front in spite of its worse score and leaves the others in their
    // usual order, so a start can still fall back on them.
    EXPECT_EQ(order({&near_a}, "c"), "cba") << "the pinned one first";
}

}  // namespace
}  // namespace vantorel::server
