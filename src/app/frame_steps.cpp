#include "app/frame_steps.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>

#include "app/actions.h"
#include "app/game_record.h"
#include "app/game_start.h"
#include "app/lobby_requests.h"
#include "app/map_catalogue.h"
#include "app/map_fetch.h"
#include "app/relay_pings.h"
#include "app/room_chat.h"
#include "app/room_events.h"
#include "app/room_passwords.h"
#include "app/room_restore.h"
#include "app/server_switch.h"
#include "app/server_version.h"
#include "common/text.h"
#include "launcher/game_folder.h"
#include "launcher/game_font.h"
#include "platform/files.h"
#include "protocol/lobby_values.h"
#include "protocol/players.h"
#include "settings/settings_store.h"

namespace vantorel::app {
namespace {

bool whole_seconds_passed(std::uint64_t since, std::uint64_t now, std::uint64_t period_ms) {
    // A time point in the future counts as not passed.
    return now >= since && (now - since) / 1000 >= period_ms / 1000;
}

// The player's room, kept as the list has it. A room the list no longer
// has was closed: by its host, as far as this client can tell, unless the
// player is the host, for whom it can only have expired or been lost with
// the server.
void follow_current_room(LobbyApp& app) {
    std::optional<protocol::Room>& current = app.lobby.current_room;
    if (!current) return;
    const auto found = std::find_if(app.lobby.rooms.begin(), app.lobby.rooms.end(),
                                    [&](const protocol::Room& room) { return room.id == current->id; });
    if (found == app.lobby.rooms.end()) {
        app.lines.notice(protocol::is_same_player(app.lobby.nickname, current->host) ? "房间已不存在" : "房间已关闭");
        if (app.lobby.selected_room_id == current->id) app.lobby.selected_room_id.reset();
        current.reset();
        return;
    }
    // A version 2 room's ticket comes only from the start and events
    // answers (the list never carries it): its entry in the list never
    // starts a game, and while the long poll follows the room, never
    // replaces the snapshot the poll gave.
    if (current->protocol.value_or(1) >= protocol::protocol_version_2) {
        // Without a long poll the list is all that follows the room.
        if (!app.tasks.room_events) {
            std::optional<protocol::StartPayload> ticket = std::move(current->start_payload);
            const protocol::Room before = std::move(*current);
            current = *found;
            current->start_payload = std::move(ticket);
            note_room_change(app, before);
        }
        return;
    }
    const protocol::Room before = std::move(*current);
    current = *found;
    note_room_change(app, before);
}

void apply(LobbyApp& app, api::result::RoomsLoaded&& loaded) {
    app.lobby.rooms = std::move(loaded.rooms);
    app.lines.list_loaded();
    // The list's own line first, so that a game start below replaces it;
    // while this client's game runs, the line about it stays.
    if (!app.tasks.game_watch.running()) {
        app.lines.show_list_count("房间列表已更新，共 " + std::to_string(app.lobby.rooms.size()) + " 个房间");
    }
    follow_current_room(app);
    close_password_of_unlisted_room(app);
}

template <typename Kind>
bool answers(const std::optional<api::ApiRequest>& asked) {
    return asked && std::holds_alternative<Kind>(*asked);
}

// The name a create or join was sent with, as the server took it.
std::string entered_as(const api::ApiRequest& asked) {
    if (const auto* create = std::get_if<api::request::CreateRoom>(&asked)) return create->room.host;
    return std::string(trim_unicode_whitespace(std::get<api::request::JoinRoom>(asked).player));
}

void apply(LobbyApp& app, api::result::RoomLoaded&& loaded, const std::optional<api::ApiRequest>& asked,
           std::uint64_t now) {
    // The player enters a room only by its own create or join; the answer
    // to leaving is the room just left, which lets the player go; any other
    // answer about the player's room brings it up to date.
    std::optional<protocol::Room>& current = app.lobby.current_room;
    const bool entering = answers<api::request::CreateRoom>(asked) || answers<api::request::JoinRoom>(asked);
    const bool is_current = current && current->id == loaded.room.id;
    if (answers<api::request::ReportGameEnded>(asked)) record_game_end_reported(app);
    if (answers<api::request::LeaveRoom>(asked)) {
        if (is_current) current.reset();
    } else if (entering || is_current) {
        // The answer to a game's end (or failed start) leaves the line about that game.
        if (!answers<api::request::ReportGameEnded>(asked)) {
            app.lines.show(loaded.room.state == protocol::room_state_starting ? "房主已开始游戏，正在加载..."
                                                                              : "已进入房间：" + loaded.room.name);
        }
        if (entering) {
            app.lobby.selected_room_id = loaded.room.id;
            app.windows.create_room = false;
            remember_nickname(app, entered_as(*asked));
            // The password is the room's now: the form keeps none.
            if (answers<api::request::CreateRoom>(asked)) app.create_form.password.clear();
            if (const auto* join = std::get_if<api::request::JoinRoom>(&*asked)) password_join_answered(app, *join);
        }
        std::optional<protocol::Room> before = std::exchange(current, std::move(loaded.room));
        if (before) note_room_change(app, *before);
    }
    request_room_list(app, now);
}

void apply(LobbyApp& app, api::result::RoomClosed&& closed, const std::optional<api::ApiRequest>& asked) {
    // The room went away, as one gone from the list does: the room list's
    // count that follows does not replace it at once.
    app.lines.notice(std::move(closed.message));
    const auto* close = asked ? std::get_if<api::request::CloseRoom>(&*asked) : nullptr;
    if (close != nullptr && app.lobby.current_room && app.lobby.current_room->id == close->room_id) {
        app.lobby.current_room.reset();
    }
}

void apply(LobbyApp& app, api::result::UpdateChecked&& checked) {
    app.update.check_pending = false;
    app.update.error.reset();
    if (checked.update && checked.update->sha256 == app.update.installed_sha256) checked.update.reset();
    if (checked.update) app.lines.show("发现新版本 " + checked.update->version);
    app.update.info = std::move(checked.update);
}

// The server refused a request about the player's room with 403 or 404:
// the player is not in that room, or it is gone. The room stops being the
// player's, so that its ticket can never start the player's game.
void forget_refused_room(LobbyApp& app, const std::optional<api::ApiRequest>& asked, std::uint16_t status) {
    if (!asked || (status != 403 && status != 404) || !app.lobby.current_room) return;
    const bool about_current = std::visit(
        [&](const auto& request) {
            if constexpr (requires { request.room_id; }) {
                return request.room_id == app.lobby.current_room->id;
            } else {
                return false;
            }
        },
        *asked);
    if (about_current) app.lobby.current_room.reset();
}

}  // namespace

void drain_api_results(LobbyApp& app, std::uint64_t now) {
    while (std::optional<api::ApiResult> result = app.tasks.api.results.try_receive()) {
        std::optional<api::ApiRequest> asked;
        if (!app.tasks.api.unanswered.empty()) {
            asked = std::move(app.tasks.api.unanswered.front());
            app.tasks.api.unanswered.pop_front();
        }
        app.lobby.rooms_request_pending = false;
        std::visit(
            [&](auto&& value) {
                using Kind = std::decay_t<decltype(value)>;
                const auto* list = asked ? std::get_if<api::request::ListRooms>(&*asked) : nullptr;
                if (list != nullptr && list->server != app.lobby.described_address) {
                    // The list of the server the client followed before: neither
                    // its rooms nor its failure are the followed server's.
                    return;
                } else if constexpr (std::is_same_v<Kind, api::result::RoomsLoaded>) {
                    apply(app, std::move(value));
                } else if constexpr (std::is_same_v<Kind, api::result::RoomLoaded>) {
                    apply(app, std::move(value), asked, now);
                } else if constexpr (std::is_same_v<Kind, api::result::UpdateChecked>) {
                    apply(app, std::move(value));
                } else if constexpr (std::is_same_v<Kind, api::result::UpdateCheckFailed>) {
                    app.update.check_pending = false;
                    app.update.error = std::move(value.message);
                } else if constexpr (std::is_same_v<Kind, api::result::RoomClosed>) {
                    apply(app, std::move(value), asked);
                } else if constexpr (std::is_same_v<Kind, api::result::ServerDescribed>) {
                    const std::string server = value.server;
                    apply_server_described(app, std::move(value));
                    restore_from_server(app, server);
                } else if constexpr (std::is_same_v<Kind, api::result::ServerUndecided>) {
                    apply_server_undecided(app, value);
                } else if constexpr (std::is_same_v<Kind, api::result::MyRoomsFound>) {
                    apply_my_rooms(app, std::move(value));
                } else if constexpr (std::is_same_v<Kind, api::result::ChatSent>) {
                    // The line comes back to every member, this one too,
                    // through the room's events.
                    (void)value;
                } else if constexpr (std::is_same_v<Kind, api::result::RelaysListed>) {
                    apply_relays_listed(app, std::move(value));
                } else if constexpr (std::is_same_v<Kind, api::result::RelayPingsReported>) {
                    // The figures show in the room's members as the server next sends it.
                    (void)value;
                    if (const auto* report = asked ? std::get_if<api::request::ReportRelayPings>(&*asked) : nullptr) {
                        relay_pings_answered(app, *report);
                    }
                } else if (answers<api::request::ListRooms>(asked)) {
                    app.lines.list_failed(std::move(value.message));
                } else {
                    // A failed leave or close leaves the player in the room,
                    // unless the server refused because the player is not
                    // (or no longer) in it.
                    forget_refused_room(app, asked, value.status);
                    if (const auto* join = asked ? std::get_if<api::request::JoinRoom>(&*asked) : nullptr) {
                        password_join_refused(app, *join, value.message);
                    }
                    // A refused report is one the server will never take: the room is gone.
                    if (answers<api::request::ReportGameEnded>(asked) && value.status >= 400 && value.status < 500) {
                        record_game_end_reported(app);
                    }
                    // The relays' rounds are the client's own, not the
                    // player's: the next round asks again, unsaid. A report
                    // refused for good is answered all the same.
                    if (const auto* report = asked ? std::get_if<api::request::ReportRelayPings>(&*asked) : nullptr) {
                        if (value.status >= 400 && value.status < 500) relay_pings_answered(app, *report);
                        return;
                    }
                    if (answers<api::request::ListRelays>(asked)) return;
                    app.lines.failed(std::move(value.message));
                }
            },
            std::move(*result));
    }
}

void poll_folder_search(LobbyApp& app) {
    std::optional<FolderSearch> searched = app.tasks.folder_search.take_outcome();
    if (!searched) return;
    if (searched->asked) {
        if (!searched->found) {
            app.lines.settings_failed("未自动找到游戏目录，请点击“选择目录”定位红警2或尤里的复仇安装目录");
            return;
        }
        set_game_path(app, std::move(*searched->found));
        store_settings(app);
        app.lines.show("已自动检测到红警游戏目录");
        return;
    }
    // A folder the player typed or picked meanwhile stays.
    if (!searched->found || !trim_unicode_whitespace(app.launch.game_path).empty()) return;
    set_game_path(app, std::move(*searched->found));
    if (searched->save_found) {
        // As the start-up's own save: a failure is not shown.
        (void)settings::save_settings_to(
            app.paths.settings_file,
            settings::ClientSettings{app.launch.game_path, app.lobby.nickname, app.lobby.player_key});
    }
}

void poll_folder_pick(LobbyApp& app) {
    std::optional<FolderPick> picked = app.tasks.folder_pick.take_outcome();
    if (!picked) return;
    if (!picked->folder) {
        if (picked->then_install_runtime) {
            app.lines.settings_failed("请先选择包含 gamemd.exe、ra2.mix、ra2md.mix 和 binkw32.dll 的红警游戏目录：" +
                                      picked->folder.error());
            app.lines.show("尚未选择有效的红警游戏目录");
        } else {
            app.lines.settings_failed(picked->folder.error());
        }
        return;
    }
    set_game_path(app, std::move(*picked->folder));
    store_settings(app);
    // Into the folder as chosen: a folder without the game makes the install
    // say why, rather than open the dialog again.
    if (picked->then_install_runtime) install_runtime_into_game_path(app);
}

void poll_runtime_install(LobbyApp& app) {
    std::optional<Status> outcome = app.tasks.runtime_install.take_outcome();
    if (!outcome) return;
    if (!outcome->ok()) {
        app.launch.runtime_ready = false;
        app.lines.settings_failed(outcome->error());
        app.lines.show("运行库安装失败");
        return;
    }
    release_held_back_start(app);
    store_settings(app);
    app.lines.show(app.launch.runtime_ready ? "CnCNet YR 运行库已安装并配置完成"
                                            : "安装已结束，但未检测到完整运行库文件");
}

void poll_update_install(LobbyApp& app) {
    std::optional<Status> outcome = app.tasks.update_install.take_outcome();
    if (!outcome) return;
    if (outcome->ok()) {
        app.lines.show("更新安装完成");
        app.windows.update = false;
        app.update.installed_sha256 = app.update.installing_sha256;
        app.update.info.reset();
    } else {
        app.lines.failed(outcome->error());
        app.lines.show("更新失败");
    }
}

void recheck_runtime(LobbyApp& app) {
    if (!app.launch.runtime_ready && !trim_unicode_whitespace(app.launch.game_path).empty()) {
        app.launch.runtime_ready = launcher::is_runtime_ready(app.launch.game_path);
    }
}

void recheck_game_folder(LobbyApp& app, std::uint64_t now) {
    if (!app.windows.settings) return;
    if (app.launch.last_folder_check &&
        !whole_seconds_passed(*app.launch.last_folder_check, now, folder_check_period_ms)) {
        return;
    }
    check_game_folder(app);
    app.launch.last_folder_check = now;
}

void schedule_rooms_refresh(LobbyApp& app, std::uint64_t now) {
    if (!app.lobby.rooms_request_pending &&
        whole_seconds_passed(app.lobby.last_rooms_refresh, now, rooms_refresh_period_ms)) {
        request_room_list(app, now);
    }
}

void schedule_update_check(LobbyApp& app, std::uint64_t now) {
    if (!app.update.last_check || whole_seconds_passed(*app.update.last_check, now, update_check_period_ms)) {
        request_update_check(app, now);
    }
}

void recheck_chinese_font(LobbyApp& app, std::uint64_t now) {
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    if (!room || !launcher::needs_chinese_font(*room)) {
        app.launch.chinese_font_missing = false;
        app.launch.last_font_check.reset();
        return;
    }
    if (app.launch.last_font_check && !whole_seconds_passed(*app.launch.last_font_check, now, folder_check_period_ms)) {
        return;
    }
    app.launch.last_font_check = now;
    // A folder that is not set or not there says why at the start instead.
    const Result<std::string> folder = launcher::normalize_game_path(app.launch.game_path);
    app.launch.chinese_font_missing =
        folder && platform::path_info(*folder).is_directory && !launcher::has_chinese_font(*folder);
}

void run_frame_steps(LobbyApp& app, std::uint64_t now) {
    follow_server_address(app);
    drain_api_results(app, now);
    follow_maps(app, now);
    follow_room_events(app);
    follow_room_map(app);
    follow_relay_pings(app, now);
    send_chat_lines(app);
    poll_game_start(app);
    poll_game_watch(app);
    poll_folder_search(app);
    poll_folder_pick(app);
    poll_runtime_install(app);
    // After every step that changes the room or the start, so that a ticket
    // held back for the runtime starts in the frame that installed it.
    begin_game_start(app);
    poll_update_install(app);
    recheck_runtime(app);
    recheck_game_folder(app, now);
    recheck_chinese_font(app, now);
    schedule_rooms_refresh(app, now);
    schedule_update_check(app, now);
    app.lines.tick(now);
}

}  // namespace vantorel::app
