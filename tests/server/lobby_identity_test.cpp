// Version 2's identity on the lobby's routes, request by request through the
// service: keys and ownership, nickname holds under Unicode folding, kick and
// ban, the limits per id, the replay of a request id, and what version 1
// requests keep seeing.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/lobby_v2.h"
#include "server/lobby_service_support.h"
#include "server/request_replay.h"

namespace vantorel::server {
namespace {

using namespace std::chrono_literals;

// The policy's name and motd come back unchanged, non-ASCII text included, whichever version asks:
// the loop sends the same GET once as a keyed version 2 client and once as a version 1 client, and
// expects the protocol number 2 in both answers.
TEST(LobbyIdentity, TheServerDescribesWhatItServes) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.name = "测试大厅";
    policy.motd = "今晚八点比赛";
    Lobby lobby(policy);
    for (const Client& client : {v2_player('1'), v1_player}) {
        const Answer answer = lobby.send(client, "GET", "/api/server");
        ASSERT_EQ(answer.status, 200);
        const Result<protocol::ServerInfo> info = protocol::decode_server_info(answer.body);
        ASSERT_TRUE(info) << info.error();
        EXPECT_EQ(info->protocol, 2u);
        EXPECT_EQ(info->name, "测试大厅");
        EXPECT_EQ(info->motd, "今晚八点比赛");
        // The test's lobby names a relay.
        EXPECT_EQ(info->features,
                  (std::vector<std::string>{"identity", "events", "slots", "options", "maps", "chat", "password",
                                            "computers", "results", "auto_start", "relays"}));
        EXPECT_EQ(info->limits->chat_chars, protocol::chat_text_limit);
        ASSERT_TRUE(info->limits);
        EXPECT_EQ(info->limits->max_players, 8u);
    }
}

// Every key a version 1 record does not know stays out of version 1 answers;
// a v2 room's ticket is in no room list.
TEST(LobbyIdentity, VersionOneRequestsNeverSeeVersionTwoKeys) {
    // The order of creation matters for the rest of the test: the version 2 room is made first and
    // the version 1 room second, and the lists below are read by position, at(0) for the version 2
    // room and at(1) for the version 1 one.
    Lobby lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const std::string v2_room = lobby.create(host, "主机");
    EXPECT_EQ(lobby.act(guest, v2_room, "join", player_body("客人")).status, 200);
    const std::string v1_room = lobby.create(v1_player, "老玩家");

    // Seen by a version 2 client, the two rooms differ in their keys. The version 2 room carries
    // "protocol" and a "verified" flag on its members, while the version 1 room in the same list
    // lacks both, so the keys depend on the room as well as on who asks.
    const Answer v2_list = lobby.send(host, "GET", "/api/rooms");
    const nlohmann::json listed = nlohmann::json::parse(v2_list.body).at("rooms");
    EXPECT_EQ(listed.at(0).at("protocol"), 2);
    EXPECT_EQ(listed.at(0).at("members").at(1).at("verified"), true);
    EXPECT_FALSE(listed.at(1).contains("protocol")) << "a v1 room stays one";
    EXPECT_FALSE(listed.at(1).at("members").at(0).contains("verified"));
    const Answer v1_list = lobby.send(v1_player, "GET", "/api/rooms");
    // The raw body is searched instead of the parsed JSON, so a key is caught at any depth, in a
    // room or in one of its members. The escaped quotes belong to the search text and keep it from
    // matching the bare word inside some longer text.
    for (const std::string_view v2_key : {"\"protocol\"", "\"verified\"", "\"seq\""}) {
        EXPECT_EQ(v1_list.body.find(v2_key), std::string::npos) << v2_key << " in " << v1_list.body;
    }

    EXPECT_EQ(error_text(lobby.act(v1_player, v2_room, "join", player_body("路人"))),
              "409 该房间需要新版客户端，请更新 Vantorel");

    // The two members pick different values, 0 and 1, before the host starts. The start's answer
    // goes to a member, so it may hold start_payload. The lists fetched afterwards still have the
    // key, but with null in it, even when the host itself asks.
    EXPECT_EQ(lobby.act(host, v2_room, "ready", ready_body("主机", 0)).status, 200);
    EXPECT_EQ(lobby.act(guest, v2_room, "ready", ready_body("客人", 1)).status, 200);
    const Answer started = lobby.act(host, v2_room, "start", player_body("主机"));
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_TRUE(nlohmann::json::parse(started.body).at("room").contains("start_payload")) << "members get the ticket";
    for (const Client& client : {host, v1_player}) {
        const nlohmann::json rooms = nlohmann::json::parse(lobby.send(client, "GET", "/api/rooms").body).at("rooms");
        EXPECT_EQ(rooms.at(0).at("state"), "starting");
        EXPECT_TRUE(rooms.at(0).at("start_payload").is_null()) << "never in the list";
    }
    // The version 1 room has to work as before after all that happened in the version 2 room, so
    // its host leaves with a plain version 1 request.
    EXPECT_EQ(lobby.act(v1_player, v1_room, "leave", player_body("老玩家")).status, 200);
}

// Each refusal of version 2 with its exact text, from a lobby where a keyed
// host "主机" and a keyed guest "客人" wait in a v2 room and "旧房主" hosts a
// v1 room.
TEST(LobbyIdentity, EachRefusalHasItsText) {
    // One row is one request sent into a new lobby. The expected text is the status, a space and
    // the error message, which is the form error_text gives an answer. An empty action means the
    // room itself, as the two DELETE rows need.
    struct Case {
        const char* what;
        Client client;
        std::string method;
        std::string action;  // after /api/rooms/<v2 room>/, or a whole target when it starts with "/"
        std::string body;
        std::string expected;
    };
    // The three keyed clients differ in key and in address, so a refusal in the table comes from
    // the row's own reason and not from a limit two of them share. The stranger belongs to no room
    // when a row starts.
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const Client stranger = v2_player('3', "198.51.100.3");
    // The row with 20 UTF-16 units shows how length is counted: four emoji of two units each and
    // twelve letters make 8 + 12 = 20 units but 16 code points, and it is still refused at a limit
    // of 16. In the rows with format characters the literal is split because a \x escape takes in
    // all hex digits after it, so "cd" or "b" written directly behind would become part of the
    // escape.
    const Case cases[] = {
        {"key of the wrong length", {"Bearer abc", true}, "GET", "/api/rooms", "", "401 身份密钥无效"},
        {"key in capitals", {"Bearer " + std::string(64, 'A'), true}, "GET", "/api/rooms", "", "401 身份密钥无效"},
        {"not a bearer key",
         {"Basic " + std::string(64, 'a'), true},
         "POST",
         "join",
         player_body("x"),
         "401 身份密钥无效"},
        {"me without a key", {"", true}, "GET", "/api/me", "", "401 身份密钥无效"},
        {"another key leaves as the guest", stranger, "POST", "leave", player_body("客人"),
         "403 无权以该玩家的身份操作"},
        {"a v1 request leaves as the guest", v1_player, "POST", "leave", player_body("客人"),
         "403 无权以该玩家的身份操作"},
        {"another key readies the guest", stranger, "POST", "ready", ready_body("客人", 1), "403 无权以该玩家的身份操作"},
        {"another key starts as the host", stranger, "POST", "start", player_body("主机"),
         "403 无权以该玩家的身份操作"},
        {"another key ends the guest's game", stranger, "POST", "game-ended", player_body("客人"),
         "403 无权以该玩家的身份操作"},
        {"another key kicks as the host", stranger, "POST", "kick", kick_body("主机", "客人", true),
         "403 无权以该玩家的身份操作"},
        {"the guest closes the host's room", guest, "DELETE", "", "", "403 无权以该玩家的身份操作"},
        {"a v1 request closes the host's room", v1_player, "DELETE", "", "", "403 无权以该玩家的身份操作"},
        {"the guest kicks the host", guest, "POST", "kick", kick_body("客人", "主机", false),
         "403 只有房主可以移出玩家"},
        {"a non-member kicks", stranger, "POST", "kick", kick_body("路人", "客人", false), "404 玩家不在房间中"},
        {"the host kicks a non-member", host, "POST", "kick", kick_body("主机", "路人", false),
         "404 要移出的玩家不在房间中"},
        {"a v1 request kicks", v1_player, "POST", "kick", kick_body("主机", "客人", false), "404 接口不存在"},
        {"a held name with another key", stranger, "POST", "join", player_body("客人"),
         "409 昵称已被其他玩家使用，请换一个昵称"},
        {"a held name without a key", v1_player, "POST", "/api/rooms/V1/join", player_body("主机"),
         "409 昵称已被其他玩家使用，请换一个昵称"},
        {"a second room of one id", host, "POST", "/api/rooms", create_body("客人"), "409 每位玩家最多同时开 1 个房间"},
        {"a second membership of one id", guest, "POST", "/api/rooms/V1/join", player_body("客人"),
         "409 每位玩家最多同时加入 1 个房间"},
        {"a v2 nickname with a leading space", stranger, "POST", "join", player_body(" 路人"),
         "400 玩家昵称首尾不能有空格"},
        {"a v2 room name with a trailing space", stranger, "POST", "/api/rooms", create_body("路人", "房间 "),
         "400 房间名称首尾不能有空格"},
        {"a v2 nickname of 17 characters", stranger, "POST", "join", player_body(std::string(17, 'n')),
         "400 玩家昵称过长，最多 16 个字符"},
        {"a v2 nickname of 20 UTF-16 units", stranger, "POST", "join",
         player_body("\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80" + std::string(12, 'n')),
         "400 玩家昵称过长，最多 16 个字符"},
        {"a right-to-left override, v2", stranger, "POST", "join",
         player_body("ab\xE2\x80\xAE"
                     "cd"),
         "400 玩家昵称含有不可见的格式字符"},
        {"a zero-width joiner, v1", v1_player, "POST", "/api/rooms/V1/join",
         player_body("a\xE2\x80\x8D"
                     "b"),
         "400 玩家昵称含有不可见的格式字符"},
        {"a request id too long", stranger, "POST", "join", player_body("路人"), "400 请求编号无效"},
    };
    // A new lobby for each row keeps a row from using up limits, names or seats that a later one
    // relies on. Rows can therefore be added or moved freely.
    for (const Case& c : cases) {
        Lobby lobby;
        const std::string room = lobby.create(host, "主机");
        ASSERT_EQ(lobby.act(guest, room, "join", player_body("客人")).status, 200);
        const std::string v1_room = lobby.create({"", false, "198.51.100.8"}, "旧房主");
        // Three shapes of target come out of action. "join" becomes /api/rooms/<room>/join, an
        // empty action becomes /api/rooms/<room> without a trailing slash, and text starting with
        // "/" is taken as it stands.
        std::string target =
            c.action.starts_with("/") ? c.action : "/api/rooms/" + room + (c.action.empty() ? "" : "/" + c.action);
        // The id of the version 1 room is known only once it has been created, so the table writes
        // V1 in its place. In "/api/rooms/V1/join" the match starts at index 10, and replacing two
        // characters from index 11 swaps the placeholder and leaves both slashes.
        if (const std::size_t at = target.find("/V1/"); at != std::string::npos) target.replace(at + 1, 2, v1_room);
        // Declared in the loop body so that it outlives the string_view passed to send.
        const std::string long_id(65, 'r');
        // The row is recognised by its description, so the two texts must stay equal. If one were
        // reworded alone, the join would go out without a request id and the row would no longer
        // test the id's length.
        const bool with_long_id = std::string_view(c.what) == "a request id too long";
        const Answer answer = lobby.send(c.client, c.method, target, c.body,
                                         with_long_id ? std::optional<std::string_view>(long_id) : std::nullopt);
        EXPECT_EQ(error_text(answer), c.expected) << c.what;
        // Nothing changed: both members still there.
        const Answer list = lobby.send(host, "GET", "/api/rooms");
        // The quotes around the nickname make this a search for a whole JSON string. The list is
        // fetched by the host, whose key is valid, even when the row's own client was refused for
        // its key.
        EXPECT_NE(list.body.find("\"客人\""), std::string::npos) << c.what;
    }
}

// Every route that acts as a member, from every request that does not own
// the member: a version 2 room's host and guest, and the keyed guest of a
// version 1 room, each refused, and nothing changes. A version 1 room has no
// kick, whoever asks, and a version 1 host closes from its own address only.
TEST(LobbyIdentity, NoRequestActsForASeatItDoesNotOwn) {
    // Each owner has an address of its own, and so do the outsiders below. The old host has no
    // key, so the address is all that tells it apart from another keyless client.
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const Client old_host{"", false, "198.51.100.8"};
    const Client keyed_guest = v2_player('4', "198.51.100.4");
    const std::string map_body = R"({"player":"主机","map":")" + std::string(64, '0') + R"("})";
    const std::string chat = R"({"player":"主机","text":"你好"})";
    // The flag picks the room because the two kinds have different owners: a keyed host and guest
    // in the version 2 room, a keyless host with a keyed guest in the version 1 room.
    struct Action {
        const char* what;
        bool v1_room;  // in the version 1 room, else in the version 2 one
        std::string method;
        std::string action;
        std::string body;
    };
    // The bodies are well formed and name real members, so what is wrong with a request is who
    // sends it. The last two rows of the version 1 room aim at its keyless host, whose name
    // anybody could write in a body.
    const Action actions[] = {
        {"join as the host", false, "POST", "join", player_body("主机")},
        {"join as the guest", false, "POST", "join", player_body("客人")},
        {"ready as the guest", false, "POST", "ready", ready_body("客人", 5)},
        {"ready as the host", false, "POST", "ready", ready_body("主机", 5)},
        {"leave as the guest", false, "POST", "leave", player_body("客人")},
        {"leave as the host", false, "POST", "leave", player_body("主机")},
        {"start as the host", false, "POST", "start", player_body("主机")},
        {"end the guest's game", false, "POST", "game-ended", player_body("客人")},
        {"chat as the host", false, "POST", "chat", chat},
        {"kick and ban as the host", false, "POST", "kick", kick_body("主机", "客人", true)},
        {"set the host's options", false, "POST", "options", R"({"player":"主机","options":{"credits":5000}})"},
        {"pick the host's map", false, "POST", "map", map_body},
        {"close the host's room", false, "DELETE", "", ""},
        {"join as the keyed guest", true, "POST", "join", player_body("新玩家")},
        {"ready as the keyed guest", true, "POST", "ready", ready_body("新玩家", 5)},
        {"leave as the keyed guest", true, "POST", "leave", player_body("新玩家")},
        {"kick and ban as the keyless host", true, "POST", "kick", kick_body("旧房主", "新玩家", true)},
        {"close the keyless host's room from elsewhere", true, "DELETE", "", ""},
    };
    // These are the three ways of not owning a seat: a valid key of another id, a version 2
    // request without a key, and a version 1 request without a key from an address that belongs to
    // no member.
    const Client outsiders[] = {v2_player('3', "198.51.100.3"),
                                {"", true, "198.51.100.5"},
                                {"", false, "198.51.100.6"}};
    // One lobby serves all actions of an outsider, unlike the table of refusals above. That works
    // because each action must leave the state as it was, so the next one starts from the same
    // rooms.
    for (const Client& outsider : outsiders) {
        // The key is tested first, since a client with a key is described by it. Among those
        // without one, the version tells the two traces apart.
        SCOPED_TRACE(outsider.key.empty() ? (outsider.v2 ? "a version 2 request without a key" : "a version 1 request")
                                          : "another key");
        Lobby lobby;
        const std::string room = lobby.create(host, "主机");
        ASSERT_EQ(lobby.act(guest, room, "join", player_body("客人")).status, 200);
        const std::string v1_room = lobby.create(old_host, "旧房主");
        ASSERT_EQ(lobby.act(keyed_guest, v1_room, "join", player_body("新玩家")).status, 200);
        // The list shows rooms and members, and the events of the version 2 room from 0 on show
        // changes that the list might not, such as a chat line. Joining the two bodies lets one
        // comparison cover both.
        const auto state = [&] {
            return lobby.send(host, "GET", "/api/rooms").body +
                   lobby.send(host, "GET", "/api/rooms/" + room + "/events?after=0").body;
        };
        // Taken after the setup and before the first action. Everything that creates or joins has
        // to come before it, or the comparisons below would fail for the setup's own changes.
        const std::string before = state();
        for (const Action& a : actions) {
            const std::string target =
                "/api/rooms/" + (a.v1_room ? v1_room : room) + (a.action.empty() ? "" : "/" + a.action);
            const Answer answer = lobby.send(outsider, a.method, target, a.body);
            // Only the range is checked, because the refusal differs with the outsider and the
            // action: a missing key gives 401, a foreign seat 403, and a kick sent as version 1
            // gives 404. The exact texts are checked in the table of refusals.
            EXPECT_GE(answer.status, 400) << a.what << ": " << answer.body;
            EXPECT_EQ(state(), before) << a.what;
        }
        // The owners themselves may.
        EXPECT_EQ(lobby.act(host, room, "kick", kick_body("主机", "客人", true)).status, 200);
        EXPECT_EQ(lobby.act(keyed_guest, v1_room, "ready", ready_body("新玩家", 5)).status, 200);
        EXPECT_EQ(lobby.send(old_host, "DELETE", "/api/rooms/" + v1_room).status, 200);
    }
}

// The attack as it was made: a request without a key acting as a host
// without one, to kick and ban a keyed member and then close the room.
TEST(LobbyIdentity, AStrangerWithoutAKeyNeitherKicksNorBansNorCloses) {
    // The stranger here sends version 2 requests without a key, first at a version 2 room and then
    // at version 1 rooms, where keyless members do exist and a name in the body could be mistaken
    // for proof of identity.
    Lobby lobby;
    const Client stranger{"", true, "198.51.100.66"};
    const Client old_host{"", false, "198.51.100.8"};
    const Client victim = v2_player('2', "198.51.100.2");

    // No member of a version 2 room is without a key.
    EXPECT_EQ(error_text(lobby.send(stranger, "POST", "/api/rooms", create_body("路人"))), "401 身份密钥无效");
    const std::string room = lobby.create(v2_player('1'), "主机");
    EXPECT_EQ(error_text(lobby.act(stranger, room, "join", player_body("路人"))), "401 身份密钥无效");

    // A version 1 room: its host has no key, and there is no kick there.
    const std::string v1_room = lobby.create(old_host, "旧房主");
    ASSERT_EQ(lobby.act(victim, v1_room, "join", player_body("受害者")).status, 200);
    // Inside a version 1 room the kick is refused for the room's sake, with the same 409 for a
    // stranger using the host's name and for a real member with a key. A version 1 request for the
    // same action gets 404 instead, as the table of refusals shows.
    EXPECT_EQ(error_text(lobby.act(stranger, v1_room, "kick", kick_body("旧房主", "受害者", true))),
              "409 此房间不支持移出玩家");
    EXPECT_EQ(error_text(lobby.act(victim, v1_room, "kick", kick_body("受害者", "旧房主", true))),
              "409 此房间不支持移出玩家");
    EXPECT_EQ(error_text(lobby.send(stranger, "DELETE", "/api/rooms/" + v1_room)), "403 无权以该玩家的身份操作");
    // Two rooms are expected because the close was refused, and at(1) is the version 1 room,
    // created second. Its two members are the host and the keyed guest whom the kicks named.
    const nlohmann::json listed = nlohmann::json::parse(lobby.send(victim, "GET", "/api/rooms").body).at("rooms");
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed.at(1).at("members").size(), 2u) << "the victim stays";
    // Not banned: it leaves and comes back.
    EXPECT_EQ(lobby.act(victim, v1_room, "leave", player_body("受害者")).status, 200);
    EXPECT_EQ(lobby.act(victim, v1_room, "join", player_body("受害者")).status, 200);

