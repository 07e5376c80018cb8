#pragma once

// A player of the whole-match tests: the real application state, frame loop
// and screens on a headless ImGui context, its own settings folder (maps
// under it) and a game folder whose Syringe.exe is the stand-in. And what
// the tests do with several of them: run their frames until something
// holds, create a room and join it by clicks, pick from a list.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "app/chat_log.h"
#include "app/lobby_app_setup.h"
#include "app/ui/headless_ui.h"
#include "common/ascii.h"
#include "launcher/map_files.h"
#include "platform/clock.h"
#include "settings/settings_store.h"
#include "support/fake_syringe.h"
#include "support/helpers.h"

namespace vantorel::test {

// One key per player, made from its name: under Wine every test meets the
// same lobby server, which holds each name for its key.
inline std::string player_key(const std::string& nickname) {
    std::string key;
    while (key.size() < 64) key += to_hex(nickname);
    return key.substr(0, 64);
}

struct Client {
    Client(const std::string& nickname, const std::string& server) {
        EXPECT_TRUE(make_startable_game_folder(game.path()));
        EXPECT_TRUE(
            settings::save_settings_to(files / "vantorel.settings.json", {game.path(), nickname, player_key(nickname)})
                .ok());
        app::AppPaths paths{files / "vantorel.settings.json", files / "vantorel-launch.log",
                            files / "vantorel.fonts.cache", ""};
        paths.maps_folder = files / launcher::maps_folder_name;
        app = app::create_lobby_app(paths, platform::monotonic_milliseconds());
        app.lobby.server_address = server;
        ui.run_frame_steps(true);
    }
    std::size_t syringe_starts() const { return syringe_calls(game.path()).size(); }
    const protocol::Room* room(const std::string& id) const {
        const auto found = std::find_if(app.lobby.rooms.begin(), app.lobby.rooms.end(),
                                        [&](const protocol::Room& r) { return r.id == id; });
        return found == app.lobby.rooms.end() ? nullptr : &*found;
    }
    // The member at index of the player's own room, as this window has it.
    const protocol::Member* member(std::size_t index) const {
        const auto& current = app.lobby.current_room;
        return current && current->members.size() > index ? &current->members[index] : nullptr;
    }
    const protocol::Member* own() const {
        const auto& current = app.lobby.current_room;
        if (!current) return nullptr;
        const auto found = std::find_if(current->members.begin(), current->members.end(),
                                        [&](const protocol::Member& m) { return m.name == app.lobby.nickname; });
        return found == current->members.end() ? nullptr : &*found;
    }
    std::string error() const { return app.lines.error().value_or(""); }

    TempDir game;
    TempDir files;
    app::LobbyApp app;
    HeadlessUi ui;
};

// Runs frames of every client until the condition holds (or 30 seconds pass).
inline bool frames_until(std::initializer_list<Client*> clients, const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        for (Client* client : clients) client->ui.frame(client->app);
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every client's room list has come in.
inline bool lists_loaded(std::initializer_list<Client*> clients) {
    return std::all_of(clients.begin(), clients.end(),
                       [](const Client* client) { return client->app.lines.status().starts_with("房间列表已更新"); });
}

// Opens the list (a combo box) once it is there and enabled, and clicks the item.
inline void pick(std::initializer_list<Client*> clients, Client& client, const std::string& list,
                 const std::string& item) {
    ASSERT_TRUE(frames_until(clients, [&] { return client.ui.exists(list) && client.ui.enabled(list); })) << list;
    client.ui.click(client.app, list);
    client.ui.frame(client.app);
    ASSERT_TRUE(client.ui.exists(item)) << list << ": " << item;
    client.ui.click(client.app, item);
}

// The host's window creates a room by clicks ("新房间", its own map picker
// left alone unless map_row names a catalogue row to click first); the
// room's id once the host is in it.
inline std::string create_by_clicks(std::initializer_list<Client*> clients, Client& host,
                                    const std::string& map_row = "") {
    std::string id;
    [&] {
        host.ui.click(host.app, "创建房间");
        if (!map_row.empty()) {
            ASSERT_TRUE(frames_until(clients, [&] { return host.ui.exists(map_row); })) << host.error();
            host.ui.click(host.app, map_row);
        }
        host.ui.click(host.app, "创建");
        ASSERT_TRUE(frames_until(clients, [&] { return host.app.lobby.current_room.has_value(); })) << host.error();
        id = host.app.lobby.current_room->id;
    }();
    return id;
}

// The guest selects the room in its list and joins it by clicks; done once
// its list shows the room with `members` in it.
inline void join_by_clicks(std::initializer_list<Client*> clients, Client& guest, const std::string& id,
                           std::size_t members) {
    ASSERT_TRUE(frames_until(clients, [&] { return guest.room(id) != nullptr; }));
    guest.ui.click(guest.app, "新房间");
    guest.ui.frame(guest.app);
    guest.ui.click(guest.app, "加入房间");
    // The panel shows the room as the list has it: wait until the list has the guest in it.
    ASSERT_TRUE(frames_until(clients, [&] {
        const protocol::Room* room = guest.room(id);
        return guest.app.lobby.current_room.has_value() && room != nullptr && room->members.size() == members;
    })) << guest.error();
}

// The client's chat shows the line of the player.
inline bool said(const Client& client, const std::string& nickname, const std::string& text) {
    const auto& lines = client.app.chat.lines;
    return std::any_of(lines.begin(), lines.end(),
                       [&](const app::ChatLine& line) { return line.nickname == nickname && line.text == text; });
}

// A section of INI text: its header line and keys, up to the next section;
// empty when there is none.
inline std::string ini_section(const std::string& ini, const std::string& name) {
    const std::size_t begin = ini.find("[" + name + "]\r\n");
    if (begin == std::string::npos) return {};
    const std::size_t end = ini.find("\r\n[", begin);
    return ini.substr(begin, end == std::string::npos ? std::string::npos : end + 2 - begin);
}

}  // namespace vantorel::test
