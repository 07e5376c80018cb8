// The host's amber line under "开始游戏" on a server with relays: the start
// waits while the player's first figures for the room's relays are
// measured and reported, never for a round that failed, and the start on
// its way names the room's relay.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "app/frame_steps.h"
#include "app/relay_pings.h"
#include "protocol/lobby_values.h"
#include "screens_fixture.h"
#include "support/fake_powershell.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;

constexpr const char* measuring_line = "正在测量到中继服务器的延迟";

class StartWait : public Screens {
protected:
    void SetUp() override {
        Screens::SetUp();
        app_.lobby.player_key = std::string(64, 'c');
        app_.outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
        // Each round of pings waits for the test.
        app_.outside.ping_relays = [pinged = pinged_](const std::vector<platform::Ipv4Endpoint>& relays) {
            (void)pinged.wait_for(std::chrono::seconds(60));
            return Result<std::vector<api::RelayFigure>>(std::vector<api::RelayFigure>(relays.size(), {35, 0}));
        };
    }
    void TearDown() override { let_pings_end(); }

    void speak(std::vector<std::string> features) {
        ServerVersion& server = app_.lobby.servers[app_.lobby.described_address];
        server.known = ServerVersion::Known::v2;
        server.info = ServerInfo{2, "", "", std::move(features), std::nullopt};
    }
    // The player hosts a version 2 room in which the other member is ready.
    Room hosted_room() {
        Room room =
            make_room("r", 2, 4, {Member{"042917", 0, 0, 0, false, true, true}, Member{"乙", 0, 1, 2, true}}, "042917");
        room.protocol = 2;
        room.seq = 3;
        return room;
    }
    // The relay step of a frame, then the frame drawn.
    void relay_frame(std::uint64_t now) {
        follow_relay_pings(app_, now);
        ui_.frame(app_);
    }
    // The oldest request answered, then a frame.
    void answer_oldest(ApiResult result) {
        results_.send(std::move(result));
        drain_api_results(app_, 0);
        relay_frame(1);
    }
    bool waits(const std::string& line) { return ui_.exists(line) && !ui_.enabled("开始游戏"); }
    void let_pings_end() {
        if (!ended_) release_.set_value();
        ended_ = true;
    }
    // Frames until the round under way has ended and reported.
    void until_pinged() {
        let_pings_end();
        ASSERT_TRUE(test::eventually([&] {
            relay_frame(1);
            return !app_.tasks.relay_pings.running();
        }));
    }

    const std::vector<RelayInfo> relays_ = {{"sh-1", "上海 1", "203.0.113.5", 50000, "华东", "电信", 10}};
    std::promise<void> release_;
    std::shared_future<void> pinged_ = release_.get_future().share();
    bool ended_ = false;
};

// From entering the room to the server's answer to the figures, the line
// says that they are being measured and the start waits; then it may start.
TEST_F(StartWait, TheStartWaitsForThePlayersFirstRelayFigures) {
    speak({"identity", "events", "relays"});
    in_room(hosted_room());
    relay_frame(1);
    std::vector<ApiRequest> requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<request::ListRelays>(requests[0]));
    EXPECT_TRUE(waits(measuring_line)) << "the list is asked for";

    answer_oldest(result::RelaysListed{"lobby:9001", "r", relays_});
    ASSERT_TRUE(app_.tasks.relay_pings.running());
    EXPECT_TRUE(waits(measuring_line)) << "the relays are pinged";

    until_pinged();
    requests = sent();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_TRUE(std::holds_alternative<request::ReportRelayPings>(requests[0]));
    EXPECT_TRUE(waits(measuring_line)) << "the figures are on their way to the room";

    answer_oldest(result::RelayPingsReported{"r"});
    EXPECT_FALSE(ui_.exists(measuring_line));
    EXPECT_TRUE(ui_.enabled("开始游戏"));

    // The next round, 30 s on, holds nothing back: the room has the player's figures.
    relay_frame(1 + relay_pings_period_ms);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_FALSE(ui_.exists(measuring_line));
    EXPECT_TRUE(ui_.enabled("开始游戏"));
}

