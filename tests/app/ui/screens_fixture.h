#pragma once

// The real screens in a headless frame, with a state whose requests the test
// catches: what the screen tests share.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/frame_steps.h"
#include "app/server_version.h"
#include "headless_ui.h"
#include "support/app_fixtures.h"

namespace vantorel::app {

inline protocol::Room make_room(const std::string& id, std::uint64_t players, std::uint64_t max_players,
                           std::vector<protocol::Member> members = {}, const std::string& host = "host") {
    protocol::Room room;
    room.id = id;
    room.name = "房间 " + id;
    room.game = "红色警戒2";
    room.host = host;
    room.players = players;
    room.max_players = max_players;
    room.state = "waiting";
    room.members = std::move(members);
    return room;
}

// The screens with a state whose requests the test catches.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        auto [result_sender, result_receiver] = make_channel<api::ApiResult>();
        app_.tasks.api.results = Follow<api::ApiResult>(std::move(result_receiver));
        results_ = std::move(result_sender);
        app_.lobby.nickname = " 042917 ";
        app_.lines.show("初始");
        app_.launch.runtime_ready = true;
    }
    std::vector<api::ApiRequest> sent() { return caught_.sent(); }
    // The worker's answer to the oldest request, applied before the next frame.
    void answer(api::ApiResult result) {
        results_.send(std::move(result));
        drain_api_results(app_, 0);
        ui_.frame(app_);
    }
    void in_room(const protocol::Room& room) {
        app_.lobby.rooms = {room};
        app_.lobby.selected_room_id = room.id;
        app_.lobby.current_room = room;
        ui_.warm_up(app_);
    }
    // The described server speaks version 2 with these features.
    void speak(std::vector<std::string> features) {
        ServerVersion& server = app_.lobby.servers[app_.lobby.described_address];
        server.known = ServerVersion::Known::v2;
        server.info = protocol::ServerInfo{2, "", "", std::move(features), std::nullopt};
    }
    // The open list offers each of taken as taken, not to be picked, and each of free.
    void expect_offered(const std::vector<std::string>& taken, const std::vector<std::string>& free) {
        for (const std::string& item : taken) {
            ASSERT_TRUE(ui_.exists(item)) << item;
            EXPECT_FALSE(ui_.enabled(item)) << item;
        }
        for (const std::string& item : free) {
            ASSERT_TRUE(ui_.exists(item)) << item;
            EXPECT_TRUE(ui_.enabled(item)) << item;
        }
    }
    // Clicks the status bar, away from every control: an open list closes.
    void click_away() {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2(5, io.DisplaySize.y - 5);
        ui_.frame(app_);
        io.MouseDown[0] = true;
        ui_.frame(app_);
        io.MouseDown[0] = false;
        ui_.frame(app_);
    }

    test::HeadlessUi ui_;
    test::CaughtApp caught_;
    LobbyApp& app_ = caught_.app;
    Sender<api::ApiResult> results_;
};

}  // namespace vantorel::app
