#include "app/game_start.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/actions.h"
#include "app/frame_steps.h"
#include "app/server_switch.h"
#include "app/ui/headless_ui.h"
#include "launcher/game_launch.h"
#include "launcher/map_files.h"
#include "launcher/spawn_files.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "support/app_fixtures.h"
#include "support/fake_powershell.h"
#include "support/fake_syringe.h"
#include "support/stats_file.h"
#include "support/tickets.h"

namespace vantorel::app {
namespace {

using protocol::Room;

Room starting_room(const std::string& id, std::uint64_t game_id) {
    Room room;
    room.id = id;
    room.state = "starting";
    room.members = {protocol::Member{"A", 1, 0, 2, true, true}, protocol::Member{"B", 2, 6, 5, true, false}};
    room.start_payload = test::example_ticket(game_id);
    return room;
}

// Player B's application state, pointed at a game folder whose Syringe.exe
// is the stand-in; its requests are caught, its launch log is its own.
class GameStart : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::make_startable_game_folder(game_.path()));
        app().lobby.nickname = " B ";
        set_game_path(app(), "\"" + game_.path() + "\"");
        ASSERT_TRUE(app().launch.runtime_ready);
    }
    void TearDown() override { (void)test::end_syringes(game_.path()); }

    LobbyApp& app() { return caught_.app; }

    // The room is the player's when its ticket comes: the start's frame
    // steps run until a start they began has ended.
    void launch(const Room& room) {
        app().lobby.current_room = room;
        begin_game_start(app());
        ASSERT_TRUE(test::eventually([this] {
            poll_game_start(app());
            return !app().tasks.game_start.running();
        }));
    }

    // The launch log's lines without their time stamps; a line without one is kept whole.
    std::vector<std::string> log_messages() const {
        std::vector<std::string> messages;
        const Result<std::string> text = platform::read_file(caught_.app.paths.launch_log);
        if (!text) return messages;
        static const std::regex stamped(R"(\[\d+\] (.*))");
        std::istringstream lines(*text);
        for (std::string line; std::getline(lines, line);) {
            std::smatch match;
            messages.push_back(std::regex_match(line, match, stamped) ? match[1].str() : "unstamped: " + line);
        }
        if (!text->empty() && !text->ends_with('\n')) messages.push_back("<no line end>");
        return messages;
    }

    // Runs the frame step until a request is sent (or 20 seconds pass).
    std::optional<api::ApiRequest> next_report() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            poll_game_watch(app());
            if (auto request = caught_.next_request()) return request;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    // The next request, when it reports a game's end.
    std::optional<api::request::ReportGameEnded> next_game_end() {
        const std::optional<api::ApiRequest> report = next_report();
        const auto* ended = report ? std::get_if<api::request::ReportGameEnded>(&*report) : nullptr;
        if (ended == nullptr) return std::nullopt;
        return *ended;
    }

    test::CaughtApp caught_;
    test::TempDir game_;
};

TEST_F(GameStart, StartsOncePerTicketAndReportsTheEndOnce) {
    const Room room = starting_room("r1", 9001);
    launch(room);
    ASSERT_FALSE(app().launch.error.has_value()) << *app().launch.error;
    EXPECT_EQ(app().launch.start.started_game_id, 9001u);
    EXPECT_EQ(test::running_room(app()), "r1");
    EXPECT_EQ(app().lines.status(), "游戏已启动，地图：冰天雪地");
    EXPECT_TRUE(app().tasks.game_watch.running());

    launch(room);  // the next room refresh repeats the ticket
    EXPECT_EQ(test::wait_for_syringe_calls(game_.path(), 1),
              std::vector<std::string>{test::syringe_call(game_.path(), launcher::syringe_args)});
    // The nickname as typed is trimmed for the game.
    EXPECT_EQ(*platform::read_file(game_ / "spawn.ini"), launcher::build_spawn_ini(*room.start_payload, "B"));
    EXPECT_EQ(log_messages(), std::vector<std::string>{launcher::launch_ok_log_line(*room.start_payload)});

    app().lobby.current_room.reset();  // the player may have left the room meanwhile
    ASSERT_TRUE(test::end_syringes(game_.path()));
    const std::optional<api::request::ReportGameEnded> ended = next_game_end();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->room_id, "r1");
    EXPECT_EQ(ended->player, " B ");
    EXPECT_EQ(ended->server, app().lobby.server_address);
    EXPECT_FALSE(app().tasks.game_watch.running());
    EXPECT_FALSE(test::running_room(app()).has_value());

    poll_game_watch(app());
    launch(room);
    EXPECT_TRUE(caught_.sent().empty());
    EXPECT_EQ(test::syringe_calls(game_.path()).size(), 1u);
}