    // The host role goes to a member with a key before one without.
    const Client keyless_guest{"", false, "198.51.100.9"};
    // The members join in the order keyless host, keyless guest, keyed guest. When the host
    // leaves, order of joining alone would hand the room to the keyless guest, so this arrangement
    // shows that having a key comes first.
    const std::string other = lobby.create({"", false, "198.51.100.10"}, "老房主");
    ASSERT_EQ(lobby.act(keyless_guest, other, "join", player_body("老客人")).status, 200);
    ASSERT_EQ(lobby.act(v2_player('5', "198.51.100.5"), other, "join", player_body("新房主")).status, 200);
    const Answer left = lobby.act({"", false, "198.51.100.10"}, other, "leave", player_body("老房主"));
    ASSERT_EQ(left.status, 200) << left.body;
    // The answer to a leave still carries the room as it is afterwards, which is how the new host
    // is read here. The members' order changes with the role: the new host is listed first
    // although it joined after the other guest.
    const Result<Room> handed = protocol::decode_room_response(left.body);
    ASSERT_TRUE(handed) << handed.error();
    EXPECT_EQ(handed->host, "新房主");
    EXPECT_EQ(names_of(*handed), (std::vector<std::string>{"新房主", "老客人"}));
    // Once a keyed member is host, a request needs that key to act as it. Naming the new host in
    // the body does not help, and neither does being a member, since the keyless guest's own
    // DELETE is refused too.
    EXPECT_EQ(error_text(lobby.act(stranger, other, "start", player_body("新房主"))), "403 无权以该玩家的身份操作");
    EXPECT_EQ(error_text(lobby.send(keyless_guest, "DELETE", "/api/rooms/" + other)), "403 无权以该玩家的身份操作");
}

