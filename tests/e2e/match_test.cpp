// A whole match on one machine: the real lobby server, and two clients with
// the real application state, frame loop and screens, driven by clicks, each
// with its own game folder and a stand-in Syringe.exe.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api/api_operations.h"
#include "api/player_key.h"
#include "app/actions.h"
#include "app/lobby_app_setup.h"
#include "app/room_chat.h"
#include "app/ui/drawn_glyphs.h"
#include "e2e/match_client.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "protocol/players.h"
#include "settings/settings_store.h"
#include "support/lobby_program.h"
#include "support/stats_file.h"

namespace vantorel {
namespace {

using test::Client;

class Match : public ::testing::Test {
protected:
    // Runs frames of both clients until the condition holds (or 30 seconds pass).
    bool until(const std::function<bool()>& condition) { return test::frames_until({&a_, &b_}, condition); }

    test::LobbyProgram server_{VANTOREL_LOBBY_SERVER};
    // A creates a room by clicks, B joins it by clicks; the room's id once
    // both sides see B in it.
    std::string host_a_room_b_joins() {
        std::string id;
        [&] {
            ASSERT_TRUE(until([&] { return test::lists_loaded({&a_, &b_}); }));
            id = test::create_by_clicks({&a_, &b_}, a_);
            if (HasFatalFailure()) return;
            test::join_by_clicks({&a_, &b_}, b_, id, 2);
        }();
        return id;
    }