TEST_F(GameStart, MissingRuntimeHoldsTheTicketBackWithoutALogLine) {
    app().launch.runtime_ready = false;
    app().lines.show("之前的状态");
    launch(starting_room("r1", 7));
    EXPECT_EQ(app().launch.error, std::string(launcher::runtime_missing_text));
    EXPECT_EQ(blocked_game_id(app().launch.start), 7u);
    EXPECT_EQ(app().lines.status(), "之前的状态");
    EXPECT_FALSE(platform::path_info(app().paths.launch_log).exists);
    EXPECT_FALSE(platform::path_info(game_ / "spawn.ini").exists);
}

TEST_F(GameStart, FailedStartIsLoggedShownAndNotRetriedUntilAsked) {
    ASSERT_TRUE(platform::remove_file(game_ / "ra2.mix").ok());
    app().lines.failed("old");
    app().lobby.current_room = starting_room("r1", 42);
    launch(*app().lobby.current_room);
    const std::string reason = "当前目录不是有效的尤里的复仇目录，缺少 ra2.mix";
    EXPECT_EQ(app().launch.error, reason + "\n日志文件: " + app().paths.launch_log);
    EXPECT_EQ(blocked_game_id(app().launch.start), 42u);
    EXPECT_EQ(app().lines.status(), "启动游戏失败");
    EXPECT_EQ(app().lines.error(), "old") << "the failure is the window's, not the error line's";
    const protocol::StartPayload& ticket = *app().lobby.current_room->start_payload;
    const std::string failed_line = launcher::launch_failed_log_line(ticket, reason);
    EXPECT_EQ(log_messages(), std::vector<std::string>{failed_line});

    // The next room refresh repeats the ticket: nothing happens.
    launch(*app().lobby.current_room);
    EXPECT_EQ(log_messages(), std::vector<std::string>{failed_line});
    EXPECT_TRUE(test::syringe_calls(game_.path()).empty());

    // The player puts the file back and retries.
    ASSERT_TRUE(platform::write_file(game_ / "ra2.mix", "").ok());
    retry_launch(app());
    EXPECT_FALSE(app().launch.error.has_value());
    EXPECT_FALSE(blocked_game_id(app().launch.start).has_value());
    EXPECT_TRUE(app().tasks.game_start.running()) << "retried at once";
    launch(*app().lobby.current_room);  // the start's frame step; the ticket itself is under way
    EXPECT_EQ(app().launch.start.started_game_id, 42u);
    EXPECT_EQ(test::wait_for_syringe_calls(game_.path(), 1).size(), 1u);
    EXPECT_EQ(log_messages(), (std::vector<std::string>{failed_line, launcher::launch_ok_log_line(ticket)}));
}

