#include <algorithm>
#include <array>
#include <cmath>

#include "api/server_address.h"
#include "app/actions.h"
#include "app/frame_steps.h"
#include "app/room_chat.h"
#include "app/server_version.h"
#include "app/ui/bar_layout.h"
#include "app/ui/chat_pane.h"
#include "app/ui/map_preview.h"
#include "app/ui/screens.h"

namespace vantorel::app::ui {
namespace {

// Logical pixels.
// The top bar with one row of controls; each further row adds its height.
constexpr float top_bar_height_one_row = 68.0f;
// The room above the bar's first row (and, with more rows, below the last).
constexpr float top_bar_margin = 8.0f;
// The narrowest the top bar's fields become before controls go to another row.
constexpr float server_field_narrowest = 160.0f;
constexpr float nickname_field_narrowest = 100.0f;
// The waiting room's chat under the room list: a dozen lines and the input
// line, never more than half the pane, so the list stays in sight.
constexpr float chat_pane_height = 240.0f;
// The widest a room's text other than its name is drawn in the table.
constexpr float cell_text_width = 120.0f;
// The room table's columns: the name, the texts, the players, the action.
constexpr int table_columns = 8;
constexpr int first_text_column = 1;
constexpr int text_columns = 5;
// However narrow the pane, a name keeps this many characters (ems).
constexpr float name_least_ems = 8.0f;
// The widest the server's name is drawn in the top bar.
constexpr float server_name_width = 160.0f;

void draw_runtime_status(LobbyApp& app, Ui& ui) {
    if (app.tasks.runtime_install.running()) {
        const ProgressSnapshot progress = app.tasks.runtime_install.progress();
        progress_bar(ui, progress.percent, progress.message, ui.px(160, 24));
    } else if (app.launch.runtime_ready) {
        label(ui, "运行库已就绪", rgb(91, 191, 125));
    } else if (button(ui, "安装运行库")) {
        start_runtime_install(app);
    }
}

// The width of a text of the bar, its characters asked for.
float bar_text_width(Ui& ui, std::string_view text) {
    ui.glyphs->need(text);
    return text_width(text);
}

float button_width(Ui& ui, std::string_view text) {
    return bar_text_width(ui, text) + ImGui::GetStyle().FramePadding.x * 2;
}

// The runtime's place is as wide as the widest of its three forms, so that
// an install starting or ending moves nothing else on the bar.
float runtime_status_width(Ui& ui) {
    return std::max({ui.px(160), bar_text_width(ui, "运行库已就绪"), button_width(ui, "安装运行库")});
}

// The top bar's controls, in their order on the bar.
enum TopBarItem {
    product_name,
    server_field,
    server_name,
    nickname_field,
    refresh,
    create,
    settings,
    runtime,
    update_banner
};

// How wide each control would like to be, and may become: the server's
// name gives way first, then the nickname, then the server's address.
BarLayout lay_out_top_bar(const LobbyApp& app, Ui& ui, float width) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    ImGui::PushFont(ui.fonts.title);
    const float name_width = bar_text_width(ui, "Vantorel");
    ImGui::PopFont();
    const float server_label = bar_text_width(ui, "服务器") + spacing;
    const float nickname_label = bar_text_width(ui, "昵称") + spacing;
    const BarItem items[] = {
        {name_width, name_width, 0, 0, false},
        {server_label + ui.px(220), server_label + ui.px(server_field_narrowest), ui.px(24), 1, false},
        // The name's place holds its own spacing: none is left when it has no room.
        {spacing + ui.px(server_name_width), 0, 0, 3, false},
        {nickname_label + ui.px(140), nickname_label + ui.px(nickname_field_narrowest), spacing, 2, false},
        {button_width(ui, "刷新"), button_width(ui, "刷新"), spacing, 0, false},
        {button_width(ui, "创建房间"), button_width(ui, "创建房间"), spacing, 0, false},
        {button_width(ui, "设置"), button_width(ui, "设置"), spacing, 0, false},
        {runtime_status_width(ui), runtime_status_width(ui), spacing, 0, false},
        {update_banner_width(app, ui), update_banner_width(app, ui), spacing, 0, true},
    };
    return lay_out_bar(items, width);
}

float top_bar_line_height(const Ui& ui) { return std::max(ImGui::GetFrameHeight(), ui.px(30)); }

float top_bar_row_height(const Ui& ui) { return top_bar_line_height(ui) + ImGui::GetStyle().ItemSpacing.y; }

// The server address as typed, taken once the player presses Enter in the
// field or leaves it: nothing is asked of a half-typed address.
void draw_server_field(LobbyApp& app, Ui& ui, float width) {
    std::string text = app.lobby.server_draft.value_or(app.lobby.server_address);
    if (text_field(ui, "服务器地址", text, api::default_server_address(), ImVec2(width, ui.px(30)))) {
        app.lobby.server_draft = std::move(text);
    }
    if (ImGui::IsItemDeactivated()) take_server_field(app);
}

}  // namespace

