// Version 2 in the frame steps: which version a server speaks, the key its
// requests carry, the waiting room's long poll, a change of server, and the
// game record kept across a restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "app/actions.h"
#include "app/frame_steps.h"
#include "app/game_record.h"
#include "app/game_start.h"
#include "app/lobby_requests.h"
#include "app/room_chat.h"
#include "app/room_events.h"
#include "app/room_view.h"
#include "app/server_switch.h"
#include "app/server_version.h"
#include "platform/clock.h"
#include "settings/game_record.h"
#include "settings/settings_store.h"
#include "support/app_fixtures.h"
#include "support/rooms.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

Room v2_room(const std::string& id, const std::string& state, std::vector<std::string> members,
             std::optional<std::uint64_t> game_id = std::nullopt) {
    Room r = test::listed_room(id, state, std::move(members), game_id);
    r.protocol = 2;
    r.seq = 5;
    for (Member& member : r.members) member.verified = true;
    return r;
}

ServerInfo v2_info(std::vector<std::string> features = {"identity", "events"}) {
    return ServerInfo{2, "北方大厅", "今晚八点比赛", std::move(features), std::nullopt};
}

// The long poll's requests, answered by the test: each call waits for the
// test's answer, and says what it was asked.
struct HeldEvents {
    struct Asked {
        std::string server, key, room_id;
        std::uint64_t after = 0;
    };
    Sender<Result<EventsResponse>> answer;
    Receiver<Asked> asked;
};

HeldEvents hold_events(LobbyApp& app) {
    auto [answer_sender, answer_receiver] = make_channel<Result<EventsResponse>>();
    auto [asked_sender, asked_receiver] = make_channel<HeldEvents::Asked>();
    auto answers = std::make_shared<Receiver<Result<EventsResponse>>>(std::move(answer_receiver));
    app.outside.fetch_events = [answers, asked = asked_sender](const std::string& server, const std::string& key,
                                                               const std::string& room_id, std::uint64_t after,
                                                               std::uint64_t) -> Result<EventsResponse> {
        asked.send(HeldEvents::Asked{server, key, room_id, after});
        std::optional<Result<EventsResponse>> answer = answers->receive();
        if (!answer) return fail("ended");
        return std::move(*answer);
    };
    return HeldEvents{std::move(answer_sender), std::move(asked_receiver)};
}