// The member whose game could not start tells the room's server at once,
// with the reason (without the log's path), so that the room does not wait
// for a game that never runs; once, and only while it is in that room.
// The game's statistics file, written since the launch, goes with the
// report of its end to a server that keeps results; a file it cannot trust,
// an older one, or a server without results, sends the end alone.
TEST_F(GameStart, TheGamesResultGoesWithItsEndToAServerThatKeepsResults) {
    const protocol::GameResult result{754, {{0, protocol::completion::won}, {1, protocol::completion::defeated}}};
    const std::string stats = test::stats_file(test::result_fields(result));
    struct Case {
        const char* what;
        std::vector<std::string> features;
        // Left for the stand-in to write as stats.dmp when it ends; empty: none.
        std::string left;
        // An earlier game's file, there before the launch.
        bool old_file;
        std::optional<protocol::GameResult> sent;
    };
    const Case cases[] = {
        {"a server with results", {"identity", "results"}, stats, false, result},
        {"a server without results", {"identity"}, stats, false, std::nullopt},
        {"no file written", {"identity", "results"}, "", false, std::nullopt},
        {"an earlier game's file", {"identity", "results"}, "", true, std::nullopt},
        {"a cut file", {"identity", "results"}, stats.substr(0, stats.size() - 3), false, std::nullopt},
        {"a file past 64 KiB", {"identity", "results"}, stats + std::string(64 * 1024, '\0'), false, std::nullopt},
    };
    app().lobby.player_key = std::string(64, 'b');
    app().outside.server_key = [](const std::string&, const std::string& address) { return "key(" + address + ")"; };
    std::uint64_t game_id = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServerVersion& server = app().lobby.servers[app().lobby.described_address];
        server.known = ServerVersion::Known::v2;
        server.info = protocol::ServerInfo{2, "", "", c.features, std::nullopt};
        (void)platform::remove_file(game_ / "stats.dmp");
        (void)platform::remove_file(game_ / "syringe-exit");
        (void)platform::remove_file(game_ / "syringe-stats.dmp");
        if (c.old_file) {
            ASSERT_TRUE(platform::write_file(game_ / "stats.dmp", stats).ok());
            ASSERT_TRUE(test::set_modified_time(game_ / "stats.dmp", platform::unix_time_seconds() - 600));
        }
        if (!c.left.empty()) {
            ASSERT_TRUE(test::leave_game_statistics(game_.path(), c.left));
        }
        launch(starting_room("r1", ++game_id));
        ASSERT_TRUE(app().tasks.game_watch.running()) << app().launch.error.value_or("");
        ASSERT_TRUE(test::end_syringes(game_.path()));
        const std::optional<api::request::ReportGameEnded> ended = next_game_end();
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->room_id, "r1");
        EXPECT_EQ(ended->result, c.sent);
    }
}

TEST_F(GameStart, AFailedStartTellsTheServerAtOnceWithItsReason) {
    ASSERT_TRUE(platform::remove_file(game_ / "ra2.mix").ok());
    app().lobby.current_room = starting_room("r1", 42);
    launch(*app().lobby.current_room);
    std::vector<api::ApiRequest> sent = caught_.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* ended = std::get_if<api::request::ReportGameEnded>(&sent[0]);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->room_id, "r1");
    EXPECT_EQ(ended->player, " B ");
    EXPECT_EQ(ended->server, app().lobby.server_address);
    EXPECT_EQ(ended->failure, "当前目录不是有效的尤里的复仇目录，缺少 ra2.mix");
    // The server's answer, the room still starting for the others, leaves the line as it is.
    auto [results, receiver] = make_channel<api::ApiResult>();
    app().tasks.api.results = Follow<api::ApiResult>(std::move(receiver));
    results.send(api::result::RoomLoaded{*app().lobby.current_room});
    drain_api_results(app(), 0);
    EXPECT_EQ(app().lines.status(), "启动游戏失败");
    (void)caught_.sent();  // the room list that follows every room answer

    // The next refreshes repeat the ticket, and "返回房间" lets it be: nothing more.
    launch(*app().lobby.current_room);
    return_to_room(app());
    launch(*app().lobby.current_room);
    EXPECT_TRUE(caught_.sent().empty());
    EXPECT_EQ(blocked_game_id(app().launch.start), 42u);
    EXPECT_EQ(app().lobby.selected_room_id, "r1") << "the waiting room is shown";
    EXPECT_TRUE(test::syringe_calls(game_.path()).empty());

    // A folder's path stays on the player's machine: the others read what went wrong.
    app().launch.game_path = game_.path() + "/missing";
    app().lobby.current_room = starting_room("r3", 44);
    launch(*app().lobby.current_room);
    sent = caught_.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(std::get<api::request::ReportGameEnded>(sent[0]).failure, "游戏目录不存在");
    EXPECT_NE(app().launch.error->find(game_.path()), std::string::npos) << "the player still sees which folder";

    // A ticket of a room the player has left is not reported: leaving ended its part there.
    app().lobby.current_room = starting_room("r2", 43);
    begin_game_start(app());
    app().lobby.current_room.reset();
    ASSERT_TRUE(test::eventually([this] {
        poll_game_start(app());
        return !app().tasks.game_start.running();
    }));
    EXPECT_EQ(blocked_game_id(app().launch.start), 43u);
    EXPECT_TRUE(caught_.sent().empty());
}

