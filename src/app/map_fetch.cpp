#include "app/map_fetch.h"

#include <algorithm>
#include <utility>

#include "api/lobby_client.h"
#include "app/actions.h"
#include "app/map_catalogue.h"
#include "app/server_version.h"
#include "launcher/map_files.h"

namespace vantorel::app {
namespace {

std::uint8_t percent_of(std::size_t received, std::size_t announced) {
    return static_cast<std::uint8_t>(announced == 0 ? 100 : std::min<std::size_t>(100, received * 100 / announced));
}

std::string downloading_text(const std::string& name, std::uint8_t percent) {
    return "正在下载地图 " + name + " … " + std::to_string(percent) + "%";
}

// What the fetch's thread needs, taken by value on the interface thread.
struct FetchOrder {
    std::string map_id;
    std::string name;
    std::string server;
    std::string server_key;
    bool server_lists_maps = false;
    // The catalogue's size for the map when it lists it, else the cap.
    std::size_t size_limit = launcher::map_file_size_limit;
    std::string maps_folder;
    api::DownloadLimits limits;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<api::LobbyClient> client;
};

MapFetched fetch_map(const FetchOrder& order, TaskProgress& progress) {
    if (!launcher::is_map_id(order.map_id)) return {order.map_id, fail("地图编号无效")};
    // A file kept before counts only once its bytes have the id's hash again.
    if (launcher::read_kept_map(order.maps_folder, order.map_id)) return {order.map_id, {}};
    if (!order.server_lists_maps) return {order.map_id, fail("缺少地图文件，此服务器不提供地图下载")};
    progress.set_progress(0, downloading_text(order.name, 0));
    const auto report = [&](std::size_t received, std::size_t announced) {
        if (order.cancel->load()) return false;
        const std::uint8_t percent = percent_of(received, announced);
        progress.set_progress(percent, downloading_text(order.name, percent));
        return true;
    };
    Result<std::string> bytes = order.client->fetch_map_file(order.server, order.server_key, order.map_id,
                                                             order.size_limit, report, order.limits);
    if (!bytes) return {order.map_id, bytes.failure()};
    return {order.map_id, launcher::keep_map(order.maps_folder, order.map_id, *bytes)};
}

void end_fetch(LobbyApp& app) {
    RoomMap& map = app.room_map;
    if (map.cancel) map.cancel->store(true);
    // A fetch still under way goes on with its own objects; what it keeps
    // is checked again before use.
    app.tasks.map_file = BackgroundTask<MapFetched>();
    map.fetching.clear();
}

}  // namespace

std::string room_map_needed(const LobbyApp& app) {
    const std::optional<protocol::Room>& room = app.lobby.current_room;
    if (!room || !room->map_id || *room->map_id == launcher::builtin_map_id()) return {};
    return *room->map_id;
}

bool holds_room_map(const LobbyApp& app) {
    const std::string needed = room_map_needed(app);
    return needed.empty() || needed == app.room_map.verified;
}

std::string room_map_line(const LobbyApp& app) {
    const RoomMap& map = app.room_map;
    if (map.wanted.empty() || map.wanted == map.verified) return {};
    if (map.error) return "地图下载失败: " + *map.error;
    if (app.tasks.map_file.running()) return app.tasks.map_file.progress().message;
    return {};
}

void follow_room_map(LobbyApp& app) {
    RoomMap& map = app.room_map;
    if (std::optional<MapFetched> done = app.tasks.map_file.take_outcome()) {
        map.fetching.clear();
        if (done->map_id == map.wanted) {
            if (done->kept) {
                map.verified = done->map_id;
                map.error.reset();
            } else {
                map.error = done->kept.error();
            }
        }
    }

    const std::string wanted = room_map_needed(app);
    if (wanted != map.wanted) {
        map.wanted = wanted;
        map.error.reset();
        if (app.tasks.map_file.running() && map.fetching != wanted) end_fetch(app);
    }
    if (wanted.empty() || wanted == map.verified || map.error || app.tasks.map_file.running()) return;

    const protocol::Room& room = *app.lobby.current_room;
    const protocol::ServerInfo* server = v2_server(app);
    FetchOrder order{wanted,
                     room.map_name,
                     app.lobby.described_address,
                     server_key(app),
                     server != nullptr && server->has(protocol::feature::maps),
                     launcher::map_file_size_limit,
                     app.paths.maps_folder,
                     map.limits,
                     std::make_shared<std::atomic<bool>>(false),
                     app.client};
    if (const protocol::MapEntry* entry = find_map(app, wanted)) {
        order.size_limit = static_cast<std::size_t>(std::min<std::uint64_t>(order.size_limit, entry->size_bytes));
    }
    map.cancel = order.cancel;
    const std::string checking = "正在检查地图 " + room.map_name + " …";
    const Status started = app.tasks.map_file.start([order = std::move(order)](
                                                        TaskProgress& progress) { return fetch_map(order, progress); },
                                                    0, checking);
    if (!started) {
        map.error = started.error();
        return;
    }
    map.fetching = wanted;
}

void retry_map_download(LobbyApp& app) {
    app.lines.player_acted();
    app.room_map.error.reset();
}

}  // namespace vantorel::app