// A kicked id hears of its kick for a while, whether or not its held request
// was answered by the kick: its kicked event, even past the room's kept
// events, then the kick's refusal; its requests in the room say the same.
TEST(LobbyIdentity, AKickedIdIsToldOfItsKickForAMinute) {
    Lobby lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const std::string room = lobby.create(host, "主机");
    const Answer joined = lobby.act(guest, room, "join", player_body("客人"));
    ASSERT_EQ(joined.status, 200);
    // The sequence number in the join's answer is the last change the guest knows of. Asking for
    // events after it is what a client does that had not yet heard of the kick.
    const std::uint64_t seen = nlohmann::json::parse(joined.body).at("room").at("seq");
    ASSERT_EQ(lobby.act(host, room, "kick", kick_body("主机", "客人", false)).status, 200);
    // More changes than a room keeps events of.
    for (int change = 0; change < 110; ++change) {
        ASSERT_EQ(lobby.act(host, room, "ready", ready_body("主机", change % 2)).status, 200);
    }
    // One second short of the minute for which a kicked id is still told.
    lobby.pass(59s);
    const std::string events = "/api/rooms/" + room + "/events?after=";
    const Answer told = lobby.send(guest, "GET", events + std::to_string(seen));
    ASSERT_EQ(told.status, 200) << told.body;
    const Result<protocol::EventsResponse> kicked = protocol::decode_events_response(told.body);
    ASSERT_TRUE(kicked) << kicked.error();
    // Exactly one event arrives, the guest's own kick. None of the host's 110 later changes may
    // reach an id that is no longer a member.
    ASSERT_EQ(kicked->events.size(), 1u);
    EXPECT_EQ(kicked->events[0].kind, "kicked");
    EXPECT_EQ(kicked->events[0].player, "客人");
    // The answer's seq equals that of the kicked event, so a client that asks again from there has
    // passed the event and gets the refusal checked below instead of the same event a second time.
    EXPECT_EQ(kicked->seq, kicked->events[0].seq);
    EXPECT_EQ(names_of(kicked->room), std::vector<std::string>{"主机"});
    EXPECT_EQ(error_text(lobby.send(guest, "GET", events + std::to_string(kicked->seq))), "403 你已被房主移出此房间");
    for (const auto& [action, body] : {std::pair<std::string, std::string>{"ready", ready_body("客人", 3)},
                                       {"leave", player_body("客人")},
                                       {"chat", R"({"player":"客人","text":"在吗"})"}}) {
        EXPECT_EQ(error_text(lobby.act(guest, room, action, body)), "403 你已被房主移出此房间") << action;
    }
    // Another id asking the same question gets the ordinary ownership refusal, which tells it
    // nothing of a kick.
    EXPECT_EQ(error_text(lobby.send(v2_player('3'), "GET", events + std::to_string(seen))),
              "403 无权以该玩家的身份操作")
        << "only the kicked id";
    // 59 s and 2 min make 179 s since the kick, well past the minute. The same request as before
    // now gets the general refusal, so the text depends on the time and not only on the id.
    lobby.pass(2min);
    EXPECT_EQ(error_text(lobby.send(guest, "GET", events + std::to_string(seen))), "403 无权以该玩家的身份操作");
    // Not banned: back in the room, it follows it as any member.
    const Answer back = lobby.act(guest, room, "join", player_body("客人"));
    ASSERT_EQ(back.status, 200);
    const std::uint64_t rejoined = nlohmann::json::parse(back.body).at("room").at("seq");
    // Asking from one before the join's own number makes the join the first event returned. If the
    // join has seq N, after=N-1 gives event N alone, which also shows that the remembered kick no
    // longer shadows the new membership.
    const Result<protocol::EventsResponse> member =
        protocol::decode_events_response(lobby.send(guest, "GET", events + std::to_string(rejoined - 1)).body);
    ASSERT_TRUE(member) << member.error();
    ASSERT_EQ(member->events.size(), 1u);
    EXPECT_EQ(member->events[0].kind, "joined");
}

