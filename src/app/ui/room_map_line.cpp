#include <cfloat>

#include "app/actions.h"
#include "app/map_fetch.h"
#include "app/ui/screens.h"

namespace vantorel::app::ui {

void draw_room_map_line(LobbyApp& app, Ui& ui, const RoomView& view) {
    if (!view.in_room || view.holds_map) return;
    const std::string line = room_map_line(app);
    if (line.empty()) return;
    if (!app.room_map.error) {
        // The line wraps, as a map's name may be long; the bar fills the panel.
        wrapped_label(ui, line, rgb(226, 164, 59));
        progress_bar(ui, app.tasks.map_file.progress().percent, "", ImVec2(-FLT_MIN, ui.px(6)));
        return;
    }
    wrapped_label(ui, line, rgb(238, 105, 95));
    if (button(ui, "重试下载")) retry_map_download(app);
}

}  // namespace vantorel::app::ui
