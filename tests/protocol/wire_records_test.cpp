#include "protocol/wire_records.h"

#include <gtest/gtest.h>

#include <string>

#include "common/json_encoder.h"

namespace vantorel::protocol {
namespace {

const std::string member_json = R"({"name":"042917","team":1,"side":0,"color":3,"ready":true,"host":true})";

const std::string ticket_json =
    R"({"game_id":18446744073709551615,"tunnel_ip":"203.0.113.5","tunnel_port":50000,"seed":4294967295,)"
    R"("map_name":"雪谷","map_file":"2_snow_valley.map","players":[)"
    R"({"name":"042917","tunnel_id":1,"side":0,"color":3,"host":true},)"
    R"({"name":"玩家二","tunnel_id":65535,"side":255,"color":0,"host":false}]})";

// A complete room; `extra` is spliced in before the closing brace.
std::string room_json(const std::string& extra = "", const std::string& state = R"("state":"waiting",)") {
    return R"({"id":"r1","name":"新房间","game":"红色警戒2","mod_name":"共和国之辉","mod_version":"1.0",)"
           R"("map_name":"随机地图","map_file":"2_snow_valley.map","host":"042917","players":1,)"
           R"("max_players":4,"status":"等待中","region":"自动","require_password":false,)" +
           state + R"("members":[)" + member_json + "]" + extra + "}";
}

// A room answer whose only member is written as given.
std::string member_with(const std::string& member) {
    std::string room = room_json();
    room.replace(room.find(member_json), member_json.size(), member);
    return R"({"room":)" + room + "}";
}

// Where the member starts in a member_with() body, as a column.
std::size_t member_column(std::size_t offset_in_member) { return 8 + room_json().find(member_json) + offset_in_member; }

TEST(DecodeRoom, FullRoomWithTicket) {
    const auto room = decode_room_response(R"({"room":)" + room_json(R"(,"start_payload":)" + ticket_json) + "}");
    ASSERT_TRUE(room.ok()) << room.error();
    EXPECT_EQ(room->id, "r1");
    EXPECT_EQ(room->name, "新房间");
    EXPECT_EQ(room->max_players, 4u);
    ASSERT_EQ(room->members.size(), 1u);
    EXPECT_EQ(room->members[0], (Member{"042917", 1, 0, 3, true, true}));
    ASSERT_TRUE(room->start_payload.has_value());
    const StartPayload& ticket = *room->start_payload;
    EXPECT_EQ(ticket.game_id, 18446744073709551615u);
    EXPECT_EQ(ticket.tunnel_port, 50000);
    EXPECT_EQ(ticket.seed, 4294967295u);
    ASSERT_EQ(ticket.players.size(), 2u);
    EXPECT_EQ(ticket.players[1], (StartPlayer{"玩家二", 65535, 255, 0, false}));
}

TEST(DecodeRoom, TicketAbsentOrNullMeansNoTicket) {
    for (const std::string& extra : {std::string(), std::string(R"(,"start_payload":null)")}) {
        const auto room = decode_room_response(R"({"room":)" + room_json(extra) + "}");
        ASSERT_TRUE(room.ok()) << room.error();
        EXPECT_FALSE(room->start_payload.has_value());
    }
}

TEST(DecodeRoom, ArrayFormIsTheFieldsInOrder) {
    const auto room =
        decode_room_response(R"({"room":["r9","n","g","m","1.0","map","f.map","h",2,8,"s","r",true,"starting",)"
                             R"([["a",1,2,3,false,true]],null]})");
    ASSERT_TRUE(room.ok()) << room.error();
    EXPECT_EQ(room->id, "r9");
    EXPECT_EQ(room->players, 2u);
    EXPECT_TRUE(room->require_password);
    EXPECT_EQ(room->state, "starting");
    EXPECT_EQ(room->members.at(0), (Member{"a", 1, 2, 3, false, true}));
}

TEST(DecodeRoom, UnknownKeysAreSkippedWhateverTheirValue) {
    const auto room =
        decode_room_response(R"({"extra":[1,{"a":[null,{"b":"c"}]}],"room":)" +
                             room_json(R"(,"password":"secret","nested":{"deep":[[[]]],"x":1.5e3})") + "}");
    ASSERT_TRUE(room.ok()) << room.error();
    EXPECT_EQ(room->id, "r1");
}

TEST(DecodeRoom, KeysMayComeInAnyOrder) {
    const auto room = decode_room_response(
        R"({"room":{"members":[],"state":"waiting","require_password":true,"region":"r","status":"s",)"
        R"("max_players":2,"players":0,"host":"h","map_file":"f","map_name":"m","mod_version":"v",)"
        R"("mod_name":"mn","game":"g","name":"n","id":"x"}})");
    ASSERT_TRUE(room.ok()) << room.error();
    EXPECT_EQ(room->id, "x");
    EXPECT_TRUE(room->members.empty());
}

struct Refusal {
    const char* name;
    std::string body;
    std::string message;  // the whole message, position included
};

class RoomRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(RoomRefusals, GiveTheExactMessage) {
    const auto room = decode_room_response(GetParam().body);
    ASSERT_FALSE(room.ok());
    EXPECT_EQ(room.error(), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RoomRefusals,
    ::testing::Values(
        Refusal{"missing_state", R"({"room":)" + room_json("", "") + "}",
                "missing field `state` at line 1 column " + std::to_string(room_json("", "").size() + 8)},
        Refusal{"empty_ticket_object", R"({"room":)" + room_json(R"(,"start_payload":{})") + "}",
                "missing field `game_id` at line 1 column " +
                    std::to_string(8 + room_json(R"(,"start_payload":{})").size() - 1)},
        Refusal{"duplicate_key", R"({"room":{"id":"a","id":"b"}})", "duplicate field `id` at line 1 column 22"},
        Refusal{"short_member_array", member_with(R"(["a",1])"),
                "invalid length 2, expected struct Member with 6 elements at line 1 column " +
                    std::to_string(member_column(7))},
        Refusal{"long_member_array", member_with(R"(["a",1,2,3,true,true,7])"),
                "trailing characters at line 1 column " + std::to_string(member_column(22))},
        Refusal{"team_256", member_with(R"({"name":"a","team":256,"side":0,"color":3,"ready":true,"host":true})"),
                "invalid value: integer `256`, expected u8 at line 1 column " + std::to_string(member_column(22))},
        Refusal{"team_negative", member_with(R"({"name":"a","team":-1,"side":0,"color":3,"ready":true,"host":true})"),
                "invalid value: integer `-1`, expected u8 at line 1 column " + std::to_string(member_column(21))},
        Refusal{"team_fraction", member_with(R"({"name":"a","team":1.0,"side":0,"color":3,"ready":true,"host":true})"),
                "invalid type: floating point `1.0`, expected u8 at line 1 column " +
                    std::to_string(member_column(22))},
        Refusal{"team_exponent", member_with(R"({"name":"a","team":1e2,"side":0,"color":3,"ready":true,"host":true})"),
                "invalid type: floating point `1e2`, expected u8 at line 1 column " +
                    std::to_string(member_column(22))},
        Refusal{"null_text", R"({"room":{"id":null}})", "invalid type: null, expected a string at line 1 column 18"},
        Refusal{"number_as_text", R"({"room":{"id":7}})",
                "invalid type: integer `7`, expected a string at line 1 column 15"},
        Refusal{"string_as_flag", R"({"room":{"require_password":"yes"}})",
                "invalid type: string \"yes\", expected a boolean at line 1 column 33"},
        Refusal{"members_not_list", R"({"room":{"members":{}}})",
                "invalid type: map, expected a sequence at line 1 column 20"},
        Refusal{"room_is_string", R"({"room":"r1"})",
                "invalid type: string \"r1\", expected struct Room at line 1 column 12"},
        Refusal{"body_not_object", "[]",
                "invalid length 0, expected struct RoomResponse with 1 elements at line 1 column 2"},
        Refusal{"second_value", R"({"room":)" + room_json() + "} {}",
                "syntax error while parsing value - unexpected '{'; expected end of input at line 1 column " +
                    std::to_string(room_json().size() + 11)},
        Refusal{"empty_body", "",
                "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal at line 1 "
                "column 0"},
        Refusal{"error_on_later_line", "{\n  \"room\": {\n    \"id\": 5",
                "invalid type: integer `5`, expected a string at line 3 column 11"},
        // The message quotes what was read, with the bad byte replaced: the
        // player's window can only draw UTF-8.
        Refusal{"invalid_utf8", "{\"room\":{\"id\":\"\xC3(\"}}",
                "syntax error while parsing value - invalid string: ill-formed UTF-8 byte; last read: '\"\uFFFD(' at "
                "line 1 column 17"},
        Refusal{"invalid_utf8_in_key", "{\"room\x82s\":[]}",
                "syntax error while parsing object key - invalid string: ill-formed UTF-8 byte; last read: "
                "'\"room\uFFFD'; expected string literal at line 1 column 7"},
        Refusal{"byte_order_mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DecodeRoom, TrailingWhitespaceIsAllowed) {
    EXPECT_TRUE(decode_room_response(" \t\r\n{\"room\":" + room_json() + "}\n \r\t").ok());
}

TEST(DecodeRoom, IntegerRangesReachTheirLimits) {
    const auto ticket = decode_room_response(R"({"room":)" + room_json(R"(,"start_payload":)" + ticket_json) + "}");
    ASSERT_TRUE(ticket.ok()) << ticket.error();
    struct Case {
        std::string from;
        std::string to;
        std::string type;
    };
    for (const Case& c : {Case{"\"tunnel_port\":50000", "\"tunnel_port\":65536", "u16"},
                          Case{"\"seed\":4294967295", "\"seed\":4294967296", "u32"},
                          Case{"\"game_id\":18446744073709551615", "\"game_id\":18446744073709551616", "u64"}}) {
        std::string body = R"({"room":)" + room_json(R"(,"start_payload":)" + ticket_json) + "}";
        body.replace(body.find(c.from), c.from.size(), c.to);
        const auto room = decode_room_response(body);
        ASSERT_FALSE(room.ok()) << c.to;
        EXPECT_NE(room.error().find("expected " + c.type), std::string::npos) << room.error();
    }
}

TEST(DecodeRooms, EmptyListAndMissingList) {
    const auto empty = decode_rooms_response(R"({"rooms":[]})");
    ASSERT_TRUE(empty.ok()) << empty.error();
    EXPECT_TRUE(empty->empty());

    const auto missing = decode_rooms_response("{}");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "missing field `rooms` at line 1 column 2");
}

TEST(DecodeRooms, KeepsServerOrderAndRejectsTheWholeListForOneBadRoom) {
    const auto rooms =
        decode_rooms_response(R"({"rooms":[)" + room_json() + "," + room_json().replace(7, 2, "r2") + "]}");
    ASSERT_TRUE(rooms.ok()) << rooms.error();
    ASSERT_EQ(rooms->size(), 2u);
    EXPECT_EQ((*rooms)[0].id, "r1");
    EXPECT_EQ((*rooms)[1].id, "r2");

    const auto bad = decode_rooms_response(R"({"rooms":[)" + room_json() + "," + room_json("", "") + "]}");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().starts_with("missing field `state`")) << bad.error();
}

TEST(DecodeUpdate, OptionalFieldsDefault) {
    const auto update = decode_update_response(R"({"version":"0.9.0","download_url":"http://h/x.exe","sha256":"ab"})");
    ASSERT_TRUE(update.ok()) << update.error();
    EXPECT_EQ(*update, (UpdateResponse{"0.9.0", "http://h/x.exe", "ab", 0, "", "", ""}));

    const auto full = decode_update_response(
        R"({"version":"1","download_url":"u","sha256":"s","size_bytes":123,"notes":"修复","updated_at":"2026-12-01",)"
        R"("signature":"0a1b"})");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(*full, (UpdateResponse{"1", "u", "s", 123, "修复", "2026-12-01", "0a1b"}));

    const auto missing = decode_update_response(R"({"version":"1","sha256":"s"})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "missing field `download_url` at line 1 column 28");
}

TEST(DecodeAnyJson, AcceptsEveryKindOfValueAndReportsSyntaxErrors) {
    for (const char* body : {"null", "{}", "[1,\"a\",true,{\"b\":null}]", "-1.5e3", "\"文字\"", " false \n"}) {
        EXPECT_TRUE(decode_any_json(body).ok()) << body;
    }
    // Nesting costs no memory of its own: a million levels are read through.
    EXPECT_TRUE(decode_any_json(std::string(1000000, '[') + std::string(1000000, ']')).ok());
    const auto bad = decode_any_json("{\"a\":1,}");
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(bad.error().ends_with(" at line 1 column 8")) << bad.error();
    EXPECT_FALSE(decode_any_json("1 2").ok());
    EXPECT_FALSE(decode_any_json("").ok());
}

TEST(DecodeErrorResponse, TheErrorTextOfAnObjectWithUnknownKeysSkipped) {
    struct Case {
        std::string body;
        std::string outcome;  // "ok " + the text, or the message
    };
    const Case cases[] = {
        {R"({"error":"房间已满"})", "ok 房间已满"},
        {R"({"code":409,"detail":{"a":[1,2]},"error":"房间已满"})", "ok 房间已满"},
        {R"(["房间已满"])", "ok 房间已满"},
        {R"({"error":5})", "invalid type: integer `5`, expected a string at line 1 column 10"},
        {R"({"message":"x"})", "missing field `error` at line 1 column 15"},
        {R"({"error":"a","error":"b"})", "duplicate field `error` at line 1 column 20"},
        {"<html></html>", "syntax error while parsing value - invalid literal; last read: '<' at line 1 column 1"},
    };
    for (const Case& c : cases) {
        const auto decoded = decode_error_response(c.body);
        EXPECT_EQ(decoded.ok() ? "ok " + *decoded : decoded.error(), c.outcome) << c.body;
    }
}

// `count` code points: two-byte, three-byte and four-byte ones by turns, so a
// cut in the middle of a sequence would show.
std::string characters(std::size_t count) {
    static const char* const pieces[] = {"é", "雪", "😀"};
    std::string text;
    for (std::size_t index = 0; index < count; ++index) text += pieces[index % 3];
    return text;
}

// Texts within their limit are kept byte for byte; past it they are cut at a
// code point and end with an ellipsis that counts in the limit.
TEST(DecodeBounds, RoomTextsAreCutAtTheServersLimit) {
    const std::size_t limit = server_name_limit;
    const std::string cut = characters(limit - 1) + "…";
    Room room;
    room.id = std::string(1000, 'i');
    for (std::string* text : {&room.name, &room.game, &room.mod_name, &room.mod_version, &room.map_name, &room.map_file,
                              &room.host, &room.status, &room.region, &room.state}) {
        *text = characters(limit + 1);
    }
    for (int index = 0; index < 12; ++index) {
        room.members.push_back(Member{characters(index == 0 ? limit : 30000), 1, 2, 3, true, false});
    }
    room.start_payload = StartPayload{7, characters(limit + 1), 1, 2, characters(limit), characters(30000), {}};
    for (int index = 0; index < 9; ++index) room.start_payload->players.push_back(StartPlayer{characters(limit + 1)});

    const auto decoded = decode_room_response(R"({"room":)" + json::encode(room) + "}");
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    const auto listed = decode_rooms_response(R"({"rooms":[)" + json::encode(room) + "]}");
    ASSERT_TRUE(listed.ok()) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ(listed->front(), *decoded) << "one room, bounded alike in both answers";

    EXPECT_EQ(decoded->id, room.id) << "the id names the room in requests: never cut";
    for (const std::string* text :
         {&decoded->name, &decoded->game, &decoded->mod_name, &decoded->mod_version, &decoded->map_name,
          &decoded->map_file, &decoded->host, &decoded->status, &decoded->region, &decoded->state}) {
        EXPECT_EQ(*text, cut);
    }
    ASSERT_EQ(decoded->members.size(), room_member_limit);
    EXPECT_EQ(decoded->members[0].name, characters(limit)) << "at the limit: kept";
    EXPECT_EQ(decoded->members[1], (Member{characters(limit - 1) + "…", 1, 2, 3, true, false}));
    const StartPayload& ticket = *decoded->start_payload;
    EXPECT_EQ(ticket.tunnel_ip, cut);
    EXPECT_EQ(ticket.map_name, characters(limit));
    EXPECT_EQ(ticket.map_file, cut);
    ASSERT_EQ(ticket.players.size(), room_member_limit);
    EXPECT_EQ(ticket.players.back().name, cut);
}

TEST(DecodeBounds, UpdateNotesAreCutAtTwoThousandCharacters) {
    struct Case {
        std::size_t notes;
        std::string expected;
    };
    const Case cases[] = {
        {update_notes_limit, characters(update_notes_limit)},
        {update_notes_limit + 1, characters(update_notes_limit - 1) + "…"},
        {2000000, characters(update_notes_limit - 1) + "…"},
    };
    const std::string url = "https://downloads.example/" + std::string(3000, 'u') + ".exe";
    for (const Case& c : cases) {
        const UpdateResponse sent{characters(65),       url,
                                  std::string(64, 'a'), 5,
                                  characters(c.notes),  characters(100),
                                  std::string(128, 'f')};
        const auto decoded = decode_update_response(json::encode(sent));
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        EXPECT_EQ(decoded->notes, c.expected) << c.notes;
        EXPECT_LT(decoded->notes.capacity(), 4 * update_notes_limit + 16) << "no megabytes held for a cut text";
        EXPECT_EQ(decoded->version, characters(63) + "…");
        EXPECT_EQ(decoded->updated_at, characters(63) + "…");
        EXPECT_EQ(decoded->download_url, url) << "what is downloaded is never cut";
        EXPECT_EQ(decoded->sha256, sent.sha256);
        EXPECT_EQ(decoded->signature, sent.signature);
    }
}

}  // namespace
}  // namespace vantorel::protocol
