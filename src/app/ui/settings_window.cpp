#include "app/actions.h"
#include "app/ui/screens.h"

namespace vantorel::app::ui {

void draw_settings_window(LobbyApp& app, Ui& ui) {
    ui.glyphs->need("设置");
    fit_next_window(ui, 560);
    if (!ImGui::Begin("设置", &app.windows.settings, floating_window_flags)) {
        ImGui::End();
        return;
    }
    label(ui, "CnCNet YR 游戏目录");
    if (text_field(ui, "游戏目录", app.launch.game_path, "例如 D:\\Games\\Yuri's Revenge", ui.px(520, 30))) {
        check_game_folder(app);
    }
    label(ui, "请选择已经安装红警2 / 尤里的复仇的目录。CnCNet 运行库不包含游戏本体。", rgb(150, 150, 150));
    const bool folder_valid = app.launch.game_folder_valid;
    if (folder_valid) {
        label(ui, "已检测到有效游戏目录", rgb(91, 191, 125));
    } else {
        label(ui, "目录必须包含 gamemd.exe、ra2.mix、ra2md.mix 和 binkw32.dll", rgb(226, 164, 59));
    }
    ImGui::Dummy(ui.gap(10));

    // While the search runs or the dialog is open the window goes on
    // drawing; its button waits.
    if (button(ui, "自动检测", !app.tasks.folder_search.running())) detect_game_folder(app);
    ImGui::SameLine();
    if (button(ui, "选择目录", !app.tasks.folder_pick.running())) request_game_folder(app);
    ImGui::SameLine();
    if (button(ui, "下载并安装运行库", folder_valid && !app.tasks.runtime_install.running())) {
        start_runtime_install(app);
    }
    ImGui::SameLine();
    if (button(ui, "保存")) save_settings(app);
    ImGui::SameLine();
    if (button(ui, "关闭")) app.windows.settings = false;
    // What failed here is said here, not only in the main window's status bar.
    if (const std::optional<std::string>& failure = app.lines.settings_error()) {
        wrapped_label(ui, *failure, rgb(238, 105, 95));
    }
    ImGui::End();
}

}  // namespace vantorel::app::ui
