#pragma once

// A map's preview as the window draws it: 8-bit RGBA pixels, rows from the
// top. Decoded from the server's PNG with stb_image, built for PNG only and
// for no side past largest_preview_side, and only after the PNG's own
// header has said a size the catalogue announced and zlib has inflated its
// pixel data to exactly what that size needs.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace vantorel::app {

// The longest side of a preview taken (the game's own previews are a few
// hundred pixels across).
inline constexpr int largest_preview_side = 1024;

inline constexpr std::string_view preview_not_png_text = "地图预览图不是 PNG 图片";
inline constexpr std::string_view preview_too_large_text = "地图预览图尺寸过大";
inline constexpr std::string_view preview_size_mismatch_text = "地图预览图的尺寸与地图列表不符";
inline constexpr std::string_view preview_damaged_text = "地图预览图已损坏，无法显示";

struct PreviewImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes

    bool operator==(const PreviewImage&) const = default;
};

// The width and height a PNG's IHDR states, or the text why it is no PNG.
struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
Result<PngSize> read_png_size(std::string_view bytes);

// Decodes a PNG whose IHDR states the announced width and height (none
// announced: 0, 0), neither side above largest_preview_side, whose pixel
// data inflates to no more and no less than that size needs (so a bomb
// costs no memory); anything else is refused before a pixel is decoded. Takes time: never on the interface
// thread.
Result<PreviewImage> decode_preview_png(std::string_view bytes, std::uint64_t announced_width,
                                        std::uint64_t announced_height);

}  // namespace vantorel::app
