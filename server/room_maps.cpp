// The rooms' maps: the catalogue a store serves and the host's choice.

#include <algorithm>
#include <cstdint>

#include "protocol/game_options.h"
#include "server/room_slots.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

Refusal map_not_found() { return {RefusalKind::not_found, "地图不存在"}; }

}  // namespace

void RoomStore::set_catalogue(std::shared_ptr<const MapCatalogue> catalogue) {
    // A null catalogue leaves the current one in place, since check_map and apply_map dereference
    // catalogue_ without testing it.
    if (!catalogue) return;
    catalogue_ = std::move(catalogue);
    // The function built here holds its own reference to the catalogue, so it must be rebuilt with
    // each change; otherwise seats would be counted against the old maps.
    start_positions_ = positions_in(catalogue_);
}

// A room without a map id gets the built-in count, and an id the catalogue lacks gives nullopt.
StartPositions RoomStore::positions_in(std::shared_ptr<const MapCatalogue> catalogue) {
    return [catalogue = std::move(catalogue)](const protocol::Room& room) -> std::optional<std::uint8_t> {
        if (!room.map_id) return built_in_start_positions(room);
        const std::optional<std::size_t> players = catalogue->players(*room.map_id);
        if (!players) return std::nullopt;
        return static_cast<std::uint8_t>(*players);
    };
}

std::optional<Refusal> RoomStore::check_map(std::string_view map_id) const {
    if (catalogue_->find(map_id) == nullptr) return map_not_found();
    return std::nullopt;
}

std::optional<Refusal> RoomStore::apply_map(Entry& entry, std::string_view map_id) {
    const CatalogueMap* map = catalogue_->find(map_id);
    if (map == nullptr) return map_not_found();
    // Edits go to a copy, so a refusal from check_seats leaves the entry's room as it was.
    protocol::Room changed = entry.room;
    changed.map_id = map->entry.id;
    // The new map id must already be set, because the count is looked up through it.
    const std::uint8_t positions = start_positions_of(changed, start_positions_);
    // A start the new map does not have becomes random; players beyond its
    // starts refuse the map (spectators watch on any map).
    for (protocol::Member& member : changed.members) {
        // With 4 positions, start 4 stays and start 6 becomes random.
        if (member.start && *member.start > positions) member.start = protocol::start_random;
    }
    for (protocol::Computer& computer : changed.computers) {
        if (computer.start > positions) computer.start = protocol::start_random;
    }
    if (auto refused = check_seats(changed, positions)) return refused;
    changed.map_name = map->entry.name;
    changed.map_file = map->entry.file_name;
    entry.room = std::move(changed);
    return std::nullopt;
}

}  // namespace vantorel::server