float top_bar_height(const LobbyApp& app, Ui& ui, float width) {
    // More rows take the room under the first one, then as much again as
    // above them.
    const int rows = lay_out_top_bar(app, ui, width).rows;
    const float rows_height = static_cast<float>(rows - 1) * top_bar_row_height(ui) + top_bar_line_height(ui);
    return std::max(ui.px(top_bar_height_one_row), ui.px(top_bar_margin * 2) + rows_height);
}

void draw_server_change_window(LobbyApp& app, Ui& ui) {
    ui.glyphs->need("切换服务器");
    fit_next_window(ui, 360);
    // A question for the player: in the middle of the window, where it is seen.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::Begin("切换服务器", nullptr, floating_window_flags);
    label(ui, "切换服务器将离开当前房间，确定吗？");
    ImGui::Dummy(ui.gap(10));
    if (button(ui, "确定")) confirm_server_change(app);
    ImGui::SameLine();
    if (button(ui, "取消")) cancel_server_change(app);
    ImGui::End();
}

void draw_top_bar(LobbyApp& app, Ui& ui) {
    const BarLayout layout = lay_out_top_bar(app, ui, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ui.gap(top_bar_margin));
    const ImVec2 origin = ImGui::GetCursorPos();
    const float row_height = top_bar_row_height(ui);
    // Each control at its place; a label on the line of the fields' text.
    const auto place = [&](TopBarItem item) {
        const PlacedItem& placed = layout.items[item];
        ImGui::SetCursorPos(ImVec2(origin.x + placed.x, origin.y + static_cast<float>(placed.row) * row_height));
        return placed.width;
    };
    const float spacing = ImGui::GetStyle().ItemSpacing.x;

    place(product_name);
    ImGui::AlignTextToFramePadding();
    ImGui::PushFont(ui.fonts.title);
    strong_label(ui, "Vantorel", rgb(232, 72, 58));
    ImGui::PopFont();

    float width = place(server_field);
    ImGui::AlignTextToFramePadding();
    label(ui, "服务器");
    ImGui::SameLine();
    width -= bar_text_width(ui, "服务器") + spacing;
    draw_server_field(app, ui, width);

    // The server's name has a place of its own, kept whether or not a name
    // has come: the controls after it never move under the player's pointer.
    // It shows once the atlas holds its characters, never with stand-ins.
    width = place(server_name) - spacing;
    if (const protocol::ServerInfo* server = v2_server(app);
        server != nullptr && !server->name.empty() && width >= ui.px(24)) {
        ui.glyphs->need(server->name);
        if (ui.glyphs->holds(server->name)) {
            ImGui::SetCursorPosX(ImGui::GetCursorPosX() + spacing);
            ImGui::AlignTextToFramePadding();
            fitted_label(ui, server->name, width);
        }
    }

    width = place(nickname_field);
    ImGui::AlignTextToFramePadding();
    label(ui, "昵称");
    ImGui::SameLine();
    width -= bar_text_width(ui, "昵称") + spacing;
    text_field(ui, "昵称输入", app.lobby.nickname, "6 位随机昵称", ImVec2(width, ui.px(30)));

    place(refresh);
    if (button(ui, "刷新")) refresh_rooms(app, ui.now);
    place(create);
    if (button(ui, "创建房间")) app.windows.create_room = true;
    place(settings);
    if (button(ui, "设置")) open_settings(app);
    place(runtime);
    ImGui::AlignTextToFramePadding();
    draw_runtime_status(app, ui);
    place(update_banner);
    draw_update_banner(app, ui);
}

