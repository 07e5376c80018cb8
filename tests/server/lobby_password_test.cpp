// Room passwords through the service: who gets in with which password, the
// tries a player has, the host's change, what the kept state holds of a
// password, and version 1's rooms and clients.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "platform/process.h"
#include "protocol/wire_records.h"
#include "server/lobby_service_support.h"
#include "server/player_identity.h"
#include "server/room_password.h"

namespace vantorel::server {
namespace {

const std::string secret = "雪原 Pass-7";
const std::string wrong_text = "403 房间密码错误";
const std::string too_many_text = "429 密码错误次数过多，请稍后再试";

std::string create_with_password(const std::string& host, const std::string& password) {
    nlohmann::json body = nlohmann::json::parse(create_body(host));
    body["password"] = password;
    return body.dump();
}

std::string join_body(const std::string& player, const std::string& password) {
    return nlohmann::json{{"player", player}, {"password", password}}.dump();
}

std::string password_body(const std::string& host, const std::string& password) {
    return nlohmann::json{{"player", host}, {"password", password}}.dump();
}

bool listed_with_password(Lobby& lobby, const Client& client, const std::string& id) {
    const Answer list = lobby.send(client, "GET", "/api/rooms");
    const nlohmann::json listed = nlohmann::json::parse(list.body);
    for (const nlohmann::json& room : listed.at("rooms")) {
        if (room.at("id") == id) return room.at("require_password").get<bool>();
    }
    ADD_FAILURE() << "room " << id << " is not listed: " << list.body;
    return false;
}

// A v2 room whose host set a password at its creation.
struct PasswordRoom {
    Lobby lobby;
    Client host = v2_player('1');
    std::string id;