class V2Steps : public ::testing::Test {
protected:
    void SetUp() override {
        app_.paths.game_record = caught_.files / "vantorel.game.json";
        auto [result_sender, result_receiver] = make_channel<ApiResult>();
        app_.tasks.api.results = Follow<api::ApiResult>(std::move(result_receiver));
        results_ = std::move(result_sender);
        app_.lobby.nickname = "042917";
        app_.lobby.player_key = std::string(64, 'a');
        // Stands for HMAC-SHA-256: what matters here is which key and address it is given.
        app_.outside.server_key = [](const std::string& player_key, const std::string& address) {
            return player_key.empty() ? std::string() : "key(" + player_key.substr(0, 4) + "," + address + ")";
        };
        app_.lobby.servers.clear();
        describe_server(app_);
        (void)caught_.sent();
    }
    void answer(ApiResult result) {
        results_.send(std::move(result));
        drain_api_results(app_, 5000);
        begin_game_start(app_);
    }
    void become_v2(std::vector<std::string> features = {"identity", "events"}) {
        describe_server(app_);
        const bool identity = std::find(features.begin(), features.end(), "identity") != features.end();
        answer(result::ServerDescribed{"lobby:9001", v2_info(std::move(features))});
        // The restore's question, answered: no room.
        if (identity && !app_.lobby.current_room) answer(result::MyRoomsFound{"lobby:9001", {}});
        app_.tasks.api.unanswered.clear();
        (void)caught_.sent();
    }
    // Waits (bounded) for the long poll to ask.
    std::optional<HeldEvents::Asked> next_ask(HeldEvents& held) {
        for (int i = 0; i < 200; ++i) {
            if (auto asked = held.asked.try_receive()) return asked;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::nullopt;
    }
    // Runs the events step until its answer arrived (bounded).
    void until_applied(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            follow_room_events(app_);
            begin_game_start(app_);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    test::CaughtApp caught_;
    LobbyApp& app_ = caught_.app;
    Sender<ApiResult> results_;
};

TEST_F(V2Steps, EachAnswerDecidesTheServersVersionAndTheKeyItsRequestsCarry) {
    struct Case {
        const char* what;
        ApiResult described;
        ServerVersion::Known known;
        std::string key;
    };
    const std::string key = "key(aaaa,lobby:9001)";
    const Case cases[] = {
        {"v2", result::ServerDescribed{"lobby:9001", v2_info()}, ServerVersion::Known::v2, key},
        {"no protocol", result::ServerDescribed{"lobby:9001", std::nullopt}, ServerVersion::Known::v1, ""},
        {"protocol 1", result::ServerDescribed{"lobby:9001", ServerInfo{1, "x", "", {}, {}}}, ServerVersion::Known::v1,
         ""},
        {"later version", result::ServerDescribed{"lobby:9001", ServerInfo{3, "x", "", {}, {}}},
         ServerVersion::Known::v2, key},
        {"network", result::ServerUndecided{"lobby:9001", "无法连接服务器"}, ServerVersion::Known::undecided, ""},
    };
    for (const Case& c : cases) {
        app_.lobby.servers.clear();
        describe_server(app_);
        answer(c.described);
        EXPECT_EQ(app_.lobby.servers["lobby:9001"].known, c.known) << c.what;
        (void)caught_.sent();
        request_room_list(app_, 9000);
        std::vector<ApiRequest> sent = caught_.sent();
        // An undecided server is asked again, before the list.
        const bool asks_again = c.known == ServerVersion::Known::undecided;
        ASSERT_EQ(sent.size(), asks_again ? 2u : 1u) << c.what;
        if (asks_again) {
            EXPECT_TRUE(std::holds_alternative<request::DescribeServer>(sent[0])) << c.what;
        }
        const auto* list = std::get_if<request::ListRooms>(&sent.back());
        ASSERT_NE(list, nullptr) << c.what;
        EXPECT_EQ(list->server_key, c.key) << c.what;
        join_room(app_, "r");
        const auto join = std::get<request::JoinRoom>(*caught_.next_request());
        EXPECT_EQ(join.server_key, c.key) << c.what;
        app_.tasks.api.unanswered.clear();
    }
    // Without a player key the client speaks version 1 to every server.
    app_.lobby.player_key.clear();
    become_v2();
    EXPECT_EQ(server_key(app_), "");
    EXPECT_EQ(v2_server(app_), nullptr);
}

TEST_F(V2Steps, AServerThatDropsVersion2IsSaidAndGetsNoKey) {
    become_v2();
    EXPECT_FALSE(server_dropped_v2(app_));
    describe_server(app_);
    answer(result::ServerDescribed{"lobby:9001", std::nullopt});
    EXPECT_EQ(app_.lines.error(), "此服务器不再支持新版协议");
    EXPECT_TRUE(server_dropped_v2(app_));
    EXPECT_EQ(server_key(app_), "");
    // A server that never spoke version 2 says nothing of it.
    app_.lobby.servers.clear();
    app_.lines = StatusLines{};
    describe_server(app_);
    answer(result::ServerDescribed{"lobby:9001", std::nullopt});
    EXPECT_FALSE(app_.lines.error().has_value());
    EXPECT_FALSE(server_dropped_v2(app_));
}

// Rule 7: the list never starts a version 2 room's game, even one that
// (wrongly) lists a ticket; the events answer does.
TEST_F(V2Steps, AVersion2TicketComesFromTheEventsAnswerOnly) {
    become_v2();
    HeldEvents held = hold_events(app_);
    join_room(app_, "r");
    answer(result::RoomLoaded{v2_room("r", "waiting", {"host", "042917"})});
    follow_room_events(app_);
    answer(result::RoomsLoaded{{v2_room("r", "starting", {"host", "042917"}, 3)}});
    EXPECT_FALSE(blocked_game_id(app_.launch.start).has_value());
    EXPECT_EQ(app_.lobby.current_room->state, "waiting") << "the list does not replace the long poll's snapshot";

    std::optional<HeldEvents::Asked> asked = next_ask(held);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->room_id, "r");
    EXPECT_EQ(asked->after, 5u) << "the join answer's seq";
    EXPECT_EQ(asked->key, "key(aaaa,lobby:9001)");

    // A changed room, then a gap: each answer replaces the snapshot.
    Room changed = v2_room("r", "waiting", {"host", "042917", "c"});
    changed.seq = 6;
    held.answer.send(EventsResponse{6, {Event{6, "joined", "c", "", 1}}, changed, std::nullopt});
    until_applied([&] { return app_.lobby.current_room->members.size() == 3; });
    EXPECT_EQ(app_.lobby.current_room->members.size(), 3u);
    asked = next_ask(held);
    ASSERT_TRUE(asked.has_value());
    EXPECT_EQ(asked->after, 6u);

    // Another room's ticket in an answer never arrives here; this one's starts the game.
    held.answer.send(EventsResponse{7, {}, v2_room("r", "starting", {"host", "042917"}, 9), true});
    until_applied([&] { return blocked_game_id(app_.launch.start).has_value(); });
    EXPECT_EQ(blocked_game_id(app_.launch.start), 9u);
    stop_room_events(app_);
    held.answer.send(fail("ended"));
}

TEST_F(V2Steps, ARefusedEventsRequestEndsTheRoom) {
    for (std::uint16_t status : {403, 404}) {
        become_v2();
        HeldEvents held = hold_events(app_);
        app_.lobby.current_room = v2_room("r", "waiting", {"host", "042917"});
        follow_room_events(app_);
        ASSERT_TRUE(next_ask(held).has_value());
        held.answer.send(Failure{"你已被房主移出此房间", status});
        until_applied([&] { return !app_.lobby.current_room.has_value(); });
        EXPECT_FALSE(app_.lobby.current_room.has_value()) << status;
        EXPECT_EQ(app_.lines.error(), "你已被房主移出此房间");
        EXPECT_FALSE(app_.tasks.room_events.has_value());
    }
}

// A version 1 room, or a server without events, runs no long poll.
TEST_F(V2Steps, NoLongPollOutsideAVersion2RoomWithEvents) {
    become_v2({"identity"});
    HeldEvents held = hold_events(app_);
    app_.lobby.current_room = v2_room("r", "waiting", {"host", "042917"});
    follow_room_events(app_);
    EXPECT_FALSE(app_.tasks.room_events.has_value());
    // The list follows such a room, and still never starts its game.
    answer(result::RoomsLoaded{{v2_room("r", "starting", {"host", "042917"}, 3)}});
    EXPECT_EQ(app_.lobby.current_room->state, "starting");
    EXPECT_FALSE(app_.lobby.current_room->start_payload.has_value());
    EXPECT_FALSE(blocked_game_id(app_.launch.start).has_value());
    become_v2();
    app_.lobby.current_room->protocol.reset();
    follow_room_events(app_);
    EXPECT_FALSE(app_.tasks.room_events.has_value());
}

// The lines the player says go out once each, in order, with the key, only
// while the room is a version 2 room on a server that lists chat.
TEST_F(V2Steps, SaidLinesBecomeChatRequestsWhileTheRoomHasAChat) {
    const auto say = [&](const std::string& text) {
        app_.chat.draft = text;
        send_chat(app_);
    };
    struct Case {
        const char* what;
        std::vector<std::string> features;
        bool v2_room;
        bool sent;
    };
    const Case cases[] = {
        {"a v2 room with chat", {"identity", "chat"}, true, true},
        {"a server without chat", {"identity"}, true, false},
        {"a v1 room", {"identity", "chat"}, false, false},
    };
    for (const Case& c : cases) {
        become_v2(c.features);
        app_.lobby.current_room = v2_room("r 1", "waiting", {"host", "042917"});
        if (!c.v2_room) app_.lobby.current_room->protocol.reset();
        say("第一句");
        say("  第二句 ");
        say("   ");
        send_chat_lines(app_);
        const std::vector<ApiRequest> sent = caught_.sent();
        EXPECT_TRUE(app_.chat.outgoing.empty()) << c.what;
        if (!c.sent) {
            EXPECT_TRUE(sent.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(sent.size(), 2u) << c.what;
        const std::string texts[] = {"第一句", "第二句"};
        for (std::size_t i = 0; i < 2; ++i) {
            const auto* chat = std::get_if<request::SendChat>(&sent[i]);
            ASSERT_NE(chat, nullptr) << c.what;
            EXPECT_EQ(chat->server, "lobby:9001");
            EXPECT_EQ(chat->room_id, "r 1");
            EXPECT_EQ(chat->player, "042917");
            EXPECT_EQ(chat->text, texts[i]);
            EXPECT_EQ(chat->server_key, "key(aaaa,lobby:9001)");
        }
        // Each line once: the next frame sends nothing.
        send_chat_lines(app_);
        EXPECT_TRUE(caught_.sent().empty()) << c.what;
        // The server's refusal is the player's error line, as it is worded.
        app_.tasks.api.unanswered.push_back(sent[0]);
        answer(result::RequestFailed{"发言太快，请稍后再试", 429});
        EXPECT_EQ(app_.lines.error(), "发言太快，请稍后再试");
        EXPECT_TRUE(app_.lobby.current_room.has_value());
        app_.tasks.api.unanswered.clear();
    }
}

// A change of server leaves the room there with that server's key, and the
// long poll ends without waiting for its held request.
TEST_F(V2Steps, SwitchingServerLeavesTheRoomAndEndsTheLongPollAtOnce) {
    become_v2();
    HeldEvents held = hold_events(app_);
    app_.lobby.current_room = v2_room("r", "waiting", {"host", "042917"});
    follow_room_events(app_);
    ASSERT_TRUE(next_ask(held).has_value());

    app_.lobby.server_address = "other:9001";
    const std::uint64_t before = platform::monotonic_milliseconds();
    follow_server_address(app_);
    follow_room_events(app_);
    EXPECT_LT(platform::monotonic_milliseconds() - before, 500u);
    EXPECT_FALSE(app_.tasks.room_events.has_value());
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    std::vector<ApiRequest> sent = caught_.sent();
    ASSERT_EQ(sent.size(), 2u);
    const auto leave = std::get<request::LeaveRoom>(sent[0]);
    EXPECT_EQ(leave.server, "lobby:9001");
    EXPECT_EQ(leave.server_key, "key(aaaa,lobby:9001)");
    EXPECT_EQ(std::get<request::DescribeServer>(sent[1]).server, "other:9001");
    // The old request's late answer is thrown away.
    held.answer.send(EventsResponse{9, {}, v2_room("r", "starting", {"host", "042917"}, 4), std::nullopt});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    follow_room_events(app_);
    EXPECT_FALSE(app_.lobby.current_room.has_value());
    EXPECT_FALSE(blocked_game_id(app_.launch.start).has_value());
}

// After a restart: the room is found again, its launched game is not
// launched twice, and the missed game end is reported.
TEST_F(V2Steps, RestoreFindsTheRoomAndNeverLaunchesTheSameGameTwice) {
    ASSERT_TRUE(settings::save_game_record(app_.paths.game_record, settings::GameRecord{7, "lobby:9001", "r", false}));
    load_game_record(app_);
    EXPECT_EQ(app_.launch.start.started_game_id, 7u);
    answer(result::ServerDescribed{"lobby:9001", v2_info()});
    std::vector<ApiRequest> sent = caught_.sent();
    ASSERT_EQ(sent.size(), 2u);
    const auto report = std::get<request::ReportGameEnded>(sent[0]);
    EXPECT_EQ(report.room_id, "r");
    EXPECT_EQ(report.server_key, "key(aaaa,lobby:9001)");
    EXPECT_EQ(std::get<request::FindMyRooms>(sent[1]).server_key, "key(aaaa,lobby:9001)");

    answer(result::RoomLoaded{v2_room("r", "playing", {"host", "042917"})});
    EXPECT_TRUE(settings::load_game_record(app_.paths.game_record).end_reported);
    answer(result::MyRoomsFound{"lobby:9001", {v2_room("r", "starting", {"host", "042917"}, 7)}});
    EXPECT_EQ(app_.lobby.current_room->id, "r");
    EXPECT_FALSE(blocked_game_id(app_.launch.start).has_value()) << "game 7 was launched before the restart";

    app_.lobby.current_room.reset();
    answer(result::MyRoomsFound{"lobby:9001", {v2_room("r", "starting", {"host", "042917"}, 8)}});
    EXPECT_EQ(blocked_game_id(app_.launch.start), 8u) << "a new ticket of the restored room launches";
}

// The restored room's member is the one the key owns, whatever name this
// run started with: the client goes on under that name, in its requests and
// in the settings.
TEST_F(V2Steps, ARestoredRoomIsActedInUnderTheKeysMemberName) {
    describe_server(app_);
    answer(result::ServerDescribed{"lobby:9001", v2_info()});
    app_.tasks.api.unanswered.clear();
    (void)caught_.sent();
    Room room = v2_room("r", "waiting", {"丙", "乙"});
    room.members[0].host = true;
    room.host = "丙";
    answer(result::MyRoomsFound{"lobby:9001", {room}, {"丙"}});
    ASSERT_TRUE(app_.lobby.current_room.has_value());
    EXPECT_EQ(app_.lobby.nickname, "丙");
    EXPECT_EQ(settings::load_settings_from(app_.paths.settings_file).nickname, "丙");
    const RoomView view = room_view(app_);
    ASSERT_NE(view.own, nullptr);
    EXPECT_TRUE(view.host);
    EXPECT_TRUE(view.may_close);
    leave_room(app_, "r");
    const std::vector<ApiRequest> sent = caught_.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<request::LeaveRoom>(sent[0]).player, "丙");
}

}  // namespace
}  // namespace vantorel::app