void draw_status_bar(Ui& ui, const std::string& status, const std::optional<std::string>& error) {
    ImGui::AlignTextToFramePadding();
    label(ui, status);
    if (error) {
        ui.glyphs->need(*error);
        const float width = ImGui::CalcTextSize(error->c_str()).x;
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
        label(ui, *error, rgb(238, 105, 95));
    }
}

void draw_room_list(LobbyApp& app, Ui& ui, const RoomView& view) {
    heading(ui, "游戏大厅");
    label(ui, "查看服务内所有房间，选择房间后进入等待区", rgb(155, 155, 155));
    // The server's message of the day, on one line cut to the pane; as the
    // server's name, it shows once the atlas holds its characters, its line
    // kept meanwhile.
    if (const protocol::ServerInfo* server = v2_server(app); server != nullptr && !server->motd.empty()) {
        ui.glyphs->need(server->motd);
        if (ui.glyphs->holds(server->motd)) {
            fitted_label(ui, server->motd, ImGui::GetContentRegionAvail().x);
        } else {
            ImGui::Dummy(ImVec2(0, ImGui::GetTextLineHeight()));
        }
    }
    if (server_dropped_v2(app)) label(ui, server_dropped_v2_text, rgb(238, 105, 95));
    ImGui::Dummy(ui.gap(8));
    if (!app.lobby.rooms.empty()) {
        draw_room_table(app, ui, view);
        return;
    }
    const std::string_view empty = "暂无房间";
    ui.glyphs->need(empty);
    const ImVec2 size = ImGui::CalcTextSize(empty.data(), empty.data() + empty.size());
    const ImVec2 room = ImGui::GetContentRegionAvail();
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + std::max(0.0f, (room.x - size.x) / 2),
                               ImGui::GetCursorPosY() + std::max(0.0f, (room.y - size.y) / 2)));
    label(ui, empty, rgb(130, 130, 130));
}