// The DELETE is aimed at a keyed host's room, where a version 1 request would be refused for
// ownership under the default setting. Here it gets the text about updating instead, so the policy
// is checked before the question of who owns the room.
TEST(LobbyIdentity, RequireIdentityRefusesVersionOneChanges) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.require_identity = true;
    Lobby lobby(policy);
    EXPECT_EQ(error_text(lobby.send(v1_player, "POST", "/api/rooms", create_body("老玩家"))),
              "403 请更新 Vantorel 后再进入此大厅");
    EXPECT_EQ(lobby.send(v1_player, "GET", "/api/rooms").status, 200) << "reading stays open";
    const std::string room = lobby.create(v2_player('1'), "主机");
    EXPECT_EQ(error_text(lobby.send(v1_player, "DELETE", "/api/rooms/" + room)), "403 请更新 Vantorel 后再进入此大厅");
}

// Look-alike forms of a name are one name: fullwidth, capitals, compatibility
// characters.
TEST(LobbyIdentity, HeldNicknamesCompareAfterFolding) {
    // The owner holds the name by sitting in one room while the other id tries it in a different
    // room. A nickname is therefore held across the whole lobby and not just among the members of
    // one room.
    Lobby lobby;
    const Client owner = v2_player('1');
    const Client other = v2_player('2', "198.51.100.2");
    const std::string room = lobby.create(owner, "ＡＢＣ");
    const std::string other_room = lobby.create(v2_player('4', "198.51.100.4"), "房主");
    for (const std::string look_alike : {"abc", "ABC", "Abc", "ａｂｃ", "ＡＢＣ"}) {
        EXPECT_EQ(error_text(lobby.act(other, other_room, "join", player_body(look_alike))),
                  "409 昵称已被其他玩家使用，请换一个昵称")
            << look_alike;
    }
    // The name is taken as well, but the answer speaks of the version: a version 1 request is
    // turned away from a version 2 room before its nickname is compared.
    EXPECT_EQ(error_text(lobby.act(v1_player, other_room, "join", player_body("abc"))),
              "409 该房间需要新版客户端，请更新 Vantorel");
    // Held while a member, however long.
    lobby.pass(45min);
    EXPECT_EQ(error_text(lobby.act(other, other_room, "join", player_body("abc"))),
              "409 昵称已被其他玩家使用，请换一个昵称");
    // After the owner leaves: held 30 minutes from when it was last seen.
    EXPECT_EQ(lobby.act(owner, room, "leave", player_body("ＡＢＣ")).status, 200);
    // The leave is the owner's last request, so the clock runs from there: at 29 minutes the name
    // is still refused, and at 29 + 2 = 31 it is free. The refused tries of the other id do not
    // prolong the hold.
    lobby.pass(29min);
    EXPECT_EQ(error_text(lobby.act(other, other_room, "join", player_body("abc"))),
              "409 昵称已被其他玩家使用，请换一个昵称");
    lobby.pass(2min);
    EXPECT_EQ(lobby.act(other, other_room, "join", player_body("abc")).status, 200) << "the hold is over";
    // The owner's own key may use any of its forms.
    EXPECT_EQ(error_text(lobby.send(owner, "POST", "/api/rooms", create_body("Abc"))),
              "409 昵称已被其他玩家使用，请换一个昵称")
        << "now held by the other id";
}

