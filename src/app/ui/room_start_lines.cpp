// What the waiting room says of its start: the host's auto start (the others
// read it while it is on), and that Chinese names may not show in the game.

#include "app/actions.h"
#include "app/ui/screens.h"

namespace vantorel::app::ui {

void draw_auto_start(LobbyApp& app, Ui& ui, const RoomView& view) {
    if (!view.auto_start) return;
    const protocol::Room& room = *view.shown;
    bool on = room.auto_start.value_or(false);
    if (!view.host && !on) return;
    ImGui::Separator();
    if (!view.host) {
        wrapped_label(ui, auto_start_on_text, rgb(145, 145, 145));
        return;
    }
    if (checkbox(ui, auto_start_caption, on, view.may_set_auto_start)) set_auto_start(app, room.id, on);
}

void draw_font_warning(Ui& ui, const RoomView& view) {
    if (view.in_room && view.names_may_not_show) wrapped_label(ui, chinese_font_missing_text, rgb(226, 164, 59));
}

}  // namespace vantorel::app::ui