// Without the runtime a start is refused with what is missing and what to
// do: a folder is chosen in the settings, the runtime installed from there;
// an install is to be waited for only while one runs.
TEST_F(GameStart, WithoutTheRuntimeTheRefusalNamesWhatIsMissing) {
    test::TempDir no_game;
    test::TempDir no_runtime;
    ASSERT_TRUE(test::make_game_folder(no_runtime.path()));
    struct Case {
        std::string folder;
        bool installing;
        std::string text;
    };
    const Case cases[] = {
        {"  ", false, "请先在设置中填写 CnCNet YR 游戏目录"},
        {no_game.path(), false, "当前目录不是有效的尤里的复仇目录，缺少 gamemd.exe，请打开设置选择正确的游戏目录"},
        {no_runtime.path(), false, "游戏目录缺少 Syringe.exe，请先安装/导入 CnCNet YR 运行库（打开设置可一键安装）"},
        {no_runtime.path(), true, std::string(launcher::runtime_missing_text)},
    };
    std::uint64_t game_id = 500;
    for (const Case& c : cases) {
        app().launch.game_path = c.folder;
        app().launch.runtime_ready = false;
        std::promise<void> end_install;
        if (c.installing) {
            ASSERT_TRUE(app().tasks.runtime_install.start([ended = end_install.get_future().share()](TaskProgress&) {
                ended.wait();
                return Status{};
            }));
        }
        launch(starting_room("r", ++game_id));
        EXPECT_EQ(app().launch.error, c.text) << c.folder;
        EXPECT_EQ(blocked_game_id(app().launch.start), game_id);
        end_install.set_value();
        if (c.installing) {
            ASSERT_TRUE(test::eventually([&] { return app().tasks.runtime_install.take_outcome().has_value(); }));
        }
    }
    EXPECT_FALSE(platform::path_info(app().paths.launch_log).exists) << "nothing was tried";
}

// Another ticket must not rewrite the spawn files under a running game: it
// waits, said once, until the game has ended.
TEST_F(GameStart, NoOtherTicketStartsWhileTheGameRuns) {
    launch(starting_room("r1", 1));
    ASSERT_EQ(test::wait_for_syringe_calls(game_.path(), 1).size(), 1u);
    const std::string spawn_ini = *platform::read_file(game_ / "spawn.ini");

    launch(starting_room("r2", 2));
    EXPECT_EQ(app().lines.status(), "游戏正在运行，暂不启动新的对局");
    app().lines.show("房间列表已更新，共 2 个房间");
    launch(starting_room("r2", 2));  // the next refresh repeats it
    EXPECT_EQ(app().lines.status(), "房间列表已更新，共 2 个房间") << "said once";
    EXPECT_EQ(app().launch.start.started_game_id, 1u);
    EXPECT_EQ(test::running_room(app()), "r1");
    EXPECT_EQ(*platform::read_file(game_ / "spawn.ini"), spawn_ini);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(test::syringe_calls(game_.path()).size(), 1u);

    ASSERT_TRUE(test::end_syringes(game_.path()));
    const auto report = next_report();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(std::get<api::request::ReportGameEnded>(*report).room_id, "r1");

    // Once the game is over the waiting ticket may start.
    launch(starting_room("r2", 2));
    EXPECT_EQ(test::wait_for_syringe_calls(game_.path(), 2).size(), 2u);
    EXPECT_EQ(app().launch.start.started_game_id, 2u);
    EXPECT_EQ(app().lines.status(), "游戏已启动，地图：冰天雪地");
}

// A server text in the ticket never makes one attempt two log lines.
TEST_F(GameStart, ServerTextsStayOnTheAttemptsLine) {
    Room room = starting_room("r1", 8);
    room.start_payload->map_file = "x.map\r\n[1] launch ok: forged\xC2\x85";
    launch(room);
    const std::vector<std::string> messages = log_messages();
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_TRUE(messages[0].starts_with("launch failed: ")) << messages[0];
    EXPECT_NE(messages[0].find("x.map  [1] launch ok: forged "), std::string::npos) << messages[0];
}