// Look-alikes of a held or banned name are that name: Cyrillic and Greek
// letters, digits for letters, capital I for l, "rn" for "m"; each way
// round. Names that only resemble each other stay apart.
TEST(LobbyIdentity, LookAlikeNicknamesAreHeldAndBannedAsOne) {
    // The flag says whether the second name must count as the first. Both halves of the loop use
    // it, once for the hold and once for the ban.
    struct Case {
        std::string taken;
        std::string comer;
        bool same;
    };
    const Case cases[] = {
        {"Mallory", "M\u0430llory", true},                 // Cyrillic а
        {"Mallory", "Mall\u043Ery", true},                 // Cyrillic о
        {"Mallory", "\u041C\u0430ll\u043Er\u0443", true},  // Cyrillic М, а, о, у
        {"Mallory", "\u039Callory", true},                 // Greek capital Mu
        {"Mallory", "\u039C\u0391LL\u039FRY", true},       // Greek capitals
        {"Mallory", "Ma11ory", true},
        {"Mallory", "MaIlory", true},
        {"Mallory", "Mall0ry", true},
        {"Mallory", "rnallory", true},
        {"Mallory", "\uFF2D\uFF41\uFF4C\uFF4C\uFF4F\uFF52\uFF59", true},  // fullwidth
        {"\u039Callory", "mallory", true},
        {"Ma11ory", "MALLORY", true},
        {"Steve", "St\u0435ve", true},  // Cyrillic е
        {"Alice", "Alicia", false},
        {"Mallory", "Malory", false},
        {"Bob", "Rob", false},
        {"张三", "张王", false},
        {"李小龙", "李小虎", false},
        {"王五", "王伍", false},
    };
    for (const Case& c : cases) {
        const std::string what = c.taken + " / " + c.comer;
        {
            // The holder sits in its own room and the comer tries another host's room with a
            // different id and address, so the name is the one thing that can refuse it, with 409.
            Lobby lobby;
            (void)lobby.create(v2_player('1'), c.taken);
            const std::string room = lobby.create(v2_player('4', "198.51.100.4"), "房主");
            EXPECT_EQ(error_text(lobby.act(v2_player('2', "198.51.100.2"), room, "join", player_body(c.comer))),
                      c.same ? "409 昵称已被其他玩家使用，请换一个昵称" : "<accepted>")
                << "held: " << what;
        }
        {
            // A second lobby, because a hold and a ban answer differently and must not mix. The
            // comer has a new id and a new address, so when it gets 403 the banned name alone is
            // the cause.
            Lobby lobby;
            const Client host = v2_player('1');
            const std::string room = lobby.create(host, "主机");
            ASSERT_EQ(lobby.act(v2_player('2', "198.51.100.2"), room, "join", player_body(c.taken)).status, 200)
                << what;
            ASSERT_EQ(lobby.act(host, room, "kick", kick_body("主机", c.taken, true)).status, 200) << what;
            lobby.pass(31min);  // the kicked name's hold is over: only the ban speaks
            EXPECT_EQ(error_text(lobby.act(v2_player('5', "198.51.100.51"), room, "join", player_body(c.comer))),
                      c.same ? "403 你已被房主移出此房间" : "<accepted>")
                << "banned: " << what;
        }
    }
}

// The player has to leave its first room before opening the second, since an id may have one room
// at a time. No time passes between the steps: taking the new name releases the old one, without
// the 30 minutes a name stays held after leaving.
TEST(LobbyIdentity, AnIdHoldsOnlyTheNameItLastUsed) {
    Lobby lobby;
    const Client player = v2_player('1');
    const Client other = v2_player('2', "198.51.100.2");
    std::string room = lobby.create(player, "旧名字");
    EXPECT_EQ(lobby.act(player, room, "leave", player_body("旧名字")).status, 200);
    room = lobby.create(player, "新名字");
    EXPECT_EQ(lobby.act(other, room, "join", player_body("旧名字")).status, 200) << "the old name is free at once";
}

// A ban keeps out the kicked member's id, folded name and address, each alone.
TEST(LobbyIdentity, ABanRefusesTheIdTheNameAndTheAddress) {
    // Each comer is compared with the kicked member, who had id '2', the name "bob" and the
    // address 198.51.100.2.
    struct Case {
        const char* what;
        Client comer;
        std::string name;
        std::string expected;
    };
    // The first three rows share exactly one of the three marks with the kicked member, so each
    // proves that mark sufficient by itself. The last row shares none and must get in, which shows
    // that the room is not simply closed to newcomers.
    const Case cases[] = {
        {"the same id under another name", v2_player('2', "198.51.100.50"), "换个名字", "403 你已被房主移出此房间"},
        {"the name folded, from another id and address", v2_player('5', "198.51.100.51"), "ＢＯＢ",
         "403 你已被房主移出此房间"},
        {"the address, another id and name", v2_player('6', "198.51.100.2"), "别人", "403 你已被房主移出此房间"},
        {"none of them", v2_player('7', "198.51.100.52"), "别人", "<accepted>"},
    };
    for (const Case& c : cases) {
        Lobby lobby;
        const Client host = v2_player('1');
        const std::string room = lobby.create(host, "主机");
        ASSERT_EQ(lobby.act(v2_player('2', "198.51.100.2"), room, "join", player_body("bob")).status, 200);
        const Answer kicked = lobby.act(host, room, "kick", kick_body("主机", "bob", true));
        ASSERT_EQ(kicked.status, 200) << kicked.body;
        // The kick's own answer already shows the room without the kicked member, so the host
        // needs no further request to see the change.
        const Result<Room> after = protocol::decode_room_response(kicked.body);
        ASSERT_TRUE(after) << after.error();
        EXPECT_EQ(names_of(*after), std::vector<std::string>{"主机"});
        lobby.pass(31min);  // the kicked name's hold is over: only the ban speaks
        EXPECT_EQ(error_text(lobby.act(c.comer, room, "join", player_body(c.name))), c.expected) << c.what;
    }
}