    Client a_{"甲", server_.address()};
    Client b_{"乙", server_.address()};
};

TEST_F(Match, CreateJoinReadyStartPlayAndClose) {
    const std::string id = host_a_room_b_joins();
    if (HasFatalFailure()) return;

    // Both say something; each window shows both lines.
    a_.ui.type(a_.app, "聊天", "等我一下");
    a_.ui.click(a_.app, "发送");
    b_.ui.type(b_.app, "聊天", "开了");
    b_.ui.click(b_.app, "发送");
    using test::said;
    ASSERT_TRUE(until([&] {
        return said(a_, "甲", "等我一下") && said(a_, "乙", "开了") && said(b_, "甲", "等我一下") &&
               said(b_, "乙", "开了");
    })) << a_.app.lines.error().value_or("")
        << b_.app.lines.error().value_or("");

    b_.ui.click(b_.app, "准备");
    ASSERT_TRUE(until([&] {
        const protocol::Room* room = a_.room(id);
        return room != nullptr && room->members.size() == 2 && room->members[1].ready;
    }));
    ASSERT_TRUE(a_.ui.enabled("开始游戏"));
    // The guest looks at another window: the start calls it back.
    app::set_window_focused(b_.app, false);
    (void)app::take_attention_request(b_.app);
    a_.ui.click(a_.app, "开始游戏");
    ASSERT_TRUE(until([&] { return a_.syringe_starts() == 1 && b_.syringe_starts() == 1; }))
        << a_.app.launch.error.value_or("") << b_.app.launch.error.value_or("");
    EXPECT_TRUE(app::take_attention_request(b_.app));
    EXPECT_FALSE(app::take_attention_request(a_.app));

    const std::string ini_a = *platform::read_file(a_.game / "spawn.ini");
    const std::string ini_b = *platform::read_file(b_.game / "spawn.ini");
    // The rest of a line after a mark, empty without the mark.
    const auto after = [](const std::string& ini, const std::string& mark, std::size_t from = 0) {
        const std::size_t at = ini.find(mark, from);
        if (at == std::string::npos) return std::string();
        return ini.substr(at + mark.size(), ini.find("\r\n", at + mark.size()) - at - mark.size());
    };
    EXPECT_NE(ini_a.find("[Settings]\r\nName=甲\r\n"), std::string::npos);
    EXPECT_NE(ini_a.find("[Other1]\r\nName=乙\r\n"), std::string::npos);
    EXPECT_NE(ini_b.find("[Settings]\r\nName=乙\r\n"), std::string::npos);
    EXPECT_NE(ini_b.find("[Other1]\r\nName=甲\r\n"), std::string::npos);
    // The relay's ids: one each, distinct, and each the other's Other1.
    const std::string id_a = after(ini_a, "Host=1\r\nPort=");
    const std::string id_b = after(ini_b, "Host=0\r\nPort=");
    EXPECT_FALSE(id_a.empty() || id_a == "0") << ini_a;
    EXPECT_FALSE(id_b.empty() || id_b == "0") << ini_b;
    EXPECT_NE(id_a, id_b);
    EXPECT_EQ(after(ini_a, "Port=", ini_a.find("[Other1]")), id_b);
    EXPECT_EQ(after(ini_b, "Port=", ini_b.find("[Other1]")), id_a);
    // The relay beside the lobby, on this machine.
    for (const std::string* ini : {&ini_a, &ini_b}) EXPECT_EQ(after(*ini, "[Tunnel]\r\nIp="), "127.0.0.1");
    EXPECT_EQ(after(ini_a, "[Tunnel]\r\nIp=127.0.0.1\r\nPort="), after(ini_b, "[Tunnel]\r\nIp=127.0.0.1\r\nPort="));
    const auto value = [](const std::string& ini, const std::string& key) {
        const std::size_t at = ini.find("\r\n" + key + "=") + key.size() + 3;
        return ini.substr(at, ini.find("\r\n", at) - at);
    };
    EXPECT_EQ(value(ini_a, "Seed"), value(ini_b, "Seed"));
    EXPECT_EQ(value(ini_a, "GameID"), value(ini_b, "GameID"));
    EXPECT_EQ(value(ini_a, "GameID"), std::to_string(*a_.app.launch.start.started_game_id));
    // The two games meet through that relay, each hearing the other's name
    // framed with the other's id (under Wine, through the Windows sockets).
    const auto heard = [](const Client& client) {
        const Result<std::string> names = platform::read_file(client.game / "relay-heard.txt");
        return names ? *names : std::string();
    };
    ASSERT_TRUE(until([&] { return heard(a_) == "乙\n" && heard(b_) == "甲\n"; }))
        << "甲 heard: " << heard(a_) << ", 乙 heard: " << heard(b_);

    // The room stays "starting" through more refreshes; they start nothing again.
    const auto settle_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    until([&] { return std::chrono::steady_clock::now() > settle_until; });
    EXPECT_EQ(a_.syringe_starts(), 1u);
    EXPECT_EQ(b_.syringe_starts(), 1u);
    // Both games record that 甲 won and 乙 was defeated, in 754 s; each
    // client reads its own game's file and posts the result.
    ASSERT_TRUE(a_.app.lobby.current_room && a_.app.lobby.current_room->start_payload);
    const std::vector<const protocol::StartPlayer*> houses =
        protocol::players_in_house_order(*a_.app.lobby.current_room->start_payload);
    ASSERT_EQ(houses.size(), 2u);
    const std::uint8_t jia = houses[0]->name == "甲" ? 0 : 1;
    protocol::GameResult result{754, {{0, protocol::completion::defeated}, {1, protocol::completion::defeated}}};
    result.houses[jia].completion = protocol::completion::won;
    for (const Client* client : {&a_, &b_}) {
        ASSERT_TRUE(test::leave_game_statistics(client->game.path(), test::stats_file(test::result_fields(result))));
    }
    ASSERT_TRUE(platform::write_file(a_.game / "syringe-exit", "").ok());
    ASSERT_TRUE(platform::write_file(b_.game / "syringe-exit", "").ok());
    ASSERT_TRUE(until([&] {
        const protocol::Room* room = a_.room(id);
        return room != nullptr && room->state == "waiting" && !room->start_payload &&
               app::running_game(a_.app.launch.start) == nullptr && app::running_game(b_.app.launch.start) == nullptr;
    }));
    EXPECT_EQ(a_.syringe_starts(), 1u);
    EXPECT_EQ(b_.syringe_starts(), 1u);
    // The outcome reaches both windows: the room's line and the log's.
    const std::string last_result = "上一局：甲获胜，用时 13 分钟";
    ASSERT_TRUE(until([&] {
        return a_.ui.exists(last_result) && b_.ui.exists(last_result) && said(a_, "", "对局结束：甲 获胜") &&
               said(b_, "", "对局结束：甲 获胜");
    })) << a_.error()
        << b_.error();
    EXPECT_EQ(a_.app.lobby.current_room->last_result,
              (protocol::LastResult{*a_.app.launch.start.started_game_id, {"甲"}, 754, false}));

    a_.ui.click(a_.app, "关闭房间");
    ASSERT_TRUE(until([&] { return a_.app.lines.status() == "房间已关闭"; })) << a_.app.lines.error().value_or("");
    EXPECT_FALSE(a_.app.lobby.current_room.has_value());
    // The guest hears of it with its next room list and is back in the lobby.
    ASSERT_TRUE(until([&] { return b_.room(id) == nullptr; }));
    EXPECT_EQ(b_.app.lines.status(), "房间已关闭");
    EXPECT_FALSE(b_.app.lobby.current_room.has_value());
    b_.ui.frame(b_.app);
    EXPECT_FALSE(b_.ui.exists("离开房间"));
}

// The relay's figures reach both windows: on a server with a relay, each
// client pings it while it waits in the room and reports its figure; each
// window then has the other member's figure and draws it as a tier, on the
// line of the members' figures (at the panel's foot: the window made tall
// enough to show it whole), where nothing is "未知" any more.
TEST_F(Match, EachWindowShowsTheOtherMembersRelayFigure) {
    (void)host_a_room_b_joins();
    if (HasFatalFailure()) return;
    const auto figure = [](const Client& client, const std::string& name) -> std::optional<std::uint32_t> {
        const auto& room = client.app.lobby.current_room;
        if (!room) return std::nullopt;
        for (const protocol::Member& member : room->members) {
            if (member.name == name) return member.relay_ms;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(until([&] { return figure(a_, "乙") && figure(b_, "甲") && figure(a_, "甲") && figure(b_, "乙"); }))
        << a_.error() << b_.error();
    // On this machine the round trip is well under the first tier's 60 ms.
    EXPECT_LT(*figure(a_, "乙"), 60u);
    EXPECT_LT(*figure(b_, "甲"), 60u);
    for (Client* client : {&a_, &b_}) {
        SCOPED_TRACE(client->app.lobby.nickname);
        client->ui.resize(ImVec2(1180, 1400));
        client->ui.frame(client->app);
        client->ui.frame(client->app);
        const ImDrawList* list = test::window_list("slot room");
        ASSERT_NE(list, nullptr);
        const ImFont& font = *client->ui.ui().fonts.body;
        ASSERT_TRUE(test::drew_text(*list, font, "到中继延迟：甲"));
        // The line of the members' figures: the one with the colon.
        const std::vector<ImVec2> colon = test::glyph_origins(*list, font, U'：');
        ASSERT_EQ(colon.size(), 1u);
        const auto on_the_line = [&](char32_t character) {
            const std::vector<ImVec2> origins = test::glyph_origins(*list, font, static_cast<ImWchar>(character));
            return std::count_if(origins.begin(), origins.end(), [&](ImVec2 at) { return at.y == colon[0].y; });
        };
        EXPECT_EQ(on_the_line(U'良'), 2) << "甲 良好, 乙 良好";
        EXPECT_EQ(on_the_line(U'未'), 0) << "no member 未知";
    }
    a_.ui.click(a_.app, "关闭房间");
    ASSERT_TRUE(until([&] { return a_.app.lines.status() == "房间已关闭"; })) << a_.error();
}

// Two matches at once through one relay: two rooms start at the same time;
// the four relay ids are distinct, and every game hears exactly the other
// player of its own match, never a byte of the other match.
TEST_F(Match, TwoMatchesAtOnceThroughOneRelayNeverMeet) {
    Client c{"丙", server_.address()};
    Client d{"丁", server_.address()};
    const std::initializer_list<Client*> all = {&a_, &b_, &c, &d};
    ASSERT_TRUE(test::frames_until(all, [&] { return test::lists_loaded(all); }));
    // The guest's list selects the room (both are named alike, and a list
    // of a lobby other tests share may have it out of sight) and the guest
    // clicks its way in.
    const auto joins = [&](Client& guest, const std::string& id) {
        ASSERT_TRUE(test::frames_until(all, [&] { return guest.room(id) != nullptr; }));
        app::select_room(guest.app, id);
        guest.ui.frame(guest.app);
        guest.ui.click(guest.app, "加入房间");
        ASSERT_TRUE(test::frames_until(all, [&] {
            const protocol::Room* room = guest.room(id);
            return guest.app.lobby.current_room.has_value() && room != nullptr && room->members.size() == 2;
        })) << guest.error();
    };
    const std::string first = test::create_by_clicks(all, a_);
    if (HasFatalFailure()) return;
    joins(b_, first);
    if (HasFatalFailure()) return;
    const std::string second = test::create_by_clicks(all, c);
    if (HasFatalFailure()) return;
    joins(d, second);
    if (HasFatalFailure()) return;

    b_.ui.click(b_.app, "准备");
    d.ui.click(d.app, "准备");
    ASSERT_TRUE(test::frames_until(all, [&] { return a_.ui.enabled("开始游戏") && c.ui.enabled("开始游戏"); }));
    // Both starts go out within the same few frames.
    a_.ui.click(a_.app, "开始游戏");
    c.ui.click(c.app, "开始游戏");
    ASSERT_TRUE(test::frames_until(all,
                                   [&] {
                                       return std::all_of(all.begin(), all.end(), [](const Client* client) {
                                           return client->syringe_starts() == 1;
                                       });
                                   }))
        << a_.app.launch.error.value_or("") << c.app.launch.error.value_or("");

    // Each game's own id and its other player's, and the relay, from spawn.ini.
    const auto value = [](const std::string& ini, const std::string& section, const std::string& key) {
        const std::string part = test::ini_section(ini, section);
        const std::size_t at = part.find("\r\n" + key + "=");
        if (at == std::string::npos) return std::string();
        const std::size_t begin = at + key.size() + 3;
        return part.substr(begin, part.find("\r\n", begin) - begin);
    };
    std::vector<std::string> inis;
    for (const Client* client : all) inis.push_back(*platform::read_file(client->game / "spawn.ini"));
    std::set<std::string> ids;
    for (std::size_t i = 0; i < inis.size(); ++i) {
        const std::string own = value(inis[i], "Settings", "Port");
        EXPECT_FALSE(own.empty() || own == "0") << inis[i];
        ids.insert(own);
        // The other player of its own match, and the one relay.
        EXPECT_EQ(value(inis[i], "Other1", "Port"), value(inis[i ^ 1], "Settings", "Port"));
        EXPECT_EQ(value(inis[i], "Tunnel", "Port"), value(inis[0], "Tunnel", "Port"));
    }
    EXPECT_EQ(ids.size(), 4u) << "the two matches' ids collide";
    EXPECT_NE(value(inis[0], "Settings", "GameID"), value(inis[2], "Settings", "GameID"));

    // Each hears its own match's other player; and, a while on, still no one else.
    const auto heard = [](const Client* client) {
        const Result<std::string> names = platform::read_file(client->game / "relay-heard.txt");
        return names ? *names : std::string();
    };
    const char* const expected[] = {"乙\n", "甲\n", "丁\n", "丙\n"};
    const auto as_expected = [&] {
        std::size_t i = 0;
        for (const Client* client : all) {
            if (heard(client) != expected[i++]) return false;
        }
        return true;
    };
    const auto said_heard = [&] {
        std::string text;
        for (const Client* client : all) text += client->app.lobby.nickname + " heard: " + heard(client) + "; ";
        return text;
    };
    ASSERT_TRUE(test::frames_until(all, as_expected)) << said_heard();
    const auto settle_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    test::frames_until(all, [&] { return std::chrono::steady_clock::now() > settle_until; });
    EXPECT_TRUE(as_expected()) << said_heard();
    for (const Client* client : all) ASSERT_TRUE(platform::write_file(client->game / "syringe-exit", "").ok());
    // The games over, both rooms wait again, and their hosts close them.
    for (Client* host : {&a_, &c}) {
        const std::string& id = host == &a_ ? first : second;
        ASSERT_TRUE(test::frames_until(all, [&] {
            const protocol::Room* room = host->room(id);
            return room != nullptr && room->state == "waiting" && running_game(host->app.launch.start) == nullptr;
        }));
        host->ui.click(host->app, "关闭房间");
        ASSERT_TRUE(test::frames_until(all, [&] { return host->app.lines.status() == "房间已关闭"; })) << host->error();
    }
}

// What the shell does when the player closes the window, against the real
// server: the player leaves its room, within the bound.
TEST_F(Match, ClosingTheWindowLeavesTheRoom) {
    const std::string id = host_a_room_b_joins();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] {
        const protocol::Room* room = a_.room(id);
        return room != nullptr && room->members.size() == 2;
    })) << b_.app.lines.error().value_or("");