// The line about the started game is what the player sees, not the room
// list's count that arrived with the ticket, nor the ones after it.
TEST_F(GameStart, TheLaunchLineStaysWhileTheGameRuns) {
    auto [results, receiver] = make_channel<api::ApiResult>();
    app().tasks.api.results = Follow<api::ApiResult>(std::move(receiver));
    Room room = starting_room("r1", 9);
    room.members = {protocol::Member{"A", 1, 0, 2, true, true}, protocol::Member{"B", 2, 6, 5, true, false}};
    Room waiting = room;
    waiting.state = "waiting";
    waiting.start_payload.reset();
    join_room(app(), "r1");
    results.send(api::result::RoomLoaded{waiting});
    drain_api_results(app(), 0);
    results.send(api::result::RoomsLoaded{{room}});
    drain_api_results(app(), 0);
    launch(room);  // until the start has ended
    EXPECT_EQ(app().lines.status(), "游戏已启动，地图：冰天雪地");
    results.send(api::result::RoomsLoaded{{room}});
    drain_api_results(app(), 0);
    EXPECT_EQ(app().lines.status(), "游戏已启动，地图：冰天雪地");

    (void)caught_.sent();  // the join and the room lists
    ASSERT_TRUE(test::end_syringes(game_.path()));
    ASSERT_TRUE(next_report().has_value());
    results.send(api::result::RoomsLoaded{{waiting}});
    drain_api_results(app(), 0);
    EXPECT_EQ(app().lines.status(), "房间列表已更新，共 1 个房间");
}

// A stand-in for the launcher's start whose spawn-file writing takes until
// the test lets it go on; then the real start runs.
class HeldStart {
public:
    HeldStart() : released_(release_.get_future().share()) {}
    ~HeldStart() { let_go(); }
    HeldStart(const HeldStart&) = delete;
    HeldStart& operator=(const HeldStart&) = delete;

    void install(LobbyApp& app) {
        app.outside.run_game = [released = released_, writing = writing_](const std::string& path,
                                                                          const protocol::StartPayload& ticket,
                                                                          const std::string& name, const std::string&) {
            *writing = true;
            (void)released.wait_for(
                std::chrono::seconds(60));  // bounded: a start that blocked the frame must not hang the test
            return launcher::run_game(path, ticket, name);
        };
    }
    bool writing() const { return *writing_; }
    void let_go() {
        if (!let_go_) release_.set_value();
        let_go_ = true;
    }

private:
    std::promise<void> release_;
    std::shared_future<void> released_;
    std::shared_ptr<std::atomic<bool>> writing_ = std::make_shared<std::atomic<bool>>(false);
    bool let_go_ = false;
};

// The interface thread never waits for the start: whole frames are drawn
// while the spawn files are being written, and the ticket that arrives
// again with every answer meanwhile starts one game.
TEST_F(GameStart, FramesGoOnWhileTheSpawnFilesAreWritten) {
    HeldStart held;
    held.install(app());
    auto [results, receiver] = make_channel<api::ApiResult>();
    app().tasks.api.results = Follow<api::ApiResult>(std::move(receiver));
    Room room = starting_room("r1", 11);
    room.members = {protocol::Member{"A", 1, 0, 2, true, true}, protocol::Member{"B", 2, 6, 5, true, false}};
    test::HeadlessUi ui;
    ui.run_frame_steps(true);

    // B is in the room (its join was answered) when the room list shows it starting.
    Room waiting = room;
    waiting.state = "waiting";
    waiting.start_payload.reset();
    join_room(app(), "r1");
    results.send(api::result::RoomLoaded{waiting});
    results.send(api::result::RoomsLoaded{{room}});
    ui.frame(app());
    ASSERT_TRUE(app().tasks.game_start.running());
    ASSERT_TRUE(test::eventually([&] { return held.writing(); }));

    const int drawn_before = ImGui::GetFrameCount();
    for (int frame = 0; frame < 10; ++frame) {
        results.send(api::result::RoomsLoaded{{room}});
        results.send(api::result::RoomLoaded{room});
        ui.frame(app());
    }
    EXPECT_EQ(ImGui::GetFrameCount(), drawn_before + 10);
    EXPECT_TRUE(app().tasks.game_start.running()) << "the write is still held";
    EXPECT_FALSE(app().launch.start.started_game_id.has_value());
    EXPECT_FALSE(blocked_game_id(app().launch.start).has_value());
    EXPECT_TRUE(test::syringe_calls(game_.path()).empty());
    EXPECT_TRUE(log_messages().empty());

    held.let_go();
    ASSERT_TRUE(test::eventually([&] {
        ui.frame(app());
        return !app().tasks.game_start.running();
    }));
    EXPECT_EQ(app().launch.start.started_game_id, 11u);
    EXPECT_EQ(test::running_room(app()), "r1");
    EXPECT_EQ(app().lines.status(), "游戏已启动，地图：冰天雪地");
    EXPECT_FALSE(app().launch.error.has_value());

    // The ticket keeps coming: it is the started game's, so nothing starts.
    results.send(api::result::RoomsLoaded{{room}});
    ui.frame(app());
    EXPECT_FALSE(app().tasks.game_start.running());
    EXPECT_EQ(test::wait_for_syringe_calls(game_.path(), 1).size(), 1u);
    EXPECT_EQ(log_messages(), std::vector<std::string>{launcher::launch_ok_log_line(*room.start_payload)});
}

