// The relays of the player's room: asked for on entering and every 30 s
// while it waits, pinged on a task of their own, and the player's figures
// reported to the room; nothing on a server without the feature.

#include "app/relay_pings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "app/frame_steps.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
#include "support/rooms.h"

namespace vantorel::app {
namespace {

using namespace api;

// The relay that cannot be pinged stands in the middle on purpose: two figures come back for three
// relays, and matching them by place in this list would give the second figure to the wrong one.
const std::vector<protocol::RelayInfo> listed_relays = {
    {"sh-1", "上海 1", "203.0.113.5", 50000, "华东", "电信", 10},
    // Not of the IPv4 form: never pinged.
    {"bad", "坏的", "relay.example", 50000, "", "", 0},
    {"bj-2", "北京 2", "198.51.100.7", 50001, "华北", "联通", 40},
};

// Plays both the server and the network for the relay steps. Requests are caught, answers are fed
// in through a channel the fixture holds, and pings return fixed figures at once. Time is passed
// in as a number, so thirty seconds cost no waiting.
class RelayPings : public ::testing::Test {
protected:
    void SetUp() override {
        auto [result_sender, result_receiver] = make_channel<ApiResult>();
        // The app now reads its API results from this channel, and the fixture keeps the sending
        // end so that answer() can put results in.
        app().tasks.api.results = Follow<ApiResult>(std::move(result_receiver));
        results_ = std::move(result_sender);
        // Runs on the ping task's thread; the shared record is captured by value so that it
        // outlives the fixture if the task does.
        app().outside.ping_relays = [pinged = pinged_](const std::vector<platform::Ipv4Endpoint>& relays) {
            const std::lock_guard lock(pinged->mutex);
            pinged->rounds.push_back(relays);
            // One figure for each endpoint that can be pinged, in the order given: 35 ms with no
            // loss, then 61 ms with 20.
            return Result<std::vector<RelayFigure>>(std::vector<RelayFigure>{{35, 0}, {61, 20}});
        };
    }

    LobbyApp& app() { return caught_.app; }

    // Sets up the server the app is currently showing. The entry is overwritten, so a later call
    // in the same test replaces the features.
    void serve(std::vector<std::string> features) {
        app().lobby.player_key = std::string(64, 'b');
        app().outside.server_key = [](const std::string&, const std::string&) { return std::string(64, 'k'); };
        ServerVersion& version = app().lobby.servers[app().lobby.described_address];
        version.known = ServerVersion::Known::v2;
        version.info = protocol::ServerInfo{2, "北方大厅", "", std::move(features), std::nullopt};
    }
    // Puts a fresh version 2 room in place each time, so state or protocol changed by an earlier
    // step does not carry over.
    void enter(const std::string& id, const std::string& state = "waiting") {
        protocol::Room room = test::listed_room(id, state, {"A", "B"});
        room.protocol = 2;
        app().lobby.nickname = "B";
        app().lobby.rooms = {room};
        app().lobby.current_room = room;
    }
    // The requests a frame's step sends at this time.
    std::vector<std::string> step(std::uint64_t now) {
        follow_relay_pings(app(), now);
        std::vector<std::string> kinds;
        // sent() hands over the requests made since it was last called, so the list holds this
        // step's alone.
        for (const ApiRequest& request : caught_.sent()) {
            if (const auto* list = std::get_if<request::ListRelays>(&request)) {
                kinds.push_back("ListRelays " + list->room_id);
            } else if (const auto* report = std::get_if<request::ReportRelayPings>(&request)) {
                kinds.push_back("ReportRelayPings " + report->room_id);
                // Keeps the whole report, since the returned text names only its kind and room.
                reports_.push_back(*report);
            } else {
                // A request of another kind is named too, so it breaks the comparison instead of
                // passing unseen.
                kinds.push_back("other");
            }
        }
        return kinds;
    }
    // Sends and drains on the test's own thread, so the app has dealt with the result when this
    // returns.
    void answer(ApiResult result) {
        results_.send(std::move(result));
        drain_api_results(app(), 1);
    }
    // Frames until the round of pings under way has ended.
    std::vector<std::string> settle(std::uint64_t now) {
        // Every pass uses the same time, so however long the round takes, no new listing falls due
        // meanwhile. The step comes before the check, so the report sent in the frame that sees
        // the round end is collected too.
        std::vector<std::string> kinds;
        EXPECT_TRUE(test::eventually([&] {
            for (std::string& kind : step(now)) kinds.push_back(std::move(kind));
            return !app().tasks.relay_pings.running();
        }));
        return kinds;
    }

