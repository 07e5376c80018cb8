/*
 * Keeps the last launched game in a small file so that its end can still be reported after a
 * restart. A launch writes a fresh record, a report sends the end to the server, and the record is
 * marked only by a separate call, so an end that was sent but never marked can be sent again. No
 * copy is held in memory: each query or change reads the file anew.
 */
#include "app/game_record.h"

#include "app/lobby_requests.h"
#include "app/server_version.h"
#include "launcher/game_folder.h"
#include "launcher/game_stats.h"
#include "platform/clock.h"
#include "settings/game_record.h"

namespace vantorel::app {
namespace {

settings::GameRecord read(const LobbyApp& app) {
    return app.paths.game_record.empty() ? settings::GameRecord{} : settings::load_game_record(app.paths.game_record);
}

void write(const LobbyApp& app, const settings::GameRecord& record) {
    // A record that cannot be written only costs the protection after a restart.
    if (!app.paths.game_record.empty()) (void)settings::save_game_record(app.paths.game_record, record);
}

}  // namespace

std::uint64_t recorded_game_id(const LobbyApp& app) { return read(app).game_id; }

void record_launched_game(LobbyApp& app, std::uint64_t game_id, const std::string& server, const std::string& room_id) {
    write(app, settings::GameRecord{game_id, server, room_id, false});
}

void record_game_end_reported(LobbyApp& app) {
    settings::GameRecord record = read(app);
    // With nothing recorded or the mark already set, the file is left unwritten.
    if (record.game_id == 0 || record.end_reported) return;
    record.end_reported = true;
    write(app, record);
}

void report_game_end(LobbyApp& app, const std::string& server, const std::string& room_id, GameEnded ended) {
    // The record stays unmarked here, since sending does not prove the server took the report.
    api::request::ReportGameEnded report{server, room_id, app.lobby.nickname, server_key_for(app, server)};
    // Only a server that keeps results is sent one.
    const protocol::ServerInfo* info = server == app.lobby.described_address ? v2_server(app) : nullptr;
    if (ended.recorded && info != nullptr && info->has(protocol::feature::results)) {
        report.result = std::move(ended.result);
    }
    send_request(app, std::move(report));
}

void report_missed_game_end(LobbyApp& app) {
    // Not while this run watches a game of its own.
    if (app.tasks.game_watch.running() || app.tasks.game_start.running()) return;
    const settings::GameRecord record = read(app);
    // A record from another server waits until that server is the one followed.
    if (record.game_id == 0 || record.end_reported || record.server != app.lobby.described_address) return;
    // A report still awaiting its answer is enough; a repeated call must not send a second.
    if (awaiting<api::request::ReportGameEnded>(app)) return;
    send_request(app, api::request::ReportGameEnded{record.server, record.room_id, app.lobby.nickname,
                                                    server_key_for(app, record.server)});
}

std::optional<protocol::GameResult> finished_game_result(const std::string& game_path, std::uint64_t launched_at) {
    const Result<std::string> folder = launcher::normalize_game_path(game_path);
    if (!folder) return std::nullopt;
    // A failed read ends as nullopt, just like an absent result, so the caller cannot tell them
    // apart.
    Result<std::optional<protocol::GameResult>> read = launcher::read_game_stats(*folder, launched_at);
    if (!read) return std::nullopt;
    return std::move(*read);
}

std::uint64_t launch_time_now() {
    constexpr std::uint64_t coarseness = 2'000'000'000;  // 2 s in nanoseconds
    const auto now = static_cast<std::uint64_t>(platform::unix_time_nanoseconds());
    // 5 s gives 3 s; 1.5 s gives 0, where the unsigned subtraction would wrap to a huge time.
    return now > coarseness ? now - coarseness : 0;
}

}  // namespace vantorel::app