// A round that cannot measure or report leaves nothing to wait for: the
// host is never held back for good.
TEST_F(StartWait, AFailedRoundHoldsNothingBack) {
    struct Case {
        const char* what;
        bool list_fails;
        std::uint16_t report_status;  // with the list answered
    };
    const Case cases[] = {{"the list fails", true, 0},
                          {"the report is refused", false, 409},
                          {"the report's server is unreachable", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        speak({"identity", "events", "relays"});
        app_.relays = RoomRelays{};
        app_.tasks.api.unanswered.clear();
        in_room(hosted_room());
        relay_frame(1);
        (void)sent();
        ASSERT_TRUE(waits(measuring_line));
        if (c.list_fails) {
            answer_oldest(result::RequestFailed{"无法连接服务器", 0});
        } else {
            answer_oldest(result::RelaysListed{"lobby:9001", "r", relays_});
            until_pinged();
            (void)sent();
            ASSERT_TRUE(waits(measuring_line));
            answer_oldest(result::RequestFailed{"拒绝", c.report_status});
        }
        EXPECT_FALSE(ui_.exists(measuring_line));
        EXPECT_TRUE(ui_.enabled("开始游戏"));
        EXPECT_FALSE(app_.lines.error().has_value()) << "the round is the client's own";
    }
}

// Without the relays feature, or in a version 1 room, there is nothing to
// measure: the line never says it.
TEST_F(StartWait, NoRelaysNoMeasuring) {
    speak({"identity", "events"});
    in_room(hosted_room());
    relay_frame(1);
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(ui_.exists(measuring_line));
    EXPECT_TRUE(ui_.enabled("开始游戏"));

    speak({"identity", "events", "relays"});
    Room v1 = hosted_room();
    v1.protocol.reset();
    in_room(v1);
    relay_frame(1);
    EXPECT_FALSE(ui_.exists(measuring_line));
    EXPECT_TRUE(ui_.enabled("开始游戏"));
}

// The start on its way names the relay the room names: on a server with
// relays, cut to one line of at most 40 characters.
TEST_F(StartWait, TheStartOnItsWayNamesTheRoomsRelay) {
    struct Case {
        bool relays;
        std::optional<std::string> relay_name;
        std::string line;
    };
    const Case cases[] = {
        {true, "上海 1", "正在发送开局指令（中继服务器：上海 1）..."},
        {true, std::nullopt, "正在发送开局指令..."},
        {true, "", "正在发送开局指令..."},
        {false, "上海 1", "正在发送开局指令..."},
        {true, "北京\n2", "正在发送开局指令（中继服务器：北京 2）..."},
        {true, std::string(50, 'x'), "正在发送开局指令（中继服务器：" + std::string(39, 'x') + "…）..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        speak(c.relays ? std::vector<std::string>{"identity", "events", "relays"}
                       : std::vector<std::string>{"identity", "events"});
        Room room = hosted_room();
        room.relay = "auto";
        room.relay_name = c.relay_name;
        // The figures are in: only the start is on its way.
        app_.relays = RoomRelays{"lobby:9001", "r", relays_, {{"sh-1", 35, 0}}, 1, true};
        app_.tasks.api.unanswered.clear();
        in_room(room);
        ASSERT_TRUE(ui_.enabled("开始游戏"));
        ui_.click(app_, "开始游戏");
        ui_.frame(app_);  // the line as the sent start has it
        EXPECT_TRUE(waits(c.line));
    }
}

// Under the button in the narrow panel, and beside the actions in the wide
// one: at 100 % and 150 %, inside the window and clear of the button.
TEST_F(StartWait, TheLineFitsAtEachScale) {
    for (const bool slots : {false, true}) {
        std::vector<std::string> features = {"identity", "events", "relays"};
        if (slots) features.insert(features.end(), {"slots", "options"});
        speak(features);
        for (const float scale : {1.0f, 1.5f}) {
            SCOPED_TRACE(std::to_string(scale) + (slots ? " wide" : " narrow"));
            app_.relays = RoomRelays{};
            app_.tasks.api.unanswered.clear();
            in_room(hosted_room());
            relay_frame(1);
            (void)sent();
            test::HeadlessUi ui(scale);
            ui.warm_up(app_);
            ASSERT_TRUE(ui.exists(measuring_line));
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            const test::Widget line = ui.widget(measuring_line);
            const test::Widget start = ui.widget("开始游戏");
            EXPECT_FALSE(start.enabled);
            EXPECT_LE(line.max.x, display.x);
            EXPECT_LE(line.max.y, display.y);
            EXPECT_GT(line.max.x - line.min.x, 0.0f);
            EXPECT_TRUE(line.min.y >= start.max.y || line.min.x >= start.max.x) << "clear of the button";
            ImGui::SetCurrentContext(nullptr);
        }
    }
}

}  // namespace
}  // namespace vantorel::app