// This test calls the room store directly, without routes or JSON. The Requester values stand for
// what a service would have worked out from a request: an address and an id.
TEST(LobbyIdentity, AKickWithoutBanLetsTheMemberBackAndTellsWhoLeft) {
    RoomStore store(test_tunnel(), {}, 42);
    const Requester host("198.51.100.1", "id-host", true);
    const Requester guest("198.51.100.2", "id-guest", true);
    const std::string id = room_of(store.create(room_request("主机"), host)).id;
    (void)room_of(store.join(id, "客人", guest));
    // The kick's fields are who kicks, who goes, and whether to ban. The result names the removed
    // player beside the room, because a room that no longer lists the member cannot tell who it
    // was.
    const Outcome<Kicked> kicked = store.kick(id, {"主机", "客人", false}, host);
    ASSERT_TRUE(kicked) << kicked.refusal().message;
    EXPECT_EQ(kicked->player, "客人");
    EXPECT_EQ(kicked->room.players, 1u);
    // The guest comes back at once with the same id, name and address. A ban would have stopped it
    // on any of the three, so its return shows that none was recorded. It is listed after the
    // host, as a new arrival.
    EXPECT_EQ(names_of(room_of(store.join(id, "客人", guest))), (std::vector<std::string>{"主机", "客人"}));
    // The host passes the check for who may kick, so the refusal here is about the target. The
    // message is read only after ASSERT_FALSE, since an accepted outcome has no refusal to show.
    const Outcome<Kicked> self = store.kick(id, {"主机", "主机", false}, host);
    ASSERT_FALSE(self);
    EXPECT_EQ(self.refusal().message, "房主不能移出自己");
}

// Rooms are looked up by the id behind the key, not by a nickname: the request has no body, and
// the answer gives both the room and the name used in it. That lets a client that lost its state
// find its way back.
TEST(LobbyIdentity, MeAnswersTheRoomsOfTheId) {
    Lobby lobby;
    const Client host = v2_player('1');
    const std::string room = lobby.create(host, "主机");
    const Answer mine = lobby.send(host, "GET", "/api/me");
    ASSERT_EQ(mine.status, 200) << mine.body;
    const Result<protocol::MeResponse> me = protocol::decode_me_response(mine.body);
    ASSERT_TRUE(me) << me.error();
    ASSERT_EQ(me->rooms.size(), 1u);
    EXPECT_EQ(me->rooms.at(0).id, room);
    EXPECT_EQ(me->rooms.at(0).protocol, 2u);
    // The name the id goes by there, whatever name a restarted client starts with.
    EXPECT_EQ(me->players, std::vector<std::string>{"主机"});
    // An id in no room gets a valid answer with an empty list and not an error, so a client need
    // not treat that as a special case.
    const Result<protocol::MeResponse> none =
        protocol::decode_me_response(lobby.send(v2_player('2'), "GET", "/api/me").body);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->rooms.empty());
    EXPECT_EQ(lobby.send(v1_player, "GET", "/api/me").status, 404) << "no v1 route";
}

// The host 主机 opens a room, the guest 客人 joins and gets ready, the host
// starts: the room's id, empty when a step was refused.
std::string start_game_of_two(Lobby& lobby, const Client& host, const Client& guest) {
    // The guest gets ready but the host does not, and the start is accepted all the same.
    const std::string room = lobby.create(host, "主机");
    // The steps are joined with && so that the first refused one stops the rest. Callers check for
    // the empty id before they go on.
    const bool started = lobby.act(guest, room, "join", player_body("客人")).status == 200 &&
                         lobby.act(guest, room, "ready", ready_body("客人", 1)).status == 200 &&
                         lobby.act(host, room, "start", player_body("主机")).status == 200;
    return started ? room : std::string();
}

// A member whose game could not be started says so with its game-ended
// request: the room waits for its game no longer, tells the members at
// once, and waits again once the other game has ended.
TEST(LobbyIdentity, AGameThatDidNotStartEndsForTheRoomAtOnce) {
    // The room counts whose game is still running. A failure report ends the game of the member
    // who sends it, and the room goes back to waiting when the last one has ended.
    Lobby lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const std::string room = start_game_of_two(lobby, host, guest);
    ASSERT_FALSE(room.empty());
    const auto failure_body = [](const std::string& failure) {
        return nlohmann::json{{"player", "客人"}, {"failure", failure}}.dump();
    };
    // The refused reports are an empty text, one of spaces only, one with a line break in it and
    // one of 201 characters. The last text is plain ASCII, so bytes and characters give the same
    // length.
    for (const std::string& bad :
         {std::string(), std::string("  "), std::string("缺少\nra2.mix"), std::string(201, 'x')}) {
        EXPECT_EQ(lobby.act(guest, room, "game-ended", failure_body(bad)).status, 400) << bad;
    }
    // Fetched anew at each call, so the same lambda can be checked before and after each report.
    // The lobby has a single room, hence at(0).
    const auto state = [&] {
        return nlohmann::json::parse(lobby.send(host, "GET", "/api/rooms").body).at("rooms").at(0).at("state");
    };
    EXPECT_EQ(state(), "starting") << "a refused report counts for nothing";

    // The same guest reports again after four refusals and is accepted, so a malformed report does
    // not use up its turn.
    const Answer failed =
        lobby.act(guest, room, "game-ended", failure_body("当前目录不是有效的尤里的复仇目录，缺少 ra2.mix"));
    ASSERT_EQ(failed.status, 200) << failed.body;
    EXPECT_EQ(state(), "starting") << "the host's game still runs";
    // The members learn of the failure through the last event, which carries the guest's name and
    // its text unchanged. This happens while the state is still "starting", so the host hears of
    // it before its own game ends.
    const nlohmann::json events =
        nlohmann::json::parse(lobby.send(host, "GET", "/api/rooms/" + room + "/events?after=0").body).at("events");
    EXPECT_EQ(events.back().at("kind"), "changed");
    EXPECT_EQ(events.back().at("player"), "客人");
    EXPECT_EQ(events.back().at("text"), "当前目录不是有效的尤里的复仇目录，缺少 ra2.mix");

    ASSERT_EQ(lobby.act(host, room, "game-ended", player_body("主机")).status, 200);
    EXPECT_EQ(state(), "waiting");
}

