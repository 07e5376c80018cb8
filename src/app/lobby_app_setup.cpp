#include "app/lobby_app_setup.h"

#include "api/api_worker.h"
#include "api/player_key.h"
#include "api/server_address.h"
#include "app/game_start.h"
#include "app/lobby_requests.h"
#include "app/server_version.h"
#include "common/build_config.h"
#include "common/text.h"
#include "launcher/game_folder.h"
#include "launcher/game_launch.h"
#include "launcher/map_files.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace vantorel::app {

AppPaths default_app_paths() {
    const std::string folder = platform::executable_folder();
    const Result<std::string> executable = platform::executable_path();
    return AppPaths{platform::join_path(folder, settings::settings_file_name),
                    platform::join_path(folder, launcher::launch_log_file_name),
                    platform::join_path(folder, font_cache_file_name),
                    executable ? *executable + std::string(update_leftover_suffix) : std::string(),
                    platform::join_path(folder, settings::game_record_file_name),
                    platform::join_path(folder, launcher::maps_folder_name)};
}

void remove_update_leftover(const std::string& leftover) {
    // Still in use when the client that was replaced runs on: the next start tries again.
    if (!leftover.empty() && platform::path_info(leftover).exists) (void)platform::remove_file(leftover);
}

void start_api_worker(LobbyApp& app) {
    // The worker holds its channel ends and the client: it can outlive the
    // state, and ends once the request sender is gone.
    auto [request_sender, request_receiver] = make_channel<api::ApiRequest>();
    app.tasks.api.requests = std::move(request_sender);
    app.tasks.api.unanswered.clear();
    (void)app.tasks.api.results.start(
        [client = app.client, requests = std::move(request_receiver)](const StopFlag&,
                                                                      Sender<api::ApiResult>& results) mutable {
            api::run_api_worker(*client, std::move(requests), std::move(results));
        });
}

LobbyApp create_lobby_app(AppPaths paths, std::uint64_t now) {
    LobbyApp app;
    app.paths = std::move(paths);
    remove_update_leftover(app.paths.update_leftover);
    settings::ClientSettings settings = settings::load_settings_at_start(app.paths.settings_file);
    const bool search = trim_unicode_whitespace(settings.game_path).empty();
    // A fresh nickname is saved at once; the folder found later joins it.
    const bool save_found = trim_unicode_whitespace(settings.nickname).empty();

    start_api_worker(app);

    app.outside = lobby_outside(app.client);
    app.lobby.server_address = api::default_server_address();
    app.lobby.described_address = app.lobby.server_address;
    app.update.public_key = build_config::update_public_key;
    // Which version the server speaks, asked before the first list (which
    // goes as version 1, as does everything until the answer).
    describe_server(app);
    // The first list neither marks a request pending nor starts the refresh clock.
    send_request(app, api::request::ListRooms{app.lobby.server_address});

    settings::settle_nickname(settings, app.paths.settings_file);
    settings::settle_player_key(settings, app.paths.settings_file, api::is_player_key, api::make_player_key);
    app.launch.game_path = std::move(settings.game_path);
    app.lobby.nickname = std::move(settings.nickname);
    app.lobby.player_key = settings.player_key.value_or(std::string());
    load_game_record(app);
    app.launch.game_folder_valid = launcher::is_valid_game_folder(app.launch.game_path);
    app.launch.runtime_ready = launcher::is_runtime_ready(app.launch.game_path);
    app.lobby.last_rooms_refresh = now;
    // Without a thread the player finds the folder with the settings window's buttons.
    if (search) {
        (void)app.tasks.folder_search.start([save_found](TaskProgress&) {
            return FolderSearch{launcher::detect_game_folder(), false, save_found};
        });
    }
    return app;
}

LobbyApp create_lobby_app() { return create_lobby_app(default_app_paths(), platform::monotonic_milliseconds()); }

}  // namespace vantorel::app
