// Every record the client and the server exchange, written from its field
// table and read back through the same table: the value must come back
// unchanged, and text that is not UTF-8 comes back with U+FFFD in its place.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/json_encoder.h"
#include "common/text.h"
#include "protocol/relay_records.h"
#include "protocol/request_bodies.h"
#include "protocol/wire_records.h"

namespace vantorel::protocol {
namespace {

StartPayload ticket() {
    return StartPayload{18446744073709551615u,
                        "203.0.113.5",
                        65535,
                        4294967295u,
                        "冰天雪地",
                        "2_snow_valley.map",
                        {{"房主", 1, 0, 3, true}, {"玩家二", 65535, 255, 255, false}, {"", 0, 0, 0, false}}};
}

Room room(std::string name, std::optional<StartPayload> start_payload, std::vector<Member> members) {
    Room room;
    room.id = "abc123-1";
    room.name = std::move(name);
    room.game = "红色警戒2";
    room.mod_name = "尤里的复仇";
    room.mod_version = "1.001";
    room.map_name = "冰天雪地";
    room.map_file = "2_snow_valley.map";
    room.host = "房主";
    room.players = members.size();
    room.max_players = 8;
    room.status = start_payload ? "游戏中" : "等待中";
    room.region = "华东";
    room.require_password = true;
    room.state = start_payload ? "starting" : "waiting";
    room.members = std::move(members);
    room.start_payload = std::move(start_payload);
    return room;
}

const std::vector<Member> two_members = {{"房主", 0, 0, 0, true, true}, {"玩家 \"二\"\n", 255, 255, 255, false, false}};

// Decodes what the encoder wrote, in both layouts, and compares.
template <typename T>
void expect_round_trip(const T& value, const T& expected, const std::string& what) {
    for (const json::Layout layout : {json::Layout::compact, json::Layout::pretty}) {
        const std::string text = json::encode(value, layout);
        const Result<T> decoded = json::decode<T>(text);
        ASSERT_TRUE(decoded.ok()) << what << ": " << decoded.error() << "\n" << text;
        EXPECT_EQ(*decoded, expected) << what << "\n" << text;
    }
}

template <typename T>
void expect_round_trip(const T& value, const std::string& what) {
    expect_round_trip(value, value, what);
}

TEST(RecordRoundTrip, RoomsWithAndWithoutTickets) {
    const Room rooms[] = {
        room("中文房间", std::nullopt, two_members),
        room("开局中", ticket(), two_members),
        room("", StartPayload{}, {}),
        Room{},
    };
    for (const Room& r : rooms) {
        expect_round_trip(r, "room " + r.name);
        const Result<Room> answered = decode_room_response(json::encode(RoomResponse{r}));
        ASSERT_TRUE(answered.ok()) << answered.error();
        EXPECT_EQ(*answered, r);
    }
    const std::vector<Room> list(std::begin(rooms), std::end(rooms));
    const Result<std::vector<Room>> listed = decode_rooms_response(json::encode(RoomsResponse{list}));
    ASSERT_TRUE(listed.ok()) << listed.error();
    EXPECT_EQ(*listed, list);
}

TEST(RecordRoundTrip, RequestBodiesAndTheUpdateAnswer) {
    const CreateRoomRequest requests[] = {
        {"新房间", "红色警戒2", "共和国之辉", "1.0", "随机地图", "042917", 4, "自动", false},
        {"", "", "", "", "", "", 18446744073709551615u, "", true},
    };
    for (const CreateRoomRequest& request : requests) expect_round_trip(request, "create " + request.name);

    const ReadyBody ready_bodies[] = {{3, "042917", true, 0, 1}, {255, "玩家", false, 255, 255}, {}};
    for (const ReadyBody& body : ready_bodies) expect_round_trip(body, "ready " + body.player);

    for (const char* player : {"042917", "中文玩家", "tab\there", ""}) expect_round_trip(PlayerBody{player}, player);

    const GameEndedBody ended_bodies[] = {
        {"042917", std::nullopt, GameResult{754, {{0, 256}, {1, 16 | 512}, {7, 4294967295u}}}},
        {"玩家", std::nullopt, GameResult{4294967295u, {}}},
        {"042917", "游戏目录缺少 gamemd.exe", std::nullopt},
        {"042917", std::nullopt, std::nullopt},
    };
    for (const GameEndedBody& body : ended_bodies) expect_round_trip(body, "game ended " + body.player);
    // Feature "password": the create's password, the join's and the host's.
    CreateRoomRequest with_password = requests[0];
    with_password.password = "雪原 \"7\"";
    expect_round_trip(with_password, "create with a password");
    for (const JoinBody& body : {JoinBody{"042917", "口令"}, JoinBody{"042917", std::nullopt}, JoinBody{"p", ""}}) {
        expect_round_trip(body, "join " + body.password.value_or("(none)"));
    }
    for (const PasswordBody& body : {PasswordBody{"房主", "口令"}, PasswordBody{"房主", ""}}) {
        expect_round_trip(body, "password " + body.password);
    }

    const UpdateResponse updates[] = {
        {"0.9.0", "https://example.com/更新.exe", std::string(64, 'a'), 123456789, "修复：\n- 一\n- 二",
         "2024-05-01T00:00:00Z", std::string(128, 'f')},
        {},
    };
    for (const UpdateResponse& update : updates) expect_round_trip(update, "update " + update.version);
}

TEST(RecordRoundTrip, ARelaysAllocationAndItsIdsAsUnsigned16BitValues) {
    expect_round_trip(AllocateBody{2147483647u, 8}, "allocate");
    expect_round_trip(AllocateResponse{{1, 65535, 4242}, 120}, "ids");
    expect_round_trip(AllocateResponse{{}, 0}, "no ids");
    EXPECT_EQ(encode_allocate_response({{7, 65535}, 120}), R"({"ids":[7,65535],"expires_in":120})");
    for (const char* wrong :
         {R"({"ids":[1,"2"],"expires_in":1})", R"({"ids":[-1],"expires_in":1})", R"({"ids":[65536],"expires_in":1})",
          R"({"ids":1,"expires_in":1})", R"({"ids":[[1]],"expires_in":1})", R"({"expires_in":1})"}) {
        EXPECT_FALSE(decode_allocate_response(wrong)) << wrong;
    }
}

TEST(RecordRoundTrip, TextThatIsNotUtf8ComesBackReplaced) {
    const std::string broken[] = {"a\xFF", "\xC0\xAF", "\xED\xA0\x80", "中\xE4\xB8", "\x80 end"};
    for (const std::string& text : broken) {
        Room sent = room(text, ticket(), {{text, 1, 2, 3, false, false}});
        sent.start_payload->players[0].name = text;
        Room expected = sent;
        expected.name = replace_invalid_utf8(text);
        expected.members[0].name = replace_invalid_utf8(text);
        expected.start_payload->players[0].name = replace_invalid_utf8(text);
        expect_round_trip(sent, expected, testing::PrintToString(text));
    }
}

}  // namespace
}  // namespace vantorel::protocol