// Over HTTP: the members' results in their game-ended bodies, the room's
// outcome in its last_result and a result event, each id's record in
// /api/me; a result that names a house badly is refused.
TEST(LobbyIdentity, TheResultsOfAGameGiveTheRoomItsOutcomeAndEachIdItsRecord) {
    Lobby lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const std::string room = start_game_of_two(lobby, host, guest);
    ASSERT_FALSE(room.empty());
    // The host (colour 0) is house 0, the guest (colour 1) house 1.
    const auto ended = [](const std::string& player, std::uint32_t completion_0, std::uint32_t completion_1) {
        return nlohmann::json{{"player", player},
                              {"result",
                               {{"duration", 1800},
                                {"houses",
                                 {{{"house", 0}, {"completion", completion_0}},
                                  {{"house", 1}, {"completion", completion_1}}}}}}}
            .dump();
    };
    // House 9 lies outside 0 to 7, so the report is refused as a whole. It goes first on purpose:
    // the host's valid report just after is accepted, so the refused one did not count as the end
    // of its game.
    const Answer bad =
        lobby.act(host, room, "game-ended",
                  nlohmann::json{{"player", "主机"},
                                 {"result", {{"duration", 1}, {"houses", {{{"house", 9}, {"completion", 256}}}}}}}
                      .dump());
    EXPECT_EQ(bad.status, 400) << bad.body;
    EXPECT_EQ(nlohmann::json::parse(bad.body).at("error"),
              "对局结果无效: 每个玩家序号须在 0–7 之间、按顺序且只出现一次");
    // Both reports give 256 for house 0 and 512 for house 1. Because they agree, the result is not
    // disputed, and the room names the host, which is house 0, as the winner.
    ASSERT_EQ(lobby.act(host, room, "game-ended", ended("主机", 256, 512)).status, 200);
    ASSERT_EQ(lobby.act(guest, room, "game-ended", ended("客人", 256, 512)).status, 200);
    const nlohmann::json listed = nlohmann::json::parse(lobby.send(host, "GET", "/api/rooms").body).at("rooms").at(0);
    EXPECT_EQ(listed.at("state"), "waiting");
    EXPECT_EQ(listed.at("last_result").at("winners"), nlohmann::json::array({"主机"}));
    EXPECT_EQ(listed.at("last_result").at("duration"), 1800);
    EXPECT_EQ(listed.at("last_result").at("disputed"), false);
    const nlohmann::json events =
        nlohmann::json::parse(lobby.send(host, "GET", "/api/rooms/" + room + "/events?after=0").body).at("events");
    // All result events are collected, not just the last, so that the comparison also fails if the
    // two reports gave two events.
    std::vector<std::string> results;
    for (const nlohmann::json& event : events) {
        if (event.at("kind") == "result") results.push_back(event.at("text"));
    }
    EXPECT_EQ(results, std::vector<std::string>{"主机 获胜"});
    // An answer that cannot be decoded or has no record yields a default PlayerRecord. The
    // comparisons then fail with a readable difference instead of reading an empty optional.
    const auto record = [&](const Client& client) {
        const Result<protocol::MeResponse> me = protocol::decode_me_response(lobby.send(client, "GET", "/api/me").body);
        return me && me->record ? *me->record : protocol::PlayerRecord{};
    };
    // One game counts for both ids. The second number is 1 for the winner and the third is 1 for
    // the loser, so {1, 1, 0} and {1, 0, 1} are the two sides of the same game.
    EXPECT_EQ(record(host), (protocol::PlayerRecord{1, 1, 0}));
    EXPECT_EQ(record(guest), (protocol::PlayerRecord{1, 0, 1}));
    // The raw JSON is asked here because the lambda above would give a default record for a
    // missing key as well and could not tell the two apart.
    EXPECT_EQ(nlohmann::json::parse(lobby.send(v2_player('3'), "GET", "/api/me").body).contains("record"), false)
        << "an id without a game has none";
}

// The clock is not moved in this test, so no share refills and the counts are exact. The ids come
// from one default address unless another is given.
TEST(LobbyIdentity, RatesCountPerIdAndNewIdsPerAddress) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.identity.requests_per_id = {2, 10};
    policy.identity.new_ids_per_address = {3, 3, std::chrono::hours(1)};
    Lobby lobby(policy);
    const Client busy = v2_player('1');
    const std::string room = lobby.create(busy, "主机");
    // Starts at 1 because creating the room already took one request from the id's share. With a
    // burst of 10, nine of the twenty ready requests succeed and eleven are refused: 1 + 9 = 10.
    int accepted = 1;
    for (int i = 0; i < 20; ++i) accepted += lobby.act(busy, room, "ready", ready_body("主机", 0)).status == 200;
    EXPECT_EQ(accepted, 10) << "the burst, then the rate";
    EXPECT_EQ(error_text(lobby.act(busy, room, "ready", ready_body("主机", 0))), "429 请求过于频繁，请稍后再试");
    EXPECT_EQ(lobby.act(v2_player('2'), room, "join", player_body("同一地址")).status, 200)
        << "another id of the address has its own share";
    // Ids '1' and '2' have been seen at this address, so '3' is the third and last new one allowed
    // in the hour, and '4' is refused. From another address '4' gets in, because the count belongs
    // to the address.
    EXPECT_EQ(lobby.send(v2_player('3'), "GET", "/api/rooms").status, 200);
    EXPECT_EQ(error_text(lobby.send(v2_player('4'), "GET", "/api/rooms")), "429 此地址新出现的玩家过多，请稍后再试");
    EXPECT_EQ(lobby.send(v2_player('4', "198.51.100.77"), "GET", "/api/rooms").status, 200) << "another address";
    // The id spent its burst above and no time has passed, yet this GET is answered: it is no new
    // id, and reading the list does not draw on the share that the ready requests used up.
    EXPECT_EQ(lobby.send(v2_player('1'), "GET", "/api/rooms").status, 200) << "a known id";
}