namespace {

constexpr const char* table_headers[table_columns] = {"房间名称", "游戏", "MOD",  "版本",
                                                      "地图",     "房主", "人数", "操作"};
// Below this many characters (ems) each, texts' columns give way, in this order.
constexpr float text_least_ems = 2.0f;
constexpr int text_columns_giving_way[] = {3, 2, 1};

std::string players_text(const protocol::Room& room) {
    return std::to_string(room.players) + "/" + std::to_string(room.max_players);
}

const std::string& room_text(const protocol::Room& room, int column) {
    const std::string* texts[text_columns] = {&room.game, &room.mod_name, &room.mod_version, &room.map_name,
                                              &room.host};
    return *texts[column - first_text_column];
}

// The widths of the columns after the name (physical pixels), worked out
// from the texts themselves, so that they are right from the first frame
// on, and shared out within the pane: the players and "加入" whole first,
// then at least name_least_ems of the name (or the longest name, if
// shorter); what is left goes to the room
// texts, each as wide as its widest up to cell_text_width, and, when that
// is more than there is, the narrower ones whole and the wider ones alike;
// in a pane too narrow for that, some give way first (text_least_ems).
// The name takes the rest (the table's only stretching column).
std::array<float, table_columns> table_widths(Ui& ui, const std::vector<protocol::Room>& rooms, float pane) {
    std::array<float, table_columns> widths{};
    const ImGuiStyle& style = ImGui::GetStyle();
    const float cap = ui.px(cell_text_width);
    for (int column = first_text_column; column < table_columns; ++column) {
        widths[column] = text_width(table_headers[column]);
    }
    widths[table_columns - 1] = std::max(widths[table_columns - 1], text_width("加入") + style.FramePadding.x * 2);
    for (const protocol::Room& room : rooms) {
        for (int column = first_text_column; column < first_text_column + text_columns; ++column) {
            if (widths[column] < cap) widths[column] = std::max(widths[column], text_width(room_text(room, column)));
        }
        widths[table_columns - 2] = std::max(widths[table_columns - 2], text_width(players_text(room)));
    }
    float wanted = 0;
    for (int column = first_text_column; column < first_text_column + text_columns; ++column) {
        widths[column] = std::min(widths[column], cap);
        wanted += widths[column];
    }
    // The names keep name_least_ems, or all of the longest when it is shorter.
    float name_least = text_width(table_headers[0]);
    for (const protocol::Room& room : rooms) {
        if (name_least >= ImGui::GetFontSize() * name_least_ems) break;
        name_least = std::max(name_least, text_width(room.name));
    }
    name_least = std::min(name_least, ImGui::GetFontSize() * name_least_ems);
    // The scroll bar's room is kept whether or not it shows.
    const float spacing = style.CellPadding.x * 2 * (table_columns - 1) + style.ScrollbarSize;
    float room = std::max(0.0f, pane - spacing - widths[table_columns - 2] - widths[table_columns - 1] - name_least);
    if (wanted <= room) return widths;
    // Too narrow for each text to show a few characters: the version, then
    // the mod, then the game give way (a width of 0 hides the column), so
    // that the map and the host, what a player picks a room by, stay legible.
    int shown = text_columns;
    for (const int column : text_columns_giving_way) {
        if (room >= ImGui::GetFontSize() * text_least_ems * static_cast<float>(shown)) break;
        wanted -= widths[column];
        widths[column] = 0;
        room += style.CellPadding.x * 2;
        --shown;
    }
    if (wanted <= room) return widths;
    // The level that the shown texts' columns reach when each is cut to it.
    std::vector<float> sorted;
    for (int column = first_text_column; column < first_text_column + text_columns; ++column) {
        if (widths[column] > 0) sorted.push_back(widths[column]);
    }
    std::sort(sorted.begin(), sorted.end());
    float left = room;
    float level = 0;
    for (std::size_t index = 0; index < sorted.size(); ++index) {
        const float share = left / static_cast<float>(sorted.size() - index);
        if (sorted[index] > share) {
            level = share;
            break;
        }
        left -= sorted[index];
        level = sorted[index];
    }
    for (int column = first_text_column; column < first_text_column + text_columns; ++column) {
        if (widths[column] > 0) widths[column] = std::max(1.0f, std::floor(std::min(widths[column], level)));
    }
    return widths;
}

}  // namespace

void draw_room_table(LobbyApp& app, Ui& ui, const RoomView& view) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, rgb(25, 28, 33));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ui.px(10, 10));
    ImGui::BeginChild("房间表", ImVec2(0, 0), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ui.px(8, 4.5f));
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    const std::array<float, table_columns> widths = table_widths(ui, app.lobby.rooms, ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginTable("rooms", table_columns, flags)) {
        // Each column but the name's is as wide as table_widths gives, in
        // every frame; the name takes the width they leave.
        ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthStretch);
        for (int column = 1; column < table_columns; ++column) {
            const ImGuiTableColumnFlags given_way = widths[column] > 0 ? 0 : ImGuiTableColumnFlags_Disabled;
            ImGui::TableSetupColumn(nullptr,
                                    ImGuiTableColumnFlags_WidthFixed | ImGuiTableColumnFlags_NoResize | given_way,
                                    std::max(1.0f, widths[column]));
        }
        ImGui::TableSetupScrollFreeze(0, 1);
        ImGui::TableNextRow(ImGuiTableRowFlags_Headers);
        for (int column = 0; column < table_columns; ++column) {
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, rgb(180, 180, 180));
            fitted_label(ui, table_headers[column], ImGui::GetContentRegionAvail().x);
            ImGui::PopStyleColor();
        }
        // Only the visible rows are drawn, however long the list.
        ImGuiListClipper clipper;
        clipper.Begin(static_cast<int>(app.lobby.rooms.size()));
        while (clipper.Step()) {
            for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
                // The list may be replaced below (a click queues a request only), so copy nothing.
                const protocol::Room& room = app.lobby.rooms[static_cast<std::size_t>(row)];
                ImGui::PushID(row);
                ImGui::TableNextRow();
                ImGui::TableNextColumn();
                // The row's texts sit on the line of the "加入" button's text.
                ImGui::AlignTextToFramePadding();
                if (selectable(ui, room.name, app.lobby.selected_room_id == room.id, room.id,
                               ImGui::GetContentRegionAvail().x))
                    select_room(app, room.id);
                for (int column = first_text_column; column < first_text_column + text_columns; ++column) {
                    ImGui::TableNextColumn();
                    fitted_label(ui, room_text(room, column), ImGui::GetContentRegionAvail().x);
                }
                ImGui::TableNextColumn();
                label(ui, players_text(room));
                ImGui::TableNextColumn();
                if (button(ui, "加入", view.can_join(room))) join_room(app, room.id);
                ImGui::PopID();
            }
        }
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

