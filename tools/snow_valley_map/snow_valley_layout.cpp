#include "snow_valley_map/snow_valley_layout.h"

#include <stdexcept>

namespace vantorel::tools::snow_valley {
namespace {

// 60 x 60 leaves a compact duel map; the local area keeps two cells of border
// at the sides and four rows at top and bottom, where the screen edge hides them.
constexpr int map_width = 60;
constexpr int map_height = 60;
constexpr Rect local_area{2, 4, 56, 52};

// Player one's start, counted in the local area's columns and rows from its
// top left corner: twelve cells in, ten rows down.
constexpr int start_column_offset = 24;
constexpr int start_row_offset = 10;

// Buildings need the ground around a start; resources keep this far away.
constexpr int clear_radius_squared = 36;

// Ore is overlay types 102 to 121 and gems 27 to 38 in the game's rules; the
// overlay data is the growth stage, 0 to 11, which sets what a cell is worth.
constexpr std::uint8_t first_ore = 102;
constexpr int ore_variants = 20;
constexpr std::uint8_t first_gem = 27;
constexpr int gem_variants = 12;
constexpr int richest_stage = 11;

enum class Resource { ore, gems };

struct ResourceField {
    int dx;  // From player one's start, in cells.
    int dy;
    int radius_squared;
    int stage_drop;  // How many growth stages the field loses from its middle to its rim.
    Resource kind;
};

constexpr std::array<ResourceField, 4> player_one_fields{{
    {10, 0, 13, 8, Resource::ore},   // Beside the base, toward the valley floor.
    {1, 11, 8, 7, Resource::ore},    // Below the base.
    {8, 24, 10, 6, Resource::ore},   // Out along the edge, to expand to.
    {20, -4, 5, 4, Resource::gems},  // Toward the middle, contested.
}};

struct Colour {
    int red;
    int green;
    int blue;
};

void put_pixel(Bytes& pixels, Colour colour) {
    pixels.push_back(static_cast<std::uint8_t>(colour.blue));
    pixels.push_back(static_cast<std::uint8_t>(colour.green));
    pixels.push_back(static_cast<std::uint8_t>(colour.red));
}

Colour preview_colour(Cell cell, std::uint8_t overlay, std::uint8_t stage) {
    if (overlay == no_overlay) {
        // A faint fixed speckle, so the preview reads as snow rather than a blank panel.
        const int speckle = (cell.x * 37 + cell.y * 11) % 9 - 4;
        return Colour{226 + speckle, 231 + speckle, 242 + speckle};
    }
    // Richer cells are drawn darker.
    const int depth = 3 * stage;
    if (overlay >= first_gem && overlay < first_gem + gem_variants) return Colour{170 - depth, 90, 210 - depth};
    return Colour{230 - depth, 190 - 2 * depth, 70 - depth};
}

void place_field(SnowValley& map, Cell centre, const ResourceField& field) {
    const int reach = field.radius_squared;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (int dx = -reach; dx <= reach; ++dx) {
            const int distance_squared = dx * dx + dy * dy;
            if (distance_squared > field.radius_squared) continue;
            const Cell cell{centre.x + dx, centre.y + dy};
            if (!map.geometry.in_local_area(cell)) throw std::logic_error("a resource field leaves the local area");
            for (const Cell& start : map.starts) {
                const int sx = cell.x - start.x;
                const int sy = cell.y - start.y;
                if (sx * sx + sy * sy < clear_radius_squared) throw std::logic_error("a resource field crowds a start");
            }
            const std::size_t at = overlay_index(cell);
            if (map.overlay[at] != no_overlay) throw std::logic_error("two resource fields overlap");
            const bool gems = field.kind == Resource::gems;
            const int variant =
                gems ? (cell.x * 5 + cell.y * 3) % gem_variants : (cell.x * 7 + cell.y * 3) % ore_variants;
            map.overlay[at] = static_cast<std::uint8_t>((gems ? first_gem : first_ore) + variant);
            map.overlay_data[at] =
                static_cast<std::uint8_t>(richest_stage - distance_squared * field.stage_drop / field.radius_squared);
        }
    }
}

PreviewImage draw_preview(const SnowValley& map) {
    // One pixel per cell of the local area's rectangle: twice its width less
    // one across, its height down, the proportions the game's own maps use.
    const Rect& local = map.geometry.local();
    PreviewImage image{2 * local.width - 1, local.height, {}};
    image.pixels.reserve(static_cast<std::size_t>(image.width * image.height * 3));
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            const Cell cell = map.geometry.cell_at(2 * local.left + column, local.top + row);
            const std::size_t at = overlay_index(cell);
            put_pixel(image.pixels, preview_colour(cell, map.overlay[at], map.overlay_data[at]));
        }
    }
    return image;
}

}  // namespace

std::size_t overlay_index(Cell cell) {
    return static_cast<std::size_t>(cell.x) + overlay_plane_side * static_cast<std::size_t>(cell.y);
}

SnowValley design_snow_valley() {
    const MapGeometry geometry(map_width, map_height, local_area);
    const Cell first_start =
        geometry.cell_at(2 * local_area.left + start_column_offset, local_area.top + start_row_offset);
    SnowValley map{geometry,
                   {first_start, geometry.mirrored(first_start)},
                   {},
                   Bytes(overlay_plane_size, no_overlay),
                   Bytes(overlay_plane_size, 0),
                   {}};
    for (const Cell& start : map.starts) {
        if (!geometry.in_local_area(start)) throw std::logic_error("a start lies outside the local area");
    }
    for (const Cell& cell : geometry.cells()) map.tiles.push_back(TileRecord{cell});
    for (const ResourceField& field : player_one_fields) {
        const Cell centre{first_start.x + field.dx, first_start.y + field.dy};
        place_field(map, centre, field);
        place_field(map, geometry.mirrored(centre), field);
    }
    map.preview = draw_preview(map);
    return map;
}

Bytes tile_pack_bytes(const std::vector<TileRecord>& tiles) {
    Bytes bytes;
    bytes.reserve(tiles.size() * 11 + 4);
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    };
    for (const TileRecord& record : tiles) {
        put(static_cast<std::uint16_t>(record.cell.x), 2);
        put(static_cast<std::uint16_t>(record.cell.y), 2);
        put(static_cast<std::uint32_t>(record.tile), 4);
        put(record.subtile, 1);
        put(record.level, 1);
        put(record.ice_growth, 1);
    }
    put(0, 4);
    return bytes;
}

}  // namespace vantorel::tools::snow_valley
