// The waiting room's chat through the service: who may say what, how often,
// a retried request's one line, and what reaches the room's events.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/lobby_v2.h"
#include "server/lobby_service_support.h"

namespace vantorel::server {
namespace {

// Building the body with the JSON library escapes line breaks, tabs and quotes, so odd texts reach
// the chat rule as well-formed JSON. dump() throws on bytes that are not UTF-8, so the test that
// needs such a body glues it together by hand.
std::string chat_body(const std::string& player, const std::string& text) {
    return nlohmann::json{{"player", player}, {"text", text}}.dump();
}

// A v2 room of the host and a guest.
struct ChatRoom {
    Lobby lobby;
    Client host = v2_player('1');
    Client guest = v2_player('2', "198.51.100.2");
    std::string id;

    // The room is made in the constructor's body, once all members exist, because create and join
    // need both clients. A refused join is recorded with EXPECT, since ASSERT's early return does
    // not work in a constructor.
    explicit ChatRoom(LobbyPolicy policy = Lobby::relaxed()) : lobby(std::move(policy)) {
        id = lobby.create(host, "主机");
        EXPECT_EQ(lobby.act(guest, id, "join", player_body("客人")).status, 200);
    }
    // The name is given apart from the client, since a request's key and the player it claims to
    // be are separate things.
    Answer say(const Client& client, const std::string& player, const std::string& text) {
        return lobby.act(client, id, "chat", chat_body(player, text));
    }
    // The room's chat lines as "player: text".
    std::vector<std::string> lines() {
        // Reads the room from its first event as the host. This suits rooms with few events: once
        // the oldest are dropped, after=0 is answered with a gap and no events.
        const Answer answer = lobby.send(host, "GET", "/api/rooms/" + id + "/events?after=0");
        EXPECT_EQ(answer.status, 200) << answer.body;
        const Result<protocol::EventsResponse> events = protocol::decode_events_response(answer.body);
        std::vector<std::string> said;
        if (!events) return said;
        for (const protocol::Event& event : events->events) {
            // Joins and other changes share the same event list, so they are filtered out here and
            // the tests can count lines alone.
            if (event.kind == protocol::event_kind::chat) said.push_back(event.player + ": " + event.text);
        }
        return said;
    }
};

// A rate of zero switches that limit off. Tests start from here and turn back on just the limits
// they measure, so a refusal can be traced to one of them.
LobbyPolicy without_chat_rates() {
    LobbyPolicy policy = Lobby::relaxed();
    policy.chat.per_player.per_second = 0;
    policy.chat.per_address.per_second = 0;
    policy.chat.per_room.per_second = 0;
    return policy;
}

TEST(LobbyChat, AMemberSaysALineThatEveryMemberReads) {
    ChatRoom room;
    const Answer said = room.say(room.guest, "客人", "大家好 glhf");
    ASSERT_EQ(said.status, 200) << said.body;
    const Result<protocol::ChatAnswer> answer = protocol::decode_chat_answer(said.body);
    ASSERT_TRUE(answer) << answer.error();
    const Answer events = room.lobby.send(room.guest, "GET", "/api/rooms/" + room.id + "/events?after=0");
    const Result<protocol::EventsResponse> decoded = protocol::decode_events_response(events.body);
    ASSERT_TRUE(decoded) << decoded.error();
    // Nothing happens in the room after the line, so the number given to the speaker must also be
    // the room's newest and that of the last event.
    EXPECT_EQ(decoded->seq, answer->seq);
    ASSERT_FALSE(decoded->events.empty());
    const protocol::Event& line = decoded->events.back();
    EXPECT_EQ(line.seq, answer->seq);
    EXPECT_EQ(line.kind, "chat");
    EXPECT_EQ(line.player, "客人");
    EXPECT_EQ(line.text, "大家好 glhf");
}

TEST(LobbyChat, EveryRefusalCarriesItsText) {
    const Client stranger = v2_player('7', "198.51.100.7");
    const std::string longest(protocol::chat_text_limit, 'x');
    std::string longest_wide;
    // Each of these characters takes three bytes in UTF-8, so the text is 200 characters but 600
    // bytes. Its acceptance shows that the limit counts characters.
    for (std::size_t i = 0; i < protocol::chat_text_limit; ++i) longest_wide += "字";
    struct Case {
        const char* what;
        Client client;
        std::string player;
        std::string text;
        std::string expected;  // "<status> <error>", or "<accepted>"
    };
    // Some literals are split after a hex escape because the next letter is itself a hex digit:
    // "\x85b" would be read as one escape. Claiming the guest's name with another key gives 403,
    // while a name that is not in the room gives 404.
    const Case cases[] = {
        {"a line", v2_player('2', "198.51.100.2"), "客人", "你好", "<accepted>"},
        {"200 characters", v2_player('2', "198.51.100.2"), "客人", longest, "<accepted>"},
        {"200 wide characters", v2_player('2', "198.51.100.2"), "客人", longest_wide, "<accepted>"},
        {"201 characters", v2_player('2', "198.51.100.2"), "客人", longest + "x", "400 消息为空或过长"},
        {"an empty line", v2_player('2', "198.51.100.2"), "客人", "", "400 消息为空或过长"},
        {"only spaces", v2_player('2', "198.51.100.2"), "客人", "   ", "400 消息为空或过长"},
        {"a line break", v2_player('2', "198.51.100.2"), "客人", "a\nb", "400 消息为空或过长"},
        {"a tab", v2_player('2', "198.51.100.2"), "客人", "a\tb", "400 消息为空或过长"},
        {"a C1 control", v2_player('2', "198.51.100.2"), "客人", "a\xC2\x85" "b", "400 消息为空或过长"},
        {"a right-to-left override", v2_player('2', "198.51.100.2"), "客人", "ab\xE2\x80\xAE" "cd",
         "400 消息为空或过长"},
        {"a zero-width joiner", v2_player('2', "198.51.100.2"), "客人", "a\xE2\x80\x8D" "b", "400 消息为空或过长"},
        {"another key as the guest", stranger, "客人", "你好", "403 无权以该玩家的身份操作"},
        {"a request without a key as the guest", {"", true, "198.51.100.7"}, "客人", "你好",
         "403 无权以该玩家的身份操作"},
        {"a non-member", stranger, "路人", "你好", "404 玩家不在房间中"},
        {"a v1 request", v1_player, "客人", "你好", "404 接口不存在"},
    };
    // A new room for each case keeps the chat rates and earlier lines out of the count: one line
    // when accepted, none when refused.
    for (const Case& c : cases) {
        ChatRoom room;
        const Answer answer = room.lobby.act(c.client, room.id, "chat", chat_body(c.player, c.text));
        EXPECT_EQ(error_text(answer), c.expected) << c.what;
        EXPECT_EQ(room.lines().size(), c.expected == "<accepted>" ? 1u : 0u) << c.what;
    }
    ChatRoom room;
    EXPECT_EQ(error_text(room.lobby.act(room.host, "nosuch-1", "chat", chat_body("主机", "你好"))), "404 房间不存在");
    // The first body has no text at all; the second holds the byte FF, which cannot occur in
    // UTF-8. Both must fail as bad requests before anything is said.
    for (const std::string& body : {std::string(R"({"player":"主机"})"),
                                   std::string(R"({"player":"主机","text":"a)") + "\xFF" + "\"}"}) {
        const Answer broken = room.lobby.act(room.host, room.id, "chat", body);
        EXPECT_EQ(broken.status, 400) << broken.body;
    }
    EXPECT_TRUE(room.lines().empty());
}

// One a second with a burst of five per player; the other member still
// speaks, and a refused line takes nothing from the share.
TEST(LobbyChat, APlayerSaysFiveLinesAtOnceThenWaits) {
    LobbyPolicy policy = Lobby::relaxed();
    // With the room's share off, it cannot be what refuses the host's sixth line or the guest's
    // first.
    policy.chat.per_room.per_second = 0;
    ChatRoom room(policy);
    // The empty line goes first on purpose. If it used up one of the five, the last line of the
    // loop below would already get 429.
    EXPECT_EQ(room.say(room.host, "主机", "").status, 400);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(room.say(room.host, "主机", "第" + std::to_string(i) + "句").status, 200) << i;
    EXPECT_EQ(error_text(room.say(room.host, "主机", "太快")), "429 发言太快，请稍后再试");
    EXPECT_EQ(room.say(room.guest, "客人", "我还能说").status, 200);
    // Five lines of the host and one of the guest; the empty line and the one sent too fast left
    // no event.
    EXPECT_EQ(room.lines().size(), 6u);
}

TEST(LobbyChat, ARoomHearsAtMostItsShareASecond) {
    LobbyPolicy policy = without_chat_rates();
    policy.chat.per_room = {5, 5};
    ChatRoom room(policy);
    ChatRoom other(policy);
    int accepted = 0;
    for (int i = 0; i < 12; ++i) {
        // The two members take turns, six tries each, so the bound of about five holds for the
        // room as a whole and not for one speaker.
        const Client& who = i % 2 == 0 ? room.host : room.guest;
        const Answer answer = room.say(who, i % 2 == 0 ? "主机" : "客人", "刷屏");
        if (answer.status == 200) ++accepted;
        else EXPECT_EQ(error_text(answer), "429 发言太快，请稍后再试");
    }
    // The bucket may refill by one while the loop runs.
    EXPECT_GE(accepted, 5);
    EXPECT_LE(accepted, 6);
    EXPECT_EQ(other.say(other.host, "主机", "另一个房间").status, 200);
}

// Many keys of one address, each in a room of its own: the address's share
// bounds them all.
TEST(LobbyChat, AFloodFromManyKeysOfOneAddressIsBounded) {
    LobbyPolicy policy = without_chat_rates();
    policy.chat.per_address = {20, 20};
    // Four lines per player stay within a burst of five, so the refusals counted below come from
    // the address's share.
    policy.chat.per_player = {1, 5};
    Lobby lobby(policy);
    const std::string address = "203.0.113.50";
    int accepted = 0;
    int refused = 0;
    // Sixteen digits give sixteen keys, each hosting its own room: 16 times 4 is 64 tries against
    // a burst of 20.
    for (char digit : std::string("0123456789abcdef")) {
        const Client client = v2_player(digit, address);
        const std::string host = std::string("刷屏者") + digit;
        const std::string id = lobby.create(client, host);
        for (int i = 0; i < 4; ++i) {
            const Answer answer = lobby.act(client, id, "chat", chat_body(host, "刷屏"));
            if (answer.status == 200) ++accepted;
            else if (error_text(answer) == "429 发言太快，请稍后再试") ++refused;
        }
    }
    EXPECT_GE(accepted, 20);
    // At 20 a second one more line is allowed every 50 ms, so two extra leave room for a loop of
    // about a tenth of a second.
    EXPECT_LE(accepted, 22);
    EXPECT_EQ(accepted + refused, 64);
    // Another address is not held back by it.
    ChatRoom room(policy);
    EXPECT_EQ(room.say(room.guest, "客人", "我在别处").status, 200);
}

TEST(LobbyChat, ARepeatedRequestIdSaysTheLineOnce) {
    ChatRoom room;
    const std::string path = "/api/rooms/" + room.id + "/chat";
    const std::string body = chat_body("客人", "只说一次");
    const Answer first = room.lobby.send(room.guest, "POST", path, body, "req-0001");
    const Answer again = room.lobby.send(room.guest, "POST", path, body, "req-0001");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(again.status, 200);
    // The whole body must match, including the line's sequence number, which a second line would
    // have changed.
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(room.lines(), std::vector<std::string>{"客人: 只说一次"});
    // The same text under a new id is a new request, so it is said again. Repeats are told by the
    // id and not by the content.
    EXPECT_EQ(room.lobby.send(room.guest, "POST", path, body, "req-0002").status, 200);
    EXPECT_EQ(room.lines().size(), 2u);
}

}  // namespace
}  // namespace vantorel::server
