// CPU time of one whole frame of the screens (headless, no GPU) with a long
// room list: only the visible rows may cost anything.

#include <benchmark/benchmark.h>

#include "app/ui/headless_ui.h"

namespace {

vantorel::app::LobbyApp lobby_with_rooms(int count) {
    vantorel::app::LobbyApp app;
    app.lobby.server_address = "localhost:9001";
    app.lobby.nickname = "042917";
    app.launch.runtime_ready = true;
    for (int index = 0; index < count; ++index) {
        vantorel::protocol::Room room;
        room.id = "room-" + std::to_string(index);
        room.name = "新房间 " + std::to_string(index);
        room.game = "红色警戒2";
        room.mod_name = "共和国之辉";
        room.mod_version = "1.0";
        room.map_name = "随机地图";
        room.host = "玩家" + std::to_string(index);
        room.players = 2;
        room.max_players = 4;
        room.state = "waiting";
        app.lobby.rooms.push_back(std::move(room));
    }
    app.lobby.selected_room_id = "room-0";
    return app;
}

void draw_frame(benchmark::State& state) {
    vantorel::test::HeadlessUi ui;
    vantorel::app::LobbyApp app = lobby_with_rooms(static_cast<int>(state.range(0)));
    ui.warm_up(app);
    for (auto _ : state) ui.frame(app);
}

BENCHMARK(draw_frame)->Arg(0)->Arg(200)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
