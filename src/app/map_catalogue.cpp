#include "app/map_catalogue.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "api/map_downloads.h"
#include "app/room_view.h"
#include "app/server_version.h"

// The built-in map's preview, made from the map by the build (see
// tools/snow_valley_map) and linked in (cmake/embed_asset.cmake).
extern "C" const char vantorel_asset_builtin_map_preview_begin[];
extern "C" const char vantorel_asset_builtin_map_preview_end[];

namespace vantorel::app {
namespace {

void ask_catalogue(LobbyApp& app, std::uint64_t now) {
    if (!app.outside.fetch_maps || app.tasks.map_catalogue.running()) return;
    const std::string server = app.lobby.described_address;
    app.maps.followed = server;
    app.maps.servers[server].asked_at = now;
    auto fetch = app.outside.fetch_maps;
    const std::string key = server_key(app);
    (void)app.tasks.map_catalogue.start([fetch = std::move(fetch), server, key](TaskProgress&) {
        return CatalogueFetched{server, fetch(server, key)};
    });
}

void take_catalogue(LobbyApp& app) {
    std::optional<CatalogueFetched> fetched = app.tasks.map_catalogue.take_outcome();
    if (!fetched) return;
    ServerMaps& maps = app.maps.servers[fetched->server];
    if (!fetched->catalogue) {
        maps.error = fetched->catalogue.error();
        return;
    }
    maps.error.reset();
    maps.catalogue = std::move(*fetched->catalogue);
    // A preview that failed is tried again with the new catalogue.
    std::erase_if(app.maps.previews, [](const auto& entry) { return !entry.second.image; });
}

void take_preview(LobbyApp& app) {
    std::optional<PreviewFetched> fetched = app.tasks.map_preview.take_outcome();
    if (!fetched) return;
    app.maps.preview_fetching.clear();
    const auto found = app.maps.previews.find(fetched->map_id);
    if (found == app.maps.previews.end()) return;  // no longer wanted
    if (fetched->image) {
        found->second.image = std::make_shared<const PreviewImage>(std::move(*fetched->image));
        found->second.error.reset();
    } else {
        found->second.error = fetched->image.error();
    }
}

void fetch_preview(LobbyApp& app, const std::string& map_id) {
    const protocol::MapEntry* entry = find_map(app, map_id);
    const std::uint64_t width = entry != nullptr ? entry->preview_width : 0;
    const std::uint64_t height = entry != nullptr ? entry->preview_height : 0;
    BackgroundTask<PreviewFetched>::Work work;
    if (map_id == builtin_map_id()) {
        work = [map_id, width, height](TaskProgress&) {
            return PreviewFetched{map_id, decode_preview_png(builtin_map_preview_png(), width, height)};
        };
    } else {
        if (!app.outside.fetch_map_preview || entry == nullptr) return;
        auto fetch = app.outside.fetch_map_preview;
        work = [fetch = std::move(fetch), server = app.lobby.described_address, key = server_key(app), map_id, width,
                height](TaskProgress&) {
            Result<std::string> bytes = fetch(server, key, map_id, api::preview_byte_limit(width, height));
            if (!bytes) return PreviewFetched{map_id, bytes.failure()};
            return PreviewFetched{map_id, decode_preview_png(*bytes, width, height)};
        };
    }
    if (app.tasks.map_preview.start(std::move(work))) app.maps.preview_fetching = map_id;
}

// A create form's choice stays one of the catalogue's maps: the built-in
// map, else the first, when the one chosen is not (or none is).
void keep_form_choice(LobbyApp& app) {
    const protocol::MapsResponse* catalogue = map_catalogue(app);
    if (catalogue == nullptr) return;
    std::string& chosen = app.create_form.map_id;
    if (find_map(app, chosen) != nullptr) return;
    chosen.clear();
    if (catalogue->maps.empty()) return;
    chosen = find_map(app, builtin_map_id()) != nullptr ? std::string(builtin_map_id()) : catalogue->maps.front().id;
}

std::vector<std::string> wanted_previews(const LobbyApp& app) {
    std::vector<std::string> wanted;
    const auto want = [&wanted](const std::string& map_id) {
        if (!map_id.empty() && std::find(wanted.begin(), wanted.end(), map_id) == wanted.end())
            wanted.push_back(map_id);
    };
    if (app.windows.create_room) want(app.create_form.map_id);
    if (app.windows.room_map) want(app.maps.room_choice);
    const RoomView view = room_view(app);
    if (view.shown != nullptr && view.shown->map_id) want(*view.shown->map_id);
    return wanted;
}

void forget_unwanted_previews(LobbyApp& app, const std::vector<std::string>& wanted) {
    while (app.maps.previews.size() > kept_previews + wanted.size()) {
        auto oldest = app.maps.previews.end();
        for (auto it = app.maps.previews.begin(); it != app.maps.previews.end(); ++it) {
            if (std::find(wanted.begin(), wanted.end(), it->first) != wanted.end()) continue;
            if (oldest == app.maps.previews.end() || it->second.wanted_at < oldest->second.wanted_at) oldest = it;
        }
        if (oldest == app.maps.previews.end()) return;
        app.maps.previews.erase(oldest);
    }
}

}  // namespace

std::string_view builtin_map_preview_png() {
    return std::string_view(vantorel_asset_builtin_map_preview_begin,
                            static_cast<std::size_t>(vantorel_asset_builtin_map_preview_end -
                                                     vantorel_asset_builtin_map_preview_begin));
}

void follow_maps(LobbyApp& app, std::uint64_t now) {
    take_catalogue(app);
    take_preview(app);
    if (!maps_enabled(app)) return;
    const ServerMaps* maps = followed_maps(app);
    const bool picker_shown = app.windows.create_room || app.windows.room_map;
    if (app.maps.followed != app.lobby.described_address || maps == nullptr) {
        ask_catalogue(app, now);
    } else if (!maps->catalogue && maps->error && picker_shown && now >= maps->asked_at + catalogue_retry_ms) {
        ask_catalogue(app, now);
    }
    keep_form_choice(app);

    const std::vector<std::string> wanted = wanted_previews(app);
    for (const std::string& map_id : wanted) {
        MapPreview& preview = app.maps.previews[map_id];
        preview.wanted_at = now;
        const bool done = preview.image || preview.error;
        if (!done && !app.tasks.map_preview.running()) fetch_preview(app, map_id);
    }
    forget_unwanted_previews(app, wanted);
}

}  // namespace vantorel::app
