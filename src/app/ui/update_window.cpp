#include <cstdio>

#include "app/actions.h"
#include "app/ui/screens.h"
#include "common/client_version.h"

namespace vantorel::app::ui {
namespace {

std::string version_text() { return "v" + std::string(client_version); }

std::string size_text(std::uint64_t bytes) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1048576.0);
    return "安装包大小：" + std::string(text) + " MB";
}

}  // namespace

namespace {

std::string banner_version() { return version_text() + "  ONLINE"; }

std::string banner_caption(const LobbyApp& app) {
    return app.update.info ? "更新 " + app.update.info->version : "更新";
}

}  // namespace

float update_banner_width(const LobbyApp& app, Ui& ui) {
    const std::string version = banner_version();
    ImGui::PushFont(ui.fonts.small);
    const float version_width = ImGui::CalcTextSize(version.c_str()).x;
    ImGui::PopFont();
    const std::string caption = banner_caption(app);
    ui.glyphs->need(caption);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button_width = ImGui::CalcTextSize(caption.c_str()).x + style.FramePadding.x * 2;
    const float dot_width = app.update.info ? ImGui::CalcTextSize("●").x + style.ItemSpacing.x : 0.0f;
    return dot_width + button_width + style.ItemSpacing.x + version_width;
}

void draw_update_banner(LobbyApp& app, Ui& ui) {
    // From the cursor: the mark of a new version, the button, the version label.
    const std::string version = banner_version();
    const std::string caption = banner_caption(app);
    if (app.update.info) {
        ImGui::AlignTextToFramePadding();
        label(ui, "●", rgb(238, 105, 95));
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Button, rgb(194, 57, 45));
        ImGui::PushStyleColor(ImGuiCol_Text, rgb(255, 255, 255));
        if (button(ui, caption, true, "发现新版本，点击查看并安装")) app.windows.update = true;
        ImGui::PopStyleColor(2);
    } else if (button(ui, caption, true, "检查是否有新版本")) {
        request_update_check(app, ui.now);
        app.windows.update = true;
    }
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::PushFont(ui.fonts.small);
    label(ui, version, rgb(135, 135, 135));
    ImGui::PopFont();
}

void draw_update_window(LobbyApp& app, Ui& ui) {
    ui.glyphs->need("软件更新");
    fit_next_window(ui, 520);
    if (!ImGui::Begin("软件更新", &app.windows.update, floating_window_flags)) {
        ImGui::End();
        return;
    }
    ImGui::AlignTextToFramePadding();
    label(ui, "当前版本");
    ImGui::SameLine();
    ImGui::PushFont(ui.fonts.monospace);
    label(ui, version_text());
    ImGui::PopFont();
    if (app.update.check_pending) {
        ImGui::SameLine();
        spinner(ui);
        ImGui::SameLine();
        label(ui, "正在检查更新", rgb(150, 150, 150));
    }
    ImGui::Separator();

    if (!app.update.info) {
        if (app.update.check_pending) {
            label(ui, "正在获取最新版本信息...", rgb(155, 155, 155));
        } else if (!app.update.error) {
            label(ui, "当前已经是最新版本", rgb(91, 191, 125));
            if (button(ui, "立即检查")) request_update_check(app, ui.now);
        } else {
            scrolled_label(ui, "check error", "检查更新失败：" + *app.update.error, rgb(238, 105, 95), 160);
            if (button(ui, "重试检查")) request_update_check(app, ui.now);
        }
        ImGui::End();
        return;
    }

    const protocol::UpdateResponse& info = *app.update.info;
    ImGui::PushFont(ui.fonts.heading);
    label(ui, info.version);
    ImGui::PopFont();
    ImGui::SameLine();
    label(ui, "有可用更新", rgb(255, 255, 255));
    if (!info.updated_at.empty()) label(ui, "更新时间：" + info.updated_at, rgb(150, 150, 150));
    if (info.size_bytes > 0) label(ui, size_text(info.size_bytes), rgb(150, 150, 150));
    if (!info.notes.empty()) {
        ImGui::Dummy(ui.gap(6));
        scrolled_label(ui, "notes", info.notes, ImGui::GetStyleColorVec4(ImGuiCol_Text), 240);
    }
    ImGui::Dummy(ui.gap(8));
    if (app.tasks.update_install.running()) {
        const ProgressSnapshot progress = app.tasks.update_install.progress();
        progress_bar(ui, progress.percent, progress.message, ui.px(460, 28));
    } else if (button(ui, "下载并安装更新")) {
        start_update_install(app);
    }
    ImGui::End();
}

}  // namespace vantorel::app::ui