    // The guest closes its window: the host sees it go.
    auto begun = std::chrono::steady_clock::now();
    app::leave_room_on_close(b_.app);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, app::leave_on_close_limit);
    ASSERT_TRUE(until([&] {
        const protocol::Room* room = a_.room(id);
        return room != nullptr && room->members.size() == 1;
    }));

    // Then the host: the last one out takes the room with it.
    begun = std::chrono::steady_clock::now();
    app::leave_room_on_close(a_.app);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, app::leave_on_close_limit);
    const api::ApiResult listed = api::run_request(api::request::ListRooms{server_.address()});
    ASSERT_TRUE(std::holds_alternative<api::result::RoomsLoaded>(listed));
    EXPECT_TRUE(std::get<api::result::RoomsLoaded>(listed).rooms.empty());
}

// Version 2 between the real client and server: both players have keys, so
// the host can move the guest out for good. The guest's window hears of it
// from its room's events, cannot join again, and another installation cannot
// take its name.
TEST_F(Match, TheHostMovesTheGuestOutForGoodAndTheGuestsNameStaysItsOwn) {
    const std::string id = host_a_room_b_joins();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(until([&] {
        const auto& room = a_.app.lobby.current_room;
        return room && room->members.size() == 2 && room->members[1].verified.value_or(false);
    }));
    EXPECT_EQ(a_.app.lobby.current_room->protocol, 2u);

    // The server lists slots: the kick is behind the member's "更多".
    a_.ui.click(a_.app, "更多");
    a_.ui.frame(a_.app);
    a_.ui.click(a_.app, "移出并禁止再次加入");
    ASSERT_TRUE(until([&] { return !b_.app.lobby.current_room.has_value(); })) << b_.app.lines.error().value_or("");
    EXPECT_EQ(b_.app.lines.status(), "你已被房主移出此房间");
    ASSERT_TRUE(until([&] { return a_.app.lobby.current_room && a_.app.lobby.current_room->members.size() == 1; }));

    // The guest's list shows the room with its place free again.
    ASSERT_TRUE(until([&] { return b_.room(id) != nullptr && b_.room(id)->players == 1; }));
    b_.ui.click(b_.app, "新房间");
    b_.ui.frame(b_.app);
    b_.ui.click(b_.app, "加入房间");
    ASSERT_TRUE(until([&] { return b_.app.lines.error().value_or("").ends_with("你已被房主移出此房间"); }))
        << b_.app.lines.error().value_or("");
    EXPECT_FALSE(b_.app.lobby.current_room.has_value());

    // Another installation, with a key of its own, under the guest's name.
    const std::string other_key = api::derive_server_key(*api::make_player_key(), server_.address());
    protocol::CreateRoomRequest room{"另一个房间", "", "", "", "", "乙", 2, "", false};
    const api::ApiResult refused = api::run_request(api::request::CreateRoom{server_.address(), room, other_key});
    ASSERT_TRUE(std::holds_alternative<api::result::RequestFailed>(refused));
    EXPECT_TRUE(std::get<api::result::RequestFailed>(refused).message.ends_with("昵称已被其他玩家使用，请换一个昵称"))
        << std::get<api::result::RequestFailed>(refused).message;

    a_.ui.click(a_.app, "关闭房间");
    ASSERT_TRUE(until([&] { return a_.app.lines.status() == "房间已关闭"; })) << a_.app.lines.error().value_or("");
}

