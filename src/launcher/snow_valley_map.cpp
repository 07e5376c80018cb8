#include "launcher/snow_valley_map.h"

// The map's bytes, linked in by the build (see cmake/embed_asset.cmake).
extern "C" const char vantorel_asset_snow_valley_map_begin[];
extern "C" const char vantorel_asset_snow_valley_map_end[];

namespace vantorel::launcher {

std::string_view snow_valley_map() {
    return std::string_view(vantorel_asset_snow_valley_map_begin,
                            static_cast<std::size_t>(vantorel_asset_snow_valley_map_end -
                                                     vantorel_asset_snow_valley_map_begin));
}

}  // namespace vantorel::launcher
