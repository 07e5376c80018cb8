#include <cfloat>

#include "app/actions.h"
#include "app/map_fetch.h"
#include "app/ui/screens.h"

namespace vantorel::app::ui {
namespace {

// The download's bar, in logical pixels.
constexpr float bar_height = 6;

std::string shown_line(const LobbyApp& app, const RoomView& view) {
    if (!view.in_room || view.holds_map) return {};
    return room_map_line(app);
}

}  // namespace

void draw_room_map_line(LobbyApp& app, Ui& ui, const RoomView& view) {
    const std::string line = shown_line(app, view);
    if (line.empty()) return;
    if (!app.room_map.error) {
        // The line wraps, as a map's name may be long; the bar fills the panel.
        wrapped_label(ui, line, rgb(226, 164, 59));
        progress_bar(ui, app.tasks.map_file.progress().percent, "", ImVec2(-FLT_MIN, ui.px(bar_height)));
        return;
    }
    wrapped_label(ui, line, rgb(238, 105, 95));
    if (button(ui, "重试下载")) retry_map_download(app);
}

float room_map_line_height(const LobbyApp& app, const Ui& ui, const RoomView& view) {
    const std::string line = shown_line(app, view);
    if (line.empty()) return 0;
    // The line, then the bar or the retry button, each with the space after it.
    const float below = app.room_map.error ? ImGui::GetFrameHeight() : ui.px(bar_height);
    return wrapped_label_height(line) + below + ImGui::GetStyle().ItemSpacing.y * 2;
}

}  // namespace vantorel::app::ui