// The guest's colour and the host's settings, each set by clicks, reach the
// other window through the room's events and both machines' spawn.ini.
TEST_F(Match, SlotsAndSettingsReachTheOtherWindowAndTheGame) {
    (void)host_a_room_b_joins();
    if (HasFatalFailure()) return;
    const auto member = [](const Client& client, std::size_t index) { return client.member(index); };
    const auto pick = [&](Client& client, const std::string& list, const std::string& item) {
        test::pick({&a_, &b_}, client, list, item);
    };

    pick(b_, "颜色", "蓝色");
    ASSERT_TRUE(until([&] { return member(a_, 1) != nullptr && member(a_, 1)->color == 2; }))
        << b_.app.lines.error().value_or("");
    a_.ui.click(a_.app, "颜色");
    a_.ui.frame(a_.app);
    ASSERT_TRUE(a_.ui.exists("蓝色（已占用）"));
    EXPECT_FALSE(a_.ui.enabled("蓝色（已占用）"));
    a_.ui.click(a_.app, "红色");
    pick(a_, "初始资金", "9500");
    ASSERT_TRUE(until([&] {
        const auto& room = b_.app.lobby.current_room;
        return room && room->options && room->options->credits == 9500u && member(b_, 0)->color == 1;
    })) << a_.app.lines.error().value_or("");
    EXPECT_FALSE(b_.ui.exists("初始资金")) << "the guest only reads the settings";

    b_.ui.click(b_.app, "准备");
    ASSERT_TRUE(until([&] { return member(a_, 1) != nullptr && member(a_, 1)->ready && a_.ui.enabled("开始游戏"); }));
    a_.ui.click(a_.app, "开始游戏");
    ASSERT_TRUE(until([&] { return a_.syringe_starts() == 1 && b_.syringe_starts() == 1; }))
        << a_.app.launch.error.value_or("") << b_.app.launch.error.value_or("");
    for (const Client* client : {&a_, &b_}) {
        const std::string ini = *platform::read_file(client->game / "spawn.ini");
        EXPECT_NE(ini.find("\r\nCredits=9500\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("\r\nColor=1\r\n"), std::string::npos) << ini;
        EXPECT_NE(ini.find("\r\nColor=2\r\n"), std::string::npos) << ini;
    }
    ASSERT_TRUE(platform::write_file(a_.game / "syringe-exit", "").ok());
    ASSERT_TRUE(platform::write_file(b_.game / "syringe-exit", "").ok());
    // The room back to waiting in the host's window before its close is clicked.
    ASSERT_TRUE(until([&] {
        const auto& room = a_.app.lobby.current_room;
        return app::running_game(a_.app.launch.start) == nullptr && app::running_game(b_.app.launch.start) == nullptr &&
               room && room->state == "waiting" && a_.ui.exists("关闭房间");
    }));
    a_.ui.click(a_.app, "关闭房间");
    ASSERT_TRUE(until([&] { return a_.app.lines.status() == "房间已关闭"; })) << a_.app.lines.error().value_or("");
}

// The guest's game cannot start (its folder lost ra2.mix): the server hears
// of it at once, so the room is back to waiting in both windows as soon as
// the host's game ends; meanwhile the room offers neither a second start nor
// a join, and going back to the room does not try the start again.
TEST_F(Match, AFailedLaunchGivesTheRoomBackOnceTheOtherGamesEnd) {
    const std::string id = host_a_room_b_joins();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(platform::remove_file(b_.game / "ra2.mix").ok());
    b_.ui.click(b_.app, "准备");
    ASSERT_TRUE(until([&] { return a_.ui.enabled("开始游戏"); }));
    a_.ui.click(a_.app, "开始游戏");
    ASSERT_TRUE(until([&] { return a_.syringe_starts() == 1 && b_.app.launch.error.has_value(); }))
        << a_.app.launch.error.value_or("");
    EXPECT_NE(b_.app.launch.error->find("缺少 ra2.mix"), std::string::npos) << *b_.app.launch.error;
    const auto log_lines = [&] {
        const Result<std::string> log = platform::read_file(b_.files / "vantorel-launch.log");
        return log ? std::count(log->begin(), log->end(), '\n') : 0;
    };
    EXPECT_EQ(log_lines(), 1);

    // Back to the room: nothing is tried again while the room still plays.
    b_.ui.click(b_.app, "返回房间");
    const auto settle_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
    until([&] { return std::chrono::steady_clock::now() > settle_until; });
    EXPECT_EQ(log_lines(), 1) << "no second attempt";
    EXPECT_FALSE(b_.app.launch.error.has_value());
    EXPECT_EQ(b_.syringe_starts(), 0u);
    ASSERT_NE(a_.room(id), nullptr);
    EXPECT_EQ(a_.room(id)->state, "starting") << "the host's game still runs";
    EXPECT_FALSE(a_.ui.enabled("开始游戏"));
    EXPECT_TRUE(a_.ui.exists("游戏进行中，所有玩家的游戏结束后才能再次开始"));

    // The host's game ends: the room waits again, in both windows, without a second start.
    ASSERT_TRUE(platform::write_file(a_.game / "syringe-exit", "").ok());
    ASSERT_TRUE(until([&] {
        const protocol::Room* seen_by_a = a_.room(id);
        const protocol::Room* seen_by_b = b_.room(id);
        return seen_by_a != nullptr && seen_by_a->state == "waiting" && seen_by_b != nullptr &&
               seen_by_b->state == "waiting" && b_.app.lobby.current_room &&
               b_.app.lobby.current_room->state == "waiting";
    })) << a_.error()
        << b_.error();
    EXPECT_EQ(log_lines(), 1);
    EXPECT_EQ(a_.syringe_starts(), 1u);

    // The guest's slot is its own to change again, and once it is ready the host may start.
    ASSERT_TRUE(until([&] { return b_.ui.exists("准备") && b_.ui.enabled("准备"); }));
    ASSERT_TRUE(until([&] { return a_.ui.exists("等待玩家准备：乙"); }));
    b_.ui.click(b_.app, "准备");
    ASSERT_TRUE(until([&] { return a_.ui.enabled("开始游戏"); })) << a_.error() << b_.error();
    EXPECT_TRUE(b_.error().empty()) << b_.error();
    a_.ui.click(a_.app, "关闭房间");
    ASSERT_TRUE(until([&] { return a_.app.lines.status() == "房间已关闭"; })) << a_.app.lines.error().value_or("");
}

// A player whose typed nickname was never saved restarts while in its room:
// the client takes the room back by its key and goes on as the member the
// key owns, so it may act as the host again; a create with a name keeps it.
TEST_F(Match, ARestartedClientGoesOnAsTheMemberItsKeyOwns) {
    // Players of this match alone: under Wine the matches share one lobby,
    // where 甲's key may still be a member of an earlier match's room.
    Client host{"己", server_.address()};
    Client guest{"庚", server_.address()};
    const auto both_until = [&](const std::function<bool()>& condition) {
        return test::frames_until({&host, &guest}, condition);
    };
    ASSERT_TRUE(both_until([&] { return test::lists_loaded({&host, &guest}); }));
    host.app.lobby.nickname.clear();  // the player empties the field and types a name
    host.ui.type(host.app, "昵称输入", "戊");
    const std::string id = test::create_by_clicks({&host, &guest}, host);
    if (HasFatalFailure()) return;
    const std::string settings_file = host.files / "vantorel.settings.json";
    EXPECT_EQ(settings::load_settings_from(settings_file).nickname, "戊") << "kept once the create succeeded";
    test::join_by_clicks({&host, &guest}, guest, id, 2);
    if (HasFatalFailure()) return;

    // The window goes away without leaving; the settings still hold the old name.
    settings::ClientSettings stale = settings::load_settings_from(settings_file);
    stale.nickname = "己";
    ASSERT_TRUE(settings::save_settings_to(settings_file, stale).ok());
    app::LobbyApp restarted = app::create_lobby_app(host.app.paths, platform::monotonic_milliseconds());
    restarted.lobby.server_address = host.app.lobby.server_address;
    host.app = std::move(restarted);
    ASSERT_TRUE(both_until([&] { return host.app.lobby.current_room.has_value(); })) << host.error();
    EXPECT_EQ(host.app.lobby.current_room->id, id);
    EXPECT_EQ(host.app.lobby.nickname, "戊");
    EXPECT_EQ(settings::load_settings_from(settings_file).nickname, "戊");
    ASSERT_TRUE(both_until([&] { return host.ui.exists("关闭房间") && host.ui.exists("开始游戏"); }));

    host.ui.click(host.app, "离开房间");
    ASSERT_TRUE(both_until([&] {
        const protocol::Room* room = guest.room(id);
        return !host.app.lobby.current_room && room != nullptr && room->members.size() == 1 && room->host == "庚";
    })) << host.error();
    EXPECT_TRUE(host.error().empty()) << host.error();
    ASSERT_TRUE(both_until([&] { return guest.ui.exists("关闭房间"); }));
    guest.ui.click(guest.app, "关闭房间");
    ASSERT_TRUE(both_until([&] { return guest.app.lines.status() == "房间已关闭"; })) << guest.error();
}

// A server that takes the connection and never answers keeps the closing
// window at most the bound.
TEST(LeaveOnClose, AnUnansweringServerHoldsTheCloseNoLongerThanTheBound) {
    Result<platform::TcpListener> silent = platform::TcpListener::bind_loopback(0);
    ASSERT_TRUE(silent) << silent.error();
    app::LobbyApp lobby;
    app::start_api_worker(lobby);
    lobby.lobby.server_address = "127.0.0.1:" + std::to_string(silent->port());
    lobby.lobby.described_address = lobby.lobby.server_address;
    lobby.lobby.nickname = "甲";
    protocol::Room room;
    room.id = "r-1";
    room.members.push_back(protocol::Member{"甲", 0, 0, 0, true, true});
    lobby.lobby.current_room = room;

    const auto begun = std::chrono::steady_clock::now();
    app::leave_room_on_close(lobby, std::chrono::milliseconds(300));
    const auto took = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(took, std::chrono::milliseconds(300));
    EXPECT_LT(took, std::chrono::milliseconds(800));
    EXPECT_FALSE(lobby.lobby.current_room);
}

}  // namespace
}  // namespace vantorel