// A key counts whatever the request's version: a version 1 request (GETs
// too) with a malformed key is refused, and its well-formed keys are the
// address's new ids like any others, so that a key bought no proxy's keyed
// share that the lobby does not count.
TEST(LobbyIdentity, EveryKeyIsCheckedWhateverTheVersion) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.identity.new_ids_per_address = {3, 3, std::chrono::hours(1)};
    Lobby lobby(policy);
    // All these clients send version 1 requests from one address, so the header alone varies
    // between them. The text is passed on as it is, which lets the table give malformed values.
    const auto v1_with = [](std::string authorization) {
        return Client{std::move(authorization), false, "198.51.100.9"};
    };
    struct Case {
        const char* what;
        Client client;
        std::string method;
        std::string body;
        std::string expected;
    };
    // The rows share one lobby and depend on their order. Four malformed keys come first and must
    // not count as new ids, since otherwise the three allowed ones would be used up. Then keys
    // '1', '2' and '3' fill the address's share, the third through a version 2 request, so both
    // versions draw on the same count. The refused key '4' is still new at another address and
    // accepted there.
    const Case cases[] = {
        {"a short key", v1_with("Bearer abc"), "GET", "", "401 身份密钥无效"},
        {"a password", v1_with("Basic dXNlcjpwYXNzd29yZA=="), "GET", "", "401 身份密钥无效"},
        {"a key in capitals", v1_with("Bearer " + std::string(64, 'A')), "GET", "", "401 身份密钥无效"},
        {"a malformed key on a change", v1_with("x"), "POST", create_body("老玩家"), "401 身份密钥无效"},
        {"no key", v1_player, "GET", "", "<accepted>"},
        {"a first new key", v1_with(key('1')), "GET", "", "<accepted>"},
        {"a second", v1_with(key('2')), "GET", "", "<accepted>"},
        {"a third, from a v2 client", v2_player('3', "198.51.100.9"), "GET", "", "<accepted>"},
        {"a fourth", v1_with(key('4')), "GET", "", "429 此地址新出现的玩家过多，请稍后再试"},
        {"a fourth on a change", v1_with(key('5')), "POST", create_body("老玩家"),
         "429 此地址新出现的玩家过多，请稍后再试"},
        {"a known key", v1_with(key('1')), "GET", "", "<accepted>"},
        {"a fourth elsewhere", {key('4'), false, "198.51.100.10"}, "GET", "", "<accepted>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(lobby.send(c.client, c.method, "/api/rooms", c.body)), c.expected) << c.what;
    }
    // A version 1 request with a known key is still a version 1 request.
    const Answer created = lobby.send(v1_with(key('1')), "POST", "/api/rooms", create_body("老玩家"));
    ASSERT_EQ(created.status, 200) << created.body;
    EXPECT_FALSE(nlohmann::json::parse(created.body).at("room").contains("protocol"));
}

// With 60 rooms in all, the share of an address is min(25, 60 / 20) = min(25, 3) = 3, which is the
// number in the refusal's text. Changing max_rooms changes that text too.
TEST(LobbyIdentity, KeyedRoomsAndMembershipsCountPerIdAndPerAddress) {
    StoreLimits limits;
    limits.max_rooms = 60;  // min(25, 60 / 20): 3 rooms for all ids of an address
    Lobby lobby(Lobby::relaxed(), limits);
    // Each room has another id and another nickname, so neither the limit of one room per id nor a
    // held name can refuse the fourth. What is left is the limit they share through their address.
    for (char digit : {'1', '2', '3'}) lobby.create(v2_player(digit), std::string("房主") + digit);
    EXPECT_EQ(error_text(lobby.send(v2_player('4'), "POST", "/api/rooms", create_body("房主4"))),
              "409 同一地址最多同时开 3 个房间");
    EXPECT_EQ(lobby.send(v1_player, "POST", "/api/rooms", create_body("老玩家")).status, 200)
        << "keyless requests count apart";
}

// A repeated request id returns the kept answer without running the request again. The equal
// bodies show the first half of that, and the list with a single room shows the second.
TEST(LobbyIdentity, ARequestIdGetsItsFirstAnswerAgain) {
    Lobby lobby;
    // Keyless: told apart by its address (a version 2 room has keyed members only).
    const Client keyless{"", false, "198.51.100.1"};
    const Answer first = lobby.send(keyless, "POST", "/api/rooms", create_body("房主"), "retry-1");
    ASSERT_EQ(first.status, 200);
    const Answer again = lobby.send(keyless, "POST", "/api/rooms", create_body("房主"), "retry-1");
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(nlohmann::json::parse(lobby.send(keyless, "GET", "/api/rooms").body).at("rooms").size(), 1u);
    const Answer other = lobby.send(keyless, "POST", "/api/rooms", create_body("房主"), "retry-2");
    EXPECT_NE(other.body, first.body) << "another id is another request";
    // The same id from another address is looked up apart from the first. The new answer is
    // searched for the first room's id, since finding it there would mean that one requester was
    // given another's answer.
    EXPECT_EQ(lobby.send({"", false, "198.51.100.2"}, "POST", "/api/rooms", create_body("房主"), "retry-1")
                  .body.find(nlohmann::json::parse(first.body).at("room").at("id").get<std::string>()),
              std::string::npos)
        << "another requester's id is its own";

    const std::string id = nlohmann::json::parse(first.body).at("room").at("id");
    const Client joiner = v2_player('5', "198.51.100.5");
    // This join and the leave after it carry no request id. The two joins that follow share the id
    // "j", and the second gets the first one's body again, so the replay covers joining a room as
    // well as creating one, and keyed requesters as well as keyless ones.
    const Answer joined = lobby.act(joiner, id, "join", player_body("客人"));
    ASSERT_EQ(joined.status, 200);
    EXPECT_EQ(lobby.act(joiner, id, "leave", player_body("客人")).status, 200);
    const Answer join_once = lobby.send(joiner, "POST", "/api/rooms/" + id + "/join", player_body("客人"), "j");
    const Answer join_twice = lobby.send(joiner, "POST", "/api/rooms/" + id + "/join", player_body("客人"), "j");
    EXPECT_EQ(join_twice.body, join_once.body);
}

TEST(RequestReplay, ForgetsAfterAMinuteAndPastItsCap) {
    // The clock is a local variable that the lambda captures by reference, so moving now moves
    // time for the replay and the test never sleeps.
    auto now = std::chrono::steady_clock::time_point{} + 1h;
    RequestReplay replay(3, 60s, [&] { return now; });
    const auto body = std::make_shared<const std::string>("first");
    replay.keep("a", {200, body});
    // 59 s after it was kept the answer is still found, and at 59 + 1 = 60 s it is gone: the end
    // of the period already counts as expired.
    now += 59s;
    ASSERT_TRUE(replay.find("a"));
    EXPECT_EQ(*replay.find("a")->body, "first");
    now += 1s;
    EXPECT_FALSE(replay.find("a")) << "a minute on";
    // Four answers go into a replay with room for three, all at the same moment, so age cannot
    // decide which one goes. The first one kept, "b", makes way, and "c", "d" and "e" remain.
    for (const char* key : {"b", "c", "d", "e"}) replay.keep(key, {200, body});
    EXPECT_EQ(replay.size(), 3u);
    EXPECT_FALSE(replay.find("b")) << "the oldest goes first";
    EXPECT_TRUE(replay.find("e"));
}

}  // namespace
}  // namespace vantorel::server