void draw_main_window(LobbyApp& app, Ui& ui) {
    // What the room screens may offer, decided once for the frame: their
    // clicks only queue requests, so the state it points into holds.
    const RoomView view = room_view(app);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    const ImGuiWindowFlags fixed = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                   ImGuiWindowFlags_NoBackground;
    ImGui::PushStyleColor(ImGuiCol_WindowBg, rgb(18, 20, 24));
    ImGui::Begin("Vantorel", nullptr, fixed);
    ImGui::PopStyleColor();

    const float bar_height = top_bar_height(app, ui, ImGui::GetContentRegionAvail().x);
    ImGui::BeginChild("top bar", ImVec2(0, bar_height), false, ImGuiWindowFlags_NoBackground);
    draw_top_bar(app, ui);
    ImGui::EndChild();
    ImGui::Separator();
    ui.top_bar_bottom = ImGui::GetCursorScreenPos().y;

    const float status_height = ImGui::GetFrameHeightWithSpacing();
    const ImVec2 middle = ImGui::GetContentRegionAvail();
    const float middle_height = std::max(0.0f, middle.y - status_height - ImGui::GetStyle().ItemSpacing.y);
    // The details panel is wider on a server with slots, but leaves the list
    // half the window at least (draw_slot_room then scrolls sideways).
    const float details_width = std::min(ui.px(details_width_of(app)), std::max(ui.px(250), middle.x / 2));
    ImGui::BeginChild("lobby",
                      ImVec2(std::max(0.0f, middle.x - details_width - ImGui::GetStyle().ItemSpacing.x), middle_height),
                      false, ImGuiWindowFlags_NoBackground);
    if (chat_enabled(app)) {
        const float chat_height = std::min(ui.px(chat_pane_height), middle_height / 2);
        const float list_height =
            std::max(0.0f, ImGui::GetContentRegionAvail().y - chat_height - ImGui::GetStyle().ItemSpacing.y);
        ImGui::BeginChild("room list", ImVec2(0, list_height), false, ImGuiWindowFlags_NoBackground);
        draw_room_list(app, ui, view);
        ImGui::EndChild();
        draw_chat_pane(app, ui, ImVec2(0, chat_height));
    } else {
        draw_room_list(app, ui, view);
    }
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("details", ImVec2(details_width, middle_height), true, ImGuiWindowFlags_NoBackground);
    draw_room_details(app, ui, view);
    ImGui::EndChild();

    ImGui::Separator();
    draw_status_bar(ui, app.lines.status(), app.lines.error());
    ImGui::End();

    if (app.windows.create_room) draw_create_room_window(app, ui, view);
    if (app.windows.room_password) draw_room_password_window(app, ui, view);
    if (app.windows.room_map) draw_room_map_window(app, ui, view);
    if (app.windows.settings) draw_settings_window(app, ui);
    if (app.windows.server_change) draw_server_change_window(app, ui);
    if (app.windows.update) draw_update_window(app, ui);
    if (app.launch.error) draw_launch_failure_window(app, ui);
}

void run_frame(LobbyApp& app, Ui& ui) {
    run_frame_steps(app, ui.now);
    draw_main_window(app, ui);
    if (ui.previews != nullptr) ui.previews->end_frame();
}

}  // namespace vantorel::app::ui
