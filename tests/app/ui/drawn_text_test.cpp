// Where the screens put their texts, read back from what the toolkit drew:
// the glyph quads of the frame's draw lists, at 100 % and 150 % scale. And
// what texts far longer than any server should send cost a frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "api/api_operations.h"
#include "app/frame_steps.h"
#include "common/json_encoder.h"
#include "common/text.h"
#include "drawn_glyphs.h"
#include "headless_ui.h"
#include "launcher/spawn_files.h"
#include "support/app_fixtures.h"
#include "support/process_resources.h"
#include "support/script_server.h"

namespace vantorel::app {
namespace {

using namespace api;
using namespace protocol;
using test::HeadlessUi;
using test::glyph_origins;
using test::window_list;

Room table_room() {
    Room room;
    room.id = "a";
    room.name = "甲房间";
    room.game = "乙";
    room.mod_name = "丙";
    room.mod_version = "丁";
    room.map_name = "戊";
    room.host = "己";
    room.players = 1;
    room.max_players = 4;
    room.state = "waiting";
    return room;
}

class DrawnText : public ::testing::TestWithParam<float> {
protected:
    DrawnText() : ui_(GetParam()) {}
    HeadlessUi ui_;
    test::CaughtApp caught_;
    LobbyApp& app_ = caught_.app;
};

// Every cell's text starts at its column header's x, and every text of a
// row sits on one line with the text of its "加入" button, the selected
// room's name as much as the others.
TEST_P(DrawnText, RoomTableCellsStartAtTheirColumnAndShareTheRowsLine) {
    // A third room's texts are as long as the server takes (64 characters).
    Room long_texts = table_room();
    long_texts.id = "c";
    for (std::string* text : {&long_texts.name, &long_texts.game, &long_texts.mod_name, &long_texts.mod_version,
                              &long_texts.map_name, &long_texts.host}) {
        *text = "";
        for (int count = 0; count < 64; ++count) *text += "长";
    }
    app_.lobby.rooms = {table_room(), table_room(), long_texts};
    app_.lobby.rooms[1].id = "b";
    app_.lobby.selected_room_id = "b";
    ui_.warm_up(app_);
    ui_.frame(app_);  // the new characters are baked by now
    const ImDrawList* table = window_list("房间表");
    ASSERT_NE(table, nullptr);
    const ImFont& font = *ui_.ui().fonts.body;
    const auto origins = [&](const char* text) {
        std::size_t index = 0;
        return glyph_origins(*table, font, static_cast<ImWchar>(next_code_point(std::string_view(text), index)));
    };
    // The header row is the table's first line.
    const auto header = [&](const char* text) {
        const std::vector<ImVec2> drawn = origins(text);
        EXPECT_FALSE(drawn.empty()) << text;
        return drawn.empty()
                   ? ImVec2()
                   : *std::min_element(drawn.begin(), drawn.end(), [](ImVec2 a, ImVec2 b) { return a.y < b.y; });
    };
    struct Column {
        const char* header;
        const char* cell;
    };
    const Column columns[] = {{"房间名称", "甲"}, {"游戏", "乙"}, {"MOD", "丙"}, {"版本", "丁"}, {"地图", "戊"}};
    const std::vector<ImVec2> join_text = origins("加");
    ASSERT_EQ(join_text.size(), 3u);
    for (const Column& column : columns) {
        const float column_x = header(column.header).x;
        const std::vector<ImVec2> cells = origins(column.cell);
        ASSERT_EQ(cells.size(), 2u) << column.cell;
        for (std::size_t row = 0; row < 2; ++row) {
            EXPECT_FLOAT_EQ(cells[row].x, column_x) << column.cell << " row " << row;
            EXPECT_FLOAT_EQ(cells[row].y, join_text[row].y) << column.cell << " row " << row;
        }
    }
    // The button itself starts at its column too, its text inside its frame.
    const float action_x = header("操作").x;
    // Left of the details panel, whatever the texts of the rows.
    const float lobby_right = ImGui::GetIO().DisplaySize.x - ui_.ui().px(250);
    for (std::size_t row = 0; row < 3; ++row) {
        EXPECT_LT(ui_.widget("加入", row).max.x, lobby_right) << "row " << row;
    }
    for (std::size_t row = 0; row < 2; ++row) {
        const test::Widget join = ui_.widget("加入", row);
        EXPECT_FLOAT_EQ(std::floor(join.min.x), action_x) << "row " << row;
        EXPECT_FLOAT_EQ(join_text[row].x, std::floor(join.min.x + ImGui::GetStyle().FramePadding.x)) << "row " << row;
    }
}

// A character no font has is drawn as "□" in every font, never as "?": an
// emoji (beyond the plane the toolkit's characters hold), a letter of a
// script Noto Sans SC lacks, and a byte that is no UTF-8.
TEST_P(DrawnText, ACharacterNoFontHasIsDrawnAsASquare) {
    const std::string text = "OK 👍 ก \xFF";
    ui_.draw_part([&](LobbyApp&, ui::Ui& ui) {
        for (ImFont* font : {ui.fonts.body, ui.fonts.heading, ui.fonts.title, ui.fonts.small, ui.fonts.monospace}) {
            ImGui::PushFont(font);
            ImGui::TextUnformatted(text.c_str());
            ImGui::PopFont();
        }
    });
    ui_.warm_up(app_);
    ui_.frame(app_);
    const ImDrawList* part = window_list("part");
    ASSERT_NE(part, nullptr);
    const ui::Fonts& fonts = ui_.ui().fonts;
    const std::pair<const char*, const ImFont*> drawn_in[] = {{"body", fonts.body},
                                                              {"heading", fonts.heading},
                                                              {"title", fonts.title},
                                                              {"small", fonts.small},
                                                              {"monospace", fonts.monospace}};
    for (const auto& [name, font] : drawn_in) {
        EXPECT_EQ(glyph_origins(*part, *font, U'□').size(), 3u) << name;
        EXPECT_TRUE(glyph_origins(*part, *font, U'?').empty()) << name;
        EXPECT_EQ(glyph_origins(*part, *font, U'K').size(), 1u) << name << ": the text is drawn";
    }
}

// `count` code points of update notes, a line feed after every sentence.
std::string long_notes(std::size_t count) {
    const std::string sentence = "修复若干问题，提高稳定性并改进房间列表的显示。";  // 23 code points
    std::string notes;
    notes.reserve(count * 3);
    for (std::size_t written = 0; written < count; written += 24) notes += sentence + "\n";
    return notes;
}

std::string long_map_file(std::size_t count) {
    std::string name;
    while (name.size() < count) name += "very_long_map_file_name_";
    name.resize(count - 4);
    return name + ".map";
}

// Neither the vertex count of a draw list nor a window's height grows with
// the texts: every list stays within what 16-bit indices address, and the
// floating windows within the screen.
void expect_bounded_frame(const char* what) {
    const ImDrawData* data = ImGui::GetDrawData();
    for (int index = 0; index < data->CmdListsCount; ++index) {
        const ImDrawList* list = data->CmdLists[index];
        EXPECT_LT(list->VtxBuffer.Size, 65536) << what << ": " << list->_OwnerName;
    }
    EXPECT_LT(data->TotalVtxCount, 40000) << what;
    std::printf("%s: %d vertices in %d draw lists\n", what, data->TotalVtxCount, data->CmdListsCount);
    const float screen = ImGui::GetIO().DisplaySize.y;
    for (const char* window : {"软件更新", "启动游戏失败"}) {
        const ImGuiWindow* drawn = ImGui::FindWindowByName(window);
        ASSERT_NE(drawn, nullptr) << what << ": " << window;
        EXPECT_LE(drawn->Size.y, screen) << what << ": " << window;
    }
}

// Notes of two million characters (6 MB, within the answer cap) and a map
// file of 30,000 characters, from a lobby server through the transport, the
// decoders and the frame steps into the screens: the update window with
// its notes, the room's details and the launch failure that names the map.
// Then the same texts whole, as if nothing had cut them: what a frame draws
// still does not grow with them.
TEST_P(DrawnText, TextsFarBeyondTheirLimitsCostAFrameLittle) {
    const test::ProcessResources before = test::process_resources();
    const std::string map_file = long_map_file(30000);
    std::string expected_notes;
    {
        // Each body is built once, held by the server only, and sent whole.
        std::string update_answer;
        {
            const std::string notes = long_notes(2000000);
            std::size_t kept = 0;
            for (std::size_t count = 0; count + 1 < update_notes_limit; ++count) (void)next_code_point(notes, kept);
            expected_notes = notes.substr(0, kept) + "…";
            update_answer = test::ScriptServer::http_answer("HTTP/1.1 200 OK",
                                                            json::encode(UpdateResponse{"9.0.0", "http://h/u.exe",
                                                                                        std::string(64, 'a'), 1048576,
                                                                                        notes, "2026-12-16", ""}));
        }
        Room room = table_room();
        room.map_file = map_file;
        room.members = {Member{"042917", 0, 0, 0, true, true}};
        room.start_payload =
            StartPayload{5, "127.0.0.1", 50000, 1, "雪", map_file, {StartPlayer{"042917", 1, 0, 0, true}}};
        const std::string rooms_answer =
            test::ScriptServer::http_answer("HTTP/1.1 200 OK", R"({"rooms":[)" + json::encode(room) + "]}");
        test::ScriptServer server([&](platform::TcpStream& connection, const std::string& request) {
            test::ScriptServer::write_all(connection,
                                          request.starts_with("GET /api/update") ? update_answer : rooms_answer);
        });
        auto [results, receiver] = make_channel<ApiResult>();
        app_.tasks.api.results = Follow<api::ApiResult>(std::move(receiver));
        results.send(run_request(request::CheckUpdate{server.address(), {}}));
        results.send(run_request(request::ListRooms{server.address()}));
        drain_api_results(app_, 0);
    }
    ASSERT_TRUE(app_.update.info.has_value()) << app_.update.error.value_or("");
    EXPECT_EQ(app_.update.info->notes, expected_notes);
    ASSERT_EQ(app_.lobby.rooms.size(), 1u);
    const Room& room = app_.lobby.rooms[0];
    EXPECT_EQ(room.map_file, map_file.substr(0, 63) + "…");
    app_.lobby.selected_room_id = room.id;
    app_.windows.update = true;
    const Status refused = launcher::check_start_ticket(*room.start_payload, "042917");
    ASSERT_FALSE(refused.ok());
    app_.launch.error = refused.error();
    EXPECT_EQ(*app_.launch.error, "当前启动器不支持地图 " + map_file.substr(0, 63) + "…");
    for (int frame = 0; frame < 4; ++frame) ui_.frame(app_);
    expect_bounded_frame("decoded");

    app_.update.info->notes = long_notes(2000000);
    app_.lobby.rooms[0].map_file = map_file;
    app_.launch.error = "当前启动器不支持地图 " + map_file;
    for (int frame = 0; frame < 4; ++frame) ui_.frame(app_);
    expect_bounded_frame("whole");

    const test::ProcessResources after = test::process_resources();
    std::printf("resident %.1f MiB before, peak %.1f MiB\n", before.resident_bytes / 1048576.0,
                after.peak_resident_bytes / 1048576.0);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(after.peak_resident_bytes, before.resident_bytes + 64u * 1024 * 1024);
#endif
}

INSTANTIATE_TEST_SUITE_P(Scales, DrawnText, ::testing::Values(1.0f, 1.5f), [](const auto& info) {
    return info.param == 1.0f ? std::string("At100Percent") : std::string("At150Percent");
});

}  // namespace
}  // namespace vantorel::app