    struct Pinged {
        std::mutex mutex;
        // One entry for each round, with the endpoints it was given.
        std::vector<std::vector<platform::Ipv4Endpoint>> rounds;
    };
    std::shared_ptr<Pinged> pinged_ = std::make_shared<Pinged>();
    std::vector<request::ReportRelayPings> reports_;
    test::CaughtApp caught_;
    Sender<ApiResult> results_;
};

using Kinds = std::vector<std::string>;

TEST_F(RelayPings, OnEnteringAndEveryThirtySecondsWhileTheRoomWaits) {
    serve({"identity", "events", "relays"});
    EXPECT_EQ(step(1000), Kinds{});  // in no room
    enter("r");
    EXPECT_EQ(step(10000), Kinds{"ListRelays r"});
    // No answer has come, yet nothing is asked again: the thirty seconds count from the request,
    // 10000 + 30000 = 40000. One millisecond earlier, at 39999, is still too soon.
    EXPECT_EQ(step(10001), Kinds{});
    EXPECT_EQ(step(39999), Kinds{});
    EXPECT_EQ(step(40000), Kinds{"ListRelays r"});
    // Starting or playing: no round.
    app().lobby.current_room->state = "starting";
    // 70000 is exactly when the next round falls due, so it is the state that holds it back, not
    // the clock.
    EXPECT_EQ(step(70000), Kinds{});
    app().lobby.current_room->state = "playing";
    EXPECT_EQ(step(100000), Kinds{});
    // Waiting again after the game: the round that was due.
    app().lobby.current_room->state = "waiting";
    EXPECT_EQ(step(100001), Kinds{"ListRelays r"});
    // Another room is entered anew, at once.
    enter("s");
    // Only 1 ms after the last request: the interval belongs to the room and does not delay a new
    // one.
    EXPECT_EQ(step(100002), Kinds{"ListRelays s"});
    EXPECT_EQ(step(100003), Kinds{});
}

TEST_F(RelayPings, NothingWithoutTheFeature) {
    struct Case {
        const char* what;
        bool v2;
        int room_protocol;
    };
    // The version 1 case has to come first: it never calls serve(), and the later cases leave the
    // server known as version 2.
    const Case cases[] = {{"version 1 server", false, 1},
                          {"v2 server without relays", true, 2},
                          {"version 1 room on a relays server", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.v2)
            serve(c.room_protocol == 1 ? std::vector<std::string>{"identity", "relays"}
                                       : std::vector<std::string>{"identity", "events", "maps"});
        enter("r");
        // enter() makes a version 2 room, so the case's own protocol is set after it.
        app().lobby.current_room->protocol = c.room_protocol;
        EXPECT_EQ(step(10000), Kinds{});
        EXPECT_EQ(step(40000), Kinds{});
        // A list nobody asked for: taking one in must refuse it too, not just the asking.
        answer(result::RelaysListed{app().lobby.described_address, "r", listed_relays});
        EXPECT_FALSE(app().tasks.relay_pings.running());
        EXPECT_TRUE(app().relays.relays.empty());
    }
}

TEST_F(RelayPings, TheListIsPingedAndTheFiguresReported) {
    serve({"identity", "events", "relays"});
    enter("r");
    EXPECT_EQ(step(10000), Kinds{"ListRelays r"});
    // A list for a room the player is not in is not this room's.
    answer(result::RelaysListed{app().lobby.described_address, "other", listed_relays});
    EXPECT_FALSE(app().tasks.relay_pings.running());
    EXPECT_TRUE(app().relays.relays.empty());

    answer(result::RelaysListed{app().lobby.described_address, "r", listed_relays});
    // The list is kept whole, the relay that cannot be pinged included; it is left out only of the
    // pings.
    EXPECT_EQ(app().relays.relays, listed_relays);
    EXPECT_EQ(settle(10001), Kinds{"ReportRelayPings r"});
    {
        const std::lock_guard lock(pinged_->mutex);
        ASSERT_EQ(pinged_->rounds.size(), 1u);
        // The address as one number, first part in the highest byte: 203, 0, 113 and 5 are CB, 00,
        // 71 and 05. Two endpoints for three relays, in the list's order.
        const std::vector<platform::Ipv4Endpoint> endpoints = {{0xCB007105u, 50000}, {0xC6336407u, 50001}};
        EXPECT_EQ(pinged_->rounds[0], endpoints);
    }
    ASSERT_EQ(reports_.size(), 1u);
    const request::ReportRelayPings& report = reports_[0];
    EXPECT_EQ(report.server, app().lobby.described_address);
    EXPECT_EQ(report.player, "B");
    EXPECT_EQ(report.server_key, std::string(64, 'k'));
    // The second figure belongs to "bj-2", third in the list: figures are matched to the relays
    // that were pinged.
    const std::vector<protocol::RelayPing> figures = {{"sh-1", 35, 0}, {"bj-2", 61, 20}};
    EXPECT_EQ(report.pings, figures);
    EXPECT_EQ(app().relays.own, figures);
    ASSERT_NE(own_relay_figure(app().relays, "bj-2"), nullptr);
    EXPECT_EQ(own_relay_figure(app().relays, "bj-2")->ms, 61u);
    // A relay without a figure gives null, so a caller has to test the pointer before reading it.
    EXPECT_EQ(own_relay_figure(app().relays, "bad"), nullptr);

    // A failed round is the client's own: the player is not told.
    answer(result::RequestFailed{"服务器返回 500: 内部错误", 500});
    // Neither an error line nor a lost room may come of it, even with a status of 500.
    EXPECT_EQ(app().lines.error(), std::nullopt);
    EXPECT_TRUE(app().lobby.current_room.has_value());

    // A round that ends after the player left reports nothing.
    EXPECT_EQ(step(40000), Kinds{"ListRelays r"});
    answer(result::RelaysListed{app().lobby.described_address, "r", listed_relays});
    app().lobby.current_room.reset();
    // The room is gone before a frame takes in the figures, so they have no room to go to. The
    // first round's own figures are dropped as well, which the next line checks.
    EXPECT_EQ(settle(40001), Kinds{});
    EXPECT_TRUE(app().relays.own.empty());
}

}  // namespace
}  // namespace vantorel::app
