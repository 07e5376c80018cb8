#include "protocol/request_bodies.h"

#include <gtest/gtest.h>

#include "common/json_decoder.h"

namespace vantorel::protocol {
namespace {

TEST(RequestBodies, CreateRoomWithTheFormDefaults) {
    const CreateRoomRequest request{"新房间", "红色警戒2", "共和国之辉", "1.0", "随机地图", "042917", 4, "自动", false};
    const auto body = encode_create_room_body(request);
    ASSERT_TRUE(body.ok());
    EXPECT_EQ(
        *body,
        R"({"name":"新房间","game":"红色警戒2","mod_name":"共和国之辉","mod_version":"1.0","map_name":"随机地图",)"
        R"("host":"042917","max_players":4,"region":"自动","require_password":false})");
}

TEST(RequestBodies, PlayerAndReadyBodies) {
    EXPECT_EQ(encode_player_body("042917"), R"({"player":"042917"})");
    EXPECT_EQ(encode_ready_body("042917", true, 1, 0, 3),
              R"({"color":3,"player":"042917","ready":true,"side":0,"team":1})");
    EXPECT_EQ(encode_ready_body("p", false, 255, 255, 255),
              R"({"color":255,"player":"p","ready":false,"side":255,"team":255})");
}

TEST(RequestBodies, AGameEndedBodyWithoutAResultIsThePlayerBody) {
    EXPECT_EQ(encode_game_ended_body({"042917", std::nullopt, std::nullopt}), encode_player_body("042917"));
    EXPECT_EQ(encode_game_ended_body({"042917", std::nullopt, GameResult{754, {{0, 256}, {3, 16 | 512}}}}),
              R"({"player":"042917","result":{"duration":754,"houses":[{"house":0,"completion":256},)"
              R"({"house":3,"completion":528}]}})");
}

TEST(RequestBodies, StringsAreEscapedTheJsonWayOnly) {
    struct Case {
        std::string nickname;
        std::string written;
    };
    const Case cases[] = {
        {"a\"b", R"(a\"b)"},
        {"a\\b", R"(a\\b)"},
        {"line\nfeed", R"(line\nfeed)"},
        {"\b\t\f\r", R"(\b\t\f\r)"},
        {std::string("\x01\x1f", 2), R"(\u0001\u001f)"},
        {std::string(1, '\0'), R"(\u0000)"},
        {"/slash\x7f", "/slash\x7f"},
        {"中文玩家", "中文玩家"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_player_body(c.nickname), "{\"player\":\"" + c.written + "\"}") << c.written;
    }
    CreateRoomRequest request;
    request.name = "say \"hi\"\n";
    const auto body = encode_create_room_body(request);
    ASSERT_TRUE(body.ok());
    EXPECT_TRUE(body->starts_with(R"({"name":"say \"hi\"\n","game":"")")) << *body;
}

// Feature "password": each key is written only when set, so that a body
// without one is the version 1 body byte for byte, and each body reads back
// as the record it was written from.
TEST(RequestBodies, PasswordKeysOnlyWhenSet) {
    CreateRoomRequest request{"新房间", "红色警戒2", "共和国之辉", "1.0", "随机地图", "042917", 4, "自动", false};
    const std::string v1_create = *encode_create_room_body(request);
    EXPECT_EQ(v1_create.find("\"password\""), std::string::npos) << v1_create;
    request.require_password = true;
    request.map = std::string(64, 'a');
    request.password = "雪原 \"7\"";
    const Result<std::string> create = encode_create_room_body(request);
    ASSERT_TRUE(create.ok());
    EXPECT_TRUE(create->ends_with(R"("require_password":true,"map":")" + std::string(64, 'a') +
                                  R"(","password":"雪原 \"7\""})"))
        << *create;
    EXPECT_EQ(json::decode<CreateRoomRequest>(*create).value(), request);

    EXPECT_EQ(encode_join_body({"042917", std::nullopt}), encode_player_body("042917"));
    const JoinBody join{"042917", "口令"};
    EXPECT_EQ(encode_join_body(join), R"({"player":"042917","password":"口令"})");
    EXPECT_EQ(json::decode<JoinBody>(encode_join_body(join)).value(), join);
    EXPECT_EQ(json::decode<JoinBody>(R"({"player":"p"})").value(), (JoinBody{"p", std::nullopt}));

    for (const PasswordBody& body : {PasswordBody{"主机", "口令"}, PasswordBody{"主机", ""}}) {
        EXPECT_EQ(json::decode<PasswordBody>(encode_password_body(body)).value(), body);
    }
    EXPECT_EQ(encode_password_body({"主机", ""}), R"({"player":"主机","password":""})");
    // Clearing says so: a body without the key is no request to clear.
    EXPECT_FALSE(json::decode<PasswordBody>(R"({"player":"主机"})").ok());
    EXPECT_FALSE(json::decode<JoinBody>(R"({"player":"p","password":7})").ok());
}

TEST(RequestBodies, InvalidUtf8NeverFailsTheEncoding) {
    EXPECT_EQ(encode_player_body("a\xFF"), "{\"player\":\"a\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace vantorel::protocol
