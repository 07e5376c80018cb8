// CPU time of one frame of the chat pane (headless, no GPU) at its worst: a
// full log of 100 lines, each 200 wide characters that wrap many times.

#include <benchmark/benchmark.h>

#include <string>

#include "app/chat_log.h"
#include "app/ui/chat_pane.h"
#include "app/ui/headless_ui.h"

namespace {

void draw_full_chat(benchmark::State& state) {
    vantorel::test::HeadlessUi ui;
    vantorel::app::LobbyApp app;
    std::string wide;
    for (int index = 0; index < 200; ++index) wide += "鬱";
    const auto lines = static_cast<std::uint64_t>(state.range(0));
    for (std::uint64_t seq = 1; seq <= lines; ++seq) {
        (void)vantorel::app::add_room_event(
            app.chat, vantorel::protocol::Event{seq, "chat", "玩家" + std::to_string(seq), wide, 1768478400});
    }
    ui.draw_part([](vantorel::app::LobbyApp& drawn, vantorel::app::ui::Ui& frame_ui) {
        vantorel::app::ui::draw_chat_pane(drawn, frame_ui, ImVec2(420, 320));
    });
    ui.warm_up(app);
    ui.frame(app);
    for (auto _ : state) ui.frame(app);
}

BENCHMARK(draw_full_chat)->Arg(0)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