    explicit PasswordRoom(LobbyPolicy policy = Lobby::relaxed()) : lobby(std::move(policy)) {
        const Answer created = lobby.send(host, "POST", "/api/rooms", create_with_password("主机", secret));
        EXPECT_EQ(created.status, 200) << created.body;
        if (created.status == 200) id = nlohmann::json::parse(created.body).at("room").at("id").get<std::string>();
    }
    Answer join(const Client& client, const std::string& player, std::optional<std::string> password) {
        return lobby.act(client, id, "join", password ? join_body(player, *password) : player_body(player));
    }
};

TEST(LobbyPassword, OnlyTheRightPasswordLetsAPlayerIn) {
    PasswordRoom room;
    EXPECT_TRUE(listed_with_password(room.lobby, room.host, room.id));
    EXPECT_TRUE(listed_with_password(room.lobby, v1_player, room.id));
    const Client guest = v2_player('2', "198.51.100.2");
    EXPECT_EQ(error_text(room.join(guest, "客人", std::nullopt)), wrong_text);
    EXPECT_EQ(error_text(room.join(guest, "客人", "雪原 pass-7")), wrong_text);
    EXPECT_EQ(error_text(room.join(guest, "客人", "")), wrong_text);
    const Answer joined = room.join(guest, "客人", secret);
    ASSERT_EQ(joined.status, 200) << joined.body;
    EXPECT_EQ(nlohmann::json::parse(joined.body).at("room").at("players"), 2);
    // A member joins again without it, as a retried join does.
    EXPECT_EQ(room.join(guest, "客人", std::nullopt).status, 200);
    // The same characters in another Unicode spelling are the same password.
    PasswordRoom accented;
    ASSERT_EQ(accented.lobby.act(accented.host, accented.id, "password", password_body("主机", "caf\u00e9")).status,
              200);
    EXPECT_EQ(accented.join(guest, "客人", "cafe\u0301").status, 200);
}

TEST(LobbyPassword, FiveWrongTriesOfOneIdWaitTenMinutes) {
    PasswordRoom room;
    const Client guest = v2_player('2', "198.51.100.2");
    // A right password is no wrong try.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(error_text(room.join(guest, "客人", "猜" + std::to_string(i))), wrong_text);
    ASSERT_EQ(room.join(guest, "客人", secret).status, 200);
    ASSERT_EQ(room.lobby.act(guest, room.id, "leave", player_body("客人")).status, 200);
    EXPECT_EQ(error_text(room.join(guest, "客人", "猜4")), wrong_text);
    // The fifth wrong one: from now on even the right one waits.
    EXPECT_EQ(error_text(room.join(guest, "客人", secret)), too_many_text);
    EXPECT_EQ(error_text(room.join(guest, "客人", "猜5")), too_many_text);
    // Another id of the same address has tries of its own.
    const Client other = v2_player('3', "198.51.100.2");
    EXPECT_EQ(error_text(room.join(other, "别人", "猜")), wrong_text);
    room.lobby.pass(9min + 59s);
    EXPECT_EQ(error_text(room.join(guest, "客人", secret)), too_many_text);
    room.lobby.pass(1s);
    EXPECT_EQ(room.join(guest, "客人", secret).status, 200);
}

// The try is taken before the hash: tries sent at once are counted at once.
TEST(LobbyPassword, TriesSentAtOnceCountAsTheyCome) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.password_hashes_at_once = 16;
    PasswordRoom room(policy);
    const Client guest = v2_player('2', "198.51.100.2");
    std::atomic<int> wrong = 0;
    std::atomic<int> too_many = 0;
    std::vector<std::thread> tries;
    for (int i = 0; i < 8; ++i) {
        tries.emplace_back([&, i] {
            const std::string said = error_text(room.join(guest, "客人", "猜" + std::to_string(i)));
            if (said == wrong_text) ++wrong;
            if (said == too_many_text) ++too_many;
        });
    }
    for (std::thread& one : tries) one.join();
    EXPECT_EQ(wrong.load(), 5);
    EXPECT_EQ(too_many.load(), 3);
}

TEST(LobbyPassword, TheHostSetsChangesAndClearsIt) {
    Lobby lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const Client third = v2_player('3', "198.51.100.3");
    const std::string id = lobby.create(host, "主机");
    EXPECT_FALSE(listed_with_password(lobby, host, id));
    const Answer set = lobby.act(host, id, "password", password_body("主机", secret));
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_TRUE(nlohmann::json::parse(set.body).at("room").at("require_password").get<bool>());
    EXPECT_TRUE(listed_with_password(lobby, v1_player, id));
    EXPECT_EQ(error_text(lobby.act(guest, id, "join", player_body("客人"))), wrong_text);
    ASSERT_EQ(lobby.act(guest, id, "join", join_body("客人", secret)).status, 200);
    // Only the host, with its own key.
    EXPECT_EQ(error_text(lobby.act(guest, id, "password", password_body("客人", ""))), "403 只有房主可以设置房间密码");
    EXPECT_EQ(error_text(lobby.act(guest, id, "password", password_body("主机", ""))), "403 无权以该玩家的身份操作");
    // Tries of the old password do not count against the new one.
    for (int i = 0; i < 5; ++i) (void)lobby.act(third, id, "join", join_body("第三", "猜"));
    EXPECT_EQ(error_text(lobby.act(third, id, "join", join_body("第三", secret))), too_many_text);
    ASSERT_EQ(lobby.act(host, id, "password", password_body("主机", "新口令")).status, 200);
    EXPECT_EQ(error_text(lobby.act(third, id, "join", join_body("第三", secret))), wrong_text);
    EXPECT_EQ(lobby.act(third, id, "join", join_body("第三", "新口令")).status, 200);
    ASSERT_EQ(lobby.act(third, id, "leave", player_body("第三")).status, 200);
    const Answer cleared = lobby.act(host, id, "password", password_body("主机", ""));
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_FALSE(nlohmann::json::parse(cleared.body).at("room").at("require_password").get<bool>());
    EXPECT_EQ(lobby.act(third, id, "join", player_body("第三")).status, 200);
}

TEST(LobbyPassword, APasswordIsOneTo32VisibleCharacters) {
    Lobby lobby;
    const Client host = v2_player('1');
    const std::string id = lobby.create(host, "主机");
    struct Case {
        std::string password;
        std::string refusal;
    };
    const Case cases[] = {
        {std::string(33, 'a'), "400 房间密码须为 1 到 32 个字符"},
        {"ab\tc", "400 房间密码含有控制字符"},
        {"ab\u200Bc", "400 房间密码含有不可见的格式字符"},
    };
    for (const Case& bad : cases) {
        const Answer created =
            lobby.send(v2_player('2'), "POST", "/api/rooms", create_with_password("二号", bad.password));
        EXPECT_EQ(error_text(created), bad.refusal);
        const Answer changed = lobby.act(host, id, "password", password_body("主机", bad.password));
        EXPECT_EQ(error_text(changed), bad.refusal);
        EXPECT_EQ(changed.body.find(bad.password), std::string::npos) << "the refusal quotes the password";
    }
    EXPECT_EQ(error_text(lobby.send(v2_player('2'), "POST", "/api/rooms", create_with_password("二号", ""))),
              "400 房间密码须为 1 到 32 个字符");
    std::string longest;
    for (int i = 0; i < 32; ++i) longest += "密";
    EXPECT_EQ(lobby.act(host, id, "password", password_body("主机", longest)).status, 200);
}

// What the lobby keeps of a password, in memory and in Redis alike, is its
// salted hash: a store restored from the kept state lets in the right
// password only, and the state holds the text in no form.
TEST(LobbyPassword, TheKeptStateHoldsTheHashNeverTheText) {
    PasswordRoom room;
    const Client guest = v2_player('2', "198.51.100.2");
    EXPECT_EQ(error_text(room.join(guest, "客人", "错的口令")), wrong_text);
    const std::string state = room.lobby.service().with_store([](RoomStore& store) { return store.snapshot(); });
    for (const std::string& form : {secret, to_hex(secret), std::string("Pass-7"), std::string("错的口令"),
                                    nlohmann::json(secret).dump(-1, ' ', true)}) {
        EXPECT_EQ(state.find(form), std::string::npos) << form;
    }
    // The room is the one line after the rooms' opening line.
    const std::size_t rooms = state.find("\n],\"rooms\":[\n");
    ASSERT_NE(rooms, std::string::npos);
    const std::size_t line = state.find('\n', rooms + 1) + 1;
    const nlohmann::json head = nlohmann::json::parse(state.substr(line, state.find('\n', line) - line));
    const nlohmann::json& kept = head.at("password");
    EXPECT_EQ(kept.at("salt").get<std::string>().size(), 2 * password_salt_bytes);
    EXPECT_EQ(kept.at("hash").get<std::string>().size(), 2 * password_hash_bytes);
    EXPECT_GE(kept.at("rounds").get<std::uint32_t>(), 100'000u);
    EXPECT_EQ(head.at("tries").size(), 1u);

    RoomStore restored(test_tunnel(), {}, 7);
    ASSERT_TRUE(restored.restore(state));
    LobbyService service(std::move(restored), no_update(), Lobby::relaxed());
    const auto join = [&](const std::string& password) {
        HttpRequest request;
        request.method = "POST";
        const std::string target = "/api/rooms/" + room.id + "/join";
        request.target = target;
        const std::string body = join_body("客人", password);
        request.body = body;
        request.client_address = guest.address;
        request.protocol = "2";
        request.authorization = guest.key;
        return service.handle(request).status;
    };
    EXPECT_EQ(join("错的口令"), 403);
    EXPECT_EQ(join(secret), 200);
}

// A version 1 client sends no password: it never gets into a v2 room, and
// spends no try on one. A v1 room's require_password stays the host's word,
// a flag with no password behind it: nothing to compare, so a join is let
// in as every v1 client expects (refusing would shut the room to everyone).
TEST(LobbyPassword, VersionOneRoomsAndClientsKeepTheirWays) {
    PasswordRoom room;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(error_text(room.join(v1_player, "老玩家", secret)), "409 该房间需要新版客户端，请更新 Vantorel");
    }
    EXPECT_EQ(error_text(room.lobby.act(v1_player, room.id, "password", password_body("主机", ""))), "404 接口不存在");

    nlohmann::json v1_body = nlohmann::json::parse(create_body("老房主"));
    v1_body["require_password"] = true;
    v1_body["password"] = "不算数";
    const Answer created = room.lobby.send(v1_player, "POST", "/api/rooms", v1_body.dump());
    ASSERT_EQ(created.status, 200) << created.body;
    const std::string v1_room = nlohmann::json::parse(created.body).at("room").at("id").get<std::string>();
    EXPECT_TRUE(listed_with_password(room.lobby, v1_player, v1_room));
    const Client other_v1{"", false, "198.51.100.10"};
    EXPECT_EQ(room.lobby.act(other_v1, v1_room, "join", player_body("老客人")).status, 200);
    EXPECT_EQ(room.lobby.act(v2_player('4', "198.51.100.4"), v1_room, "join", player_body("新客人")).status, 200);
    // Its host, a version 2 client now, has no password to set there.
    EXPECT_EQ(error_text(room.lobby.act(v2_player('5'), v1_room, "password", password_body("老房主", "x"))),
              "409 此房间不支持设置密码");
}

// The client's own requests, over loopback: the create's password, and the
// join's refusal as the player reads it.
TEST(LobbyPassword, TheClientsRequestsCarryItOverTheWire) {
    const RunningServer server;
    const std::string host_key(64, '1');
    const std::string guest_key(64, '2');
    protocol::CreateRoomRequest request = room_request("主机");
    request.password = secret;
    const ApiResult created = server.send<request::CreateRoom>(request, host_key);
    const auto* room = std::get_if<result::RoomLoaded>(&created);
    ASSERT_NE(room, nullptr) << describe(created);
    EXPECT_TRUE(room->room.require_password);
    const ApiResult wrong = server.send<request::JoinRoom>(room->room.id, "客人", guest_key, "错的");
    const auto* refused = std::get_if<result::RequestFailed>(&wrong);
    ASSERT_NE(refused, nullptr) << describe(wrong);
    EXPECT_EQ(refused->message, "服务器返回 403: 房间密码错误");
    EXPECT_EQ(refused->status, 403);
    const ApiResult joined = server.send<request::JoinRoom>(room->room.id, "客人", guest_key, secret);
    ASSERT_TRUE(std::holds_alternative<result::RoomLoaded>(joined)) << describe(joined);
    EXPECT_EQ(std::get<result::RoomLoaded>(joined).room.players, 2u);
}

// The program's request log names each request, never its body.
TEST(LobbyPassword, TheRequestLogNeverHoldsIt) {
    Result<platform::ChildProcess> child = platform::spawn_process({VANTOREL_LOBBY_PROGRAM,
                                                                    {"--port", "0"},
                                                                    "",
                                                                    platform::OutputMode::pipe,
                                                                    platform::OutputMode::inherit,
                                                                    false});
    ASSERT_TRUE(child) << child.error();
    const auto read_line = [&] {
        std::string line;
        for (char c = 0; c != '\n';) {
            const Result<std::size_t> count = child->stdout_pipe().read(&c, 1);
            if (!count || *count == 0) break;
            line += c;
        }
        return line;
    };
    const std::string first_line = read_line();
    const std::string prefix = "vantorel-lobby listening on 127.0.0.1 port ";
    ASSERT_TRUE(first_line.starts_with(prefix)) << first_line;
    const std::string address = "127.0.0.1:" + first_line.substr(prefix.size(), first_line.find(',') - prefix.size());
    protocol::CreateRoomRequest create = room_request("主机");
    create.password = secret;
    const ApiResult created = api::run_request(request::CreateRoom{address, create, std::string(64, '1')});
    const auto* room = std::get_if<result::RoomLoaded>(&created);
    std::string log;
    if (room != nullptr) {
        for (const std::string& password : {std::string("错的口令"), secret}) {
            (void)api::run_request(request::JoinRoom{address, room->room.id, "客人", std::string(64, '2'), password});
        }
        for (int line = 0; line < 3; ++line) log += read_line();
    }
    child->kill();
    (void)child->wait();
    ASSERT_NE(room, nullptr) << describe(created);
    EXPECT_NE(log.find("/join -> 403"), std::string::npos) << log;
    EXPECT_NE(log.find("/join -> 200"), std::string::npos) << log;
    for (const std::string& form : {secret, std::string("Pass-7"), std::string("错的口令")}) {
        EXPECT_EQ(log.find(form), std::string::npos) << log;
    }
}

// Every hash costs tens of milliseconds: one address gets a few at a time.
TEST(LobbyPassword, OneAddressHashesAFewAtATime) {
    LobbyPolicy policy = Lobby::relaxed();
    policy.password_hashes_per_address = {1, 4, std::chrono::hours(1)};
    PasswordRoom room(policy);  // the first of the address's hashes
    const Client guest = v2_player('2', room.host.address);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(error_text(room.join(guest, "客人", "猜")), wrong_text);
    EXPECT_EQ(error_text(room.join(guest, "客人", secret)), "429 请求过于频繁，请稍后再试");
    // A join without a password hashes nothing.
    EXPECT_EQ(error_text(room.join(guest, "客人", std::nullopt)), wrong_text);
    EXPECT_EQ(room.join(v2_player('3', "198.51.100.3"), "别人", secret).status, 200);
}

TEST(LobbyPassword, HashingSlotsBoundTheHashesAtOnce) {
    HashingSlots slots(2);
    std::optional<HashingSlots::Slot> first = slots.take();
    std::optional<HashingSlots::Slot> second = slots.take();
    ASSERT_TRUE(first && second);
    EXPECT_FALSE(slots.take());
    first.reset();
    EXPECT_TRUE(slots.take());
}

// The hash is made outside the store's lock: while one join's hash runs
// (a slow one here, 5,000,000 rounds), the store answers others.
TEST(LobbyPassword, TheStoreAnswersWhileAHashRuns) {
    Lobby lobby;
    const Client host = v2_player('1');
    const Client guest = v2_player('2', "198.51.100.2");
    const Result<PasswordHash> slow = hash_password("一号", 5'000'000);
    ASSERT_TRUE(slow);
    const Result<std::string> host_id = player_id_from(host.key);
    ASSERT_TRUE(host_id);
    const Outcome<Room> created = lobby.service().with_store([&](RoomStore& store) {
        return store.create(room_request("主机"), Requester(host.address, *host_id, true), *slow);
    });
    ASSERT_TRUE(created) << created.refusal().message;
    std::atomic<bool> done = false;
    Answer joined;
    std::thread join([&] {
        joined = lobby.act(guest, created->id, "join", join_body("客人", "一号"));
        done = true;
    });
    // The try is taken under the lock before the hash, and given back once
    // the join is let in: seen only while the hash runs.
    bool seen = false;
    while (!done && !seen) {
        const std::string state = lobby.service().with_store([](RoomStore& store) { return store.snapshot(); });
        seen = state.find("\"who\"") != std::string::npos;
        if (!seen) std::this_thread::yield();
    }
    EXPECT_TRUE(seen) << "the store answered nothing while the hash ran";
    EXPECT_EQ(lobby.send(host, "GET", "/api/rooms").status, 200);
    EXPECT_FALSE(done) << "the store waited for the hash";
    join.join();
    EXPECT_EQ(joined.status, 200) << joined.body;
}

// The store side of the comparison made outside its lock: a join counts a
// match only against the password the room still has.
TEST(LobbyPassword, AMatchWithAPasswordChangedMeanwhileIsRefused) {
    RoomStore store(test_tunnel(), {}, 42);
    const Requester host("198.51.100.1", std::string(32, 'a'), true);
    const Requester guest("198.51.100.2", std::string(32, 'b'), true);
    const Result<PasswordHash> first = hash_password("一号", 1000);
    ASSERT_TRUE(first);
    const Outcome<Room> created = store.create(room_request("主机"), host, *first);
    ASSERT_TRUE(created) << created.refusal().message;
    const Outcome<std::optional<PasswordHash>> check = store.password_to_check(created->id, "客人", guest, true);
    ASSERT_TRUE(check && check.value());
    ASSERT_TRUE(password_matches("一号", *check.value()));
    const Result<PasswordHash> second = hash_password("二号", 1000);
    ASSERT_TRUE(store.set_password(created->id, "主机", host, *second));
    const Outcome<Room> stale = store.join(created->id, "客人", guest, {*check.value(), true});
    ASSERT_FALSE(stale);
    EXPECT_EQ(stale.refusal().message, "房间密码错误");
    const Outcome<std::optional<PasswordHash>> again = store.password_to_check(created->id, "客人", guest, true);
    ASSERT_TRUE(again && again.value());
    EXPECT_EQ(*again.value(), *second);
    EXPECT_TRUE(store.join(created->id, "客人", guest, {*again.value(), password_matches("二号", *again.value())}));
}

// A room keeps so many tries at most, whatever number of ids send them:
// what it keeps (and writes to Redis) stays small.
TEST(LobbyPassword, ARoomKeepsABoundedNumberOfTries) {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    RoomStore store(test_tunnel(), {}, 42, [&] { return now; });
    const Requester host("198.51.100.1", std::string(32, 'a'), true);
    const Result<PasswordHash> password = hash_password("一号", 1000);
    ASSERT_TRUE(password);
    const Outcome<Room> created = store.create(room_request("主机"), host, *password);
    ASSERT_TRUE(created);
    const auto try_as = [&](std::size_t id) {
        const std::string hex = to_hex(std::string(reinterpret_cast<const char*>(&id), sizeof id));
        const Requester guest("198.51.100." + std::to_string(id % 200), hex + std::string(32 - hex.size(), 'c'), true);
        return store.password_to_check(created->id, "客人" + std::to_string(id), guest, true);
    };
    std::size_t id = 0;
    for (; id < RoomStore::kept_password_tries; ++id) ASSERT_TRUE(try_as(id)) << id;
    const Outcome<std::optional<PasswordHash>> past = try_as(id);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.refusal().kind, RefusalKind::too_many);
    now += RoomStore::password_tries_window;
    EXPECT_TRUE(try_as(id + 1));
}

}  // namespace
}  // namespace vantorel::server
