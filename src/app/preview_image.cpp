#include "app/preview_image.h"

// next_in as a pointer to const bytes.
#define ZLIB_CONST
#include <zlib.h>

#include <cstring>
#include <memory>

// PNG only, no files, no floating-point formats; a side past the limit is
// refused by stb_image itself as well, before it allocates. stb_image is
// handed only a PNG whose pixel data zlib has inflated to exactly what its
// size needs, so its own inflate buffer never grows past that.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 1024
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace vantorel::app {
namespace {

static_assert(STBI_MAX_DIMENSIONS == largest_preview_side);

constexpr unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t big_endian_u32(const char* bytes) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

// Walks the chunks after the signature up to IEND, handing each one's type
// and data to visit, which says whether to go on. False when a chunk's
// stated length passes the bytes there are (stb_image grows its buffer by
// a chunk's stated length before it reads the chunk, so a lying length
// would cost gigabytes of memory), when visit stops, or when there is no
// IEND.
template <typename Visit>
bool walk_chunks(std::string_view bytes, Visit visit) {
    std::size_t at = sizeof png_signature;
    while (bytes.size() - at >= 12) {
        const std::uint64_t length = big_endian_u32(bytes.data() + at);
        if (length > bytes.size() - at - 12) return false;
        const std::string_view type = bytes.substr(at + 4, 4);
        if (!visit(type, bytes.substr(at + 8, static_cast<std::size_t>(length)))) return false;
        at += 12 + static_cast<std::size_t>(length);
        if (type == "IEND") return true;
    }
    return false;
}

// How many bytes the pixel data of a PNG of this size and IHDR format
// inflates to: each row's filter byte and packed samples, row after row,
// or pass after pass of Adam7 when interlaced (a pass with no pixels has no
// rows). 0 for a format PNG does not have.
std::uint64_t pixel_data_size(std::uint32_t width, std::uint32_t height, std::string_view ihdr) {
    const unsigned bit_depth = static_cast<unsigned char>(ihdr[8]);
    const unsigned colour_type = static_cast<unsigned char>(ihdr[9]);
    const bool deflate_and_filter_0 = ihdr[10] == 0 && ihdr[11] == 0;
    const unsigned interlace = static_cast<unsigned char>(ihdr[12]);
    unsigned channels = 0;
    bool depth_allowed = bit_depth == 8 || bit_depth == 16;
    switch (colour_type) {
        case 0:  // grey
            channels = 1;
            depth_allowed = depth_allowed || bit_depth == 1 || bit_depth == 2 || bit_depth == 4;
            break;
        case 3:  // palette
            channels = 1;
            depth_allowed = bit_depth == 1 || bit_depth == 2 || bit_depth == 4 || bit_depth == 8;
            break;
        case 2: channels = 3; break;  // RGB
        case 4: channels = 2; break;  // grey and alpha
        case 6: channels = 4; break;  // RGBA
        default: return 0;
    }
    if (!depth_allowed || !deflate_and_filter_0 || interlace > 1) return 0;
    const std::uint64_t bits_per_pixel = std::uint64_t{channels} * bit_depth;
    const auto rows_of = [&](std::uint64_t columns, std::uint64_t rows) {
        return columns == 0 || rows == 0 ? 0 : rows * (1 + (columns * bits_per_pixel + 7) / 8);
    };
    if (interlace == 0) return rows_of(width, height);
    // Adam7's passes: the first column and row, and the steps between.
    struct Pass {
        std::uint32_t x, y, dx, dy;
    };
    constexpr Pass passes[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                               {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    std::uint64_t size = 0;
    for (const Pass& pass : passes) {
        const std::uint64_t columns = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
        const std::uint64_t rows = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
        size += rows_of(columns, rows);
    }
    return size;
}

struct EndInflate {
    void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// Whether the chunks fit their bytes and the IDAT chunks hold one zlib
// stream that inflates to exactly the bytes the image needs. The stream is
// inflated a piece at a time into a small buffer and counted, never kept,
// and stopped as soon as it passes what is needed: stb_image would grow
// its buffer for as long as the stream goes on, gigabytes for a few
// megabytes of zeros. Bytes after the stream's end are left unread, as
// stb_image leaves them; a wrong checksum at its end is damage, and so is
// an empty IDAT first (stb_image would copy it into a buffer it has not
// made yet).
bool pixel_data_fits(std::string_view bytes, std::uint64_t needed) {
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return false;
    const std::unique_ptr<z_stream, EndInflate> end_inflate(&stream);
    std::uint64_t inflated = 0;
    bool ended = false;
    unsigned char piece[16384];
    const bool whole = walk_chunks(bytes, [&](std::string_view type, std::string_view data) {
        if (type != "IDAT" || ended) return true;
        if (data.empty() && stream.total_in == 0) return false;
        stream.next_in = reinterpret_cast<const Bytef*>(data.data());
        stream.avail_in = static_cast<uInt>(data.size());
        do {
            stream.next_out = piece;
            stream.avail_out = sizeof piece;
            const int status = inflate(&stream, Z_NO_FLUSH);
            inflated += sizeof piece - stream.avail_out;
            if (inflated > needed) return false;
            if (status == Z_STREAM_END) {
                ended = true;
                return true;
            }
            // Z_BUF_ERROR: this chunk is used up, the stream goes on in the next.
            if (status == Z_BUF_ERROR) return true;
            if (status != Z_OK) return false;
        } while (stream.avail_out == 0);
        return true;
    });
    return whole && ended && inflated == needed;
}

struct FreeImage {
    void operator()(stbi_uc* pixels) const { stbi_image_free(pixels); }
};

}  // namespace

Result<PngSize> read_png_size(std::string_view bytes) {
    // The signature, then the IHDR chunk first: its length (13), its type,
    // then the width and height.
    if (bytes.size() < 8 + 8 + 13 || std::memcmp(bytes.data(), png_signature, sizeof png_signature) != 0 ||
        big_endian_u32(bytes.data() + 8) != 13 || bytes.substr(12, 4) != "IHDR") {
        return fail(std::string(preview_not_png_text));
    }
    return PngSize{big_endian_u32(bytes.data() + 16), big_endian_u32(bytes.data() + 20)};
}

Result<PreviewImage> decode_preview_png(std::string_view bytes, std::uint64_t announced_width,
                                        std::uint64_t announced_height) {
    const Result<PngSize> size = read_png_size(bytes);
    if (!size) return size.failure();
    if (size->width == 0 || size->height == 0) return fail(std::string(preview_damaged_text));
    if (size->width > largest_preview_side || size->height > largest_preview_side) {
        return fail(std::string(preview_too_large_text));
    }
    const bool announced = announced_width != 0 || announced_height != 0;
    if (announced && (size->width != announced_width || size->height != announced_height)) {
        return fail(std::string(preview_size_mismatch_text));
    }
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return fail(std::string(preview_too_large_text));
    const std::uint64_t needed = pixel_data_size(size->width, size->height, bytes.substr(16, 13));
    if (needed == 0 || !pixel_data_fits(bytes, needed)) return fail(std::string(preview_damaged_text));
    int width = 0;
    int height = 0;
    int channels = 0;
    const std::unique_ptr<stbi_uc, FreeImage> pixels(
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                              &height, &channels, 4));
    if (!pixels || width != static_cast<int>(size->width) || height != static_cast<int>(size->height)) {
        return fail(std::string(preview_damaged_text));
    }
    PreviewImage image{width, height, {}};
    image.rgba.assign(pixels.get(),
                      pixels.get() + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    return image;
}

}  // namespace vantorel::app