// The game's end is reported to the server its room is on, though the
// player changed servers while its start was on its way.
TEST_F(GameStart, TheEndGoesToTheServerTheGameStartedOn) {
    HeldStart held;
    held.install(app());
    app().lobby.current_room = starting_room("r1", 12);
    begin_game_start(app());
    ASSERT_TRUE(app().tasks.game_start.running());
    app().lobby.server_address = "other:9001";
    follow_server_address(app());
    EXPECT_FALSE(app().lobby.current_room.has_value());
    (void)caught_.sent();  // the leave and the new server's description

    held.let_go();
    ASSERT_TRUE(test::eventually([this] {
        poll_game_start(app());
        return !app().tasks.game_start.running();
    }));
    ASSERT_EQ(test::running_room(app()), "r1");
    ASSERT_TRUE(test::end_syringes(game_.path()));
    const auto report = next_report();
    ASSERT_TRUE(report.has_value());
    const auto& ended = std::get<api::request::ReportGameEnded>(*report);
    EXPECT_EQ(ended.server, "lobby:9001");
    EXPECT_EQ(ended.room_id, "r1");
}

// A ticket of a server's map starts with the kept file as spawnmap.ini;
// without it, or with it changed, the start is refused with the player's
// text, logged, and nothing is started.
TEST_F(GameStart, AKeptMapIsTheSpawnmapAndNoneRefusesTheStart) {
    const std::string map = "[Basic]\r\nName=山谷\r\n";
    const std::string id = launcher::map_id_of(map);
    const auto map_room = [&](std::uint64_t game_id) {
        Room room = starting_room("r1", game_id);
        room.start_payload->map_id = id;
        room.start_payload->map_file = "valley.map";
        return room;
    };

    const Room missing = map_room(21);
    launch(missing);
    ASSERT_TRUE(app().launch.error.has_value());
    EXPECT_EQ(*app().launch.error, std::string(launcher::map_missing_text) + "\n日志文件: " + app().paths.launch_log);
    EXPECT_EQ(blocked_game_id(app().launch.start), 21u);

    ASSERT_TRUE(launcher::keep_map(app().paths.maps_folder, id, map).ok());
    ASSERT_TRUE(platform::write_file(launcher::map_file_path(app().paths.maps_folder, id), map + " ").ok());
    const Room changed = map_room(22);
    launch(changed);
    ASSERT_TRUE(app().launch.error.has_value());
    EXPECT_TRUE(app().launch.error->starts_with(launcher::map_mismatch_text)) << *app().launch.error;
    EXPECT_TRUE(test::syringe_calls(game_.path()).empty());
    EXPECT_FALSE(platform::path_info(game_ / "spawnmap.ini").exists);

    ASSERT_TRUE(launcher::keep_map(app().paths.maps_folder, id, map).ok());
    dismiss_launch_failure(app());
    const Room kept = map_room(23);
    launch(kept);
    ASSERT_FALSE(app().launch.error.has_value()) << *app().launch.error;
    EXPECT_EQ(app().launch.start.started_game_id, 23u);
    EXPECT_EQ(*platform::read_file(game_ / "spawnmap.ini"), map);
    EXPECT_EQ(log_messages(), (std::vector<std::string>{launcher::launch_failed_log_line(*missing.start_payload,
                                                                                         launcher::map_missing_text),
                                                        launcher::launch_failed_log_line(*changed.start_payload,
                                                                                         launcher::map_mismatch_text),
                                                        launcher::launch_ok_log_line(*kept.start_payload)}));
}

}  // namespace
}  // namespace vantorel::app
