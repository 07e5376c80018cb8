// Map previews from the server's PNG: decoded when the file is what its
// header and the catalogue say, refused before any pixel when it is not.

#include <gtest/gtest.h>

#include <string>

#include "api/map_downloads.h"
#include "app/map_catalogue.h"
#include "app/preview_image.h"
#include "support/png_fixture.h"
#include "support/process_resources.h"

namespace vantorel::app {
namespace {

TEST(PreviewImage, APngAsAnnouncedGivesItsPixels) {
    const Result<PreviewImage> image = decode_preview_png(test::rgb_png(5, 3), 5, 3);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 5);
    EXPECT_EQ(image->height, 3);
    ASSERT_EQ(image->rgba.size(), 5u * 3u * 4u);
    // Pixel (4, 2): red its column, green its row, blue 200, opaque.
    const std::size_t at = (2 * 5 + 4) * 4;
    EXPECT_EQ(image->rgba[at], 4);
    EXPECT_EQ(image->rgba[at + 1], 2);
    EXPECT_EQ(image->rgba[at + 2], 200);
    EXPECT_EQ(image->rgba[at + 3], 255);
    EXPECT_TRUE(decode_preview_png(test::rgb_png(5, 3), 0, 0)) << "nothing announced: the header's size holds";
}

TEST(PreviewImage, APngThatIsNotWhatItSaysIsRefused) {
    const std::string good = test::rgb_png(8, 4);
    std::string bad_signature = good;
    bad_signature[1] = 'Q';
    std::string second_chunk_first = good;  // the IHDR's type renamed: no IHDR first
    second_chunk_first.replace(12, 4, "IDAT");
    const std::string huge = test::rgb_png(100000, 100000, 8, 4);
    // The first IDAT says it is 2 GiB long: believed, it would cost that much.
    std::string lying_chunk = good;
    lying_chunk.replace(33, 4, std::string("\x7F\xFF\xFF\xF0", 4));
    struct Case {
        const char* what;
        std::string bytes;
        std::uint64_t width;
        std::uint64_t height;
        std::string_view text;
    };
    const Case cases[] = {
        {"no bytes", "", 8, 4, preview_not_png_text},
        {"a JSON error", R"({"error":"找不到地图"})", 8, 4, preview_not_png_text},
        {"a JPEG",
         std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00", 20) +
             std::string(40, '\0'),
         8, 4, preview_not_png_text},
        {"a wrong signature", bad_signature, 8, 4, preview_not_png_text},
        {"no IHDR first", second_chunk_first, 8, 4, preview_not_png_text},
        {"cut inside the IHDR", good.substr(0, 20), 8, 4, preview_not_png_text},
        {"larger than the catalogue said", good, 4, 4, preview_size_mismatch_text},
        {"smaller than the catalogue said", good, 16, 8, preview_size_mismatch_text},
        {"a side past the limit", test::rgb_png(largest_preview_side + 1, 4, 8, 4), largest_preview_side + 1, 4,
         preview_too_large_text},
        {"a bomb's size, announced alike", huge, 100000, 100000, preview_too_large_text},
        {"a bomb's size, nothing announced", huge, 0, 0, preview_too_large_text},
        {"a header larger than its pixels", test::rgb_png(64, 64, 8, 4), 64, 64, preview_damaged_text},
        {"a zero width", test::rgb_png(0, 4, 8, 4), 0, 0, preview_damaged_text},
        {"cut after the header", good.substr(0, 45), 8, 4, preview_damaged_text},
        {"a chunk longer than the bytes there are", lying_chunk, 8, 4, preview_damaged_text},
        {"no IEND", good.substr(0, good.size() - 12), 8, 4, preview_damaged_text},
    };
    for (const Case& c : cases) {
        const Result<PreviewImage> image = decode_preview_png(c.bytes, c.width, c.height);
        ASSERT_FALSE(image) << c.what;
        EXPECT_EQ(image.error(), c.text) << c.what;
    }
}

// The pixel data inflates to exactly what the stated size and format need:
// a filter byte and the packed samples of each row, of each Adam7 pass when
// interlaced. 13 x 7 leaves every pass uneven: 287 bytes of RGB are the
// passes' 7 + 7 + 13 + 20 + 44 + 76 + 120, and 43 of 2-bit palette indices
// 2 + 2 + 2 + 4 + 6 + 12 + 15; one pixel has only the first pass. A byte
// short or over is damage, and so is more data than that.
TEST(PreviewImage, ThePixelDataIsExactlyWhatTheStatedSizeNeeds) {
    struct Case {
        const char* what;
        std::uint32_t width;
        std::uint32_t height;
        test::PngFormat format;
        std::size_t needed;
    };
    const Case cases[] = {
        {"RGB, 8 bits", 13, 7, {8, 2, 0}, 7 * (1 + 13 * 3)},
        {"RGBA, 16 bits", 13, 7, {16, 6, 0}, 7 * (1 + 13 * 8)},
        {"grey and alpha, 8 bits", 13, 7, {8, 4, 0}, 7 * (1 + 13 * 2)},
        {"grey, 16 bits", 13, 7, {16, 0, 0}, 7 * (1 + 13 * 2)},
        {"grey, 1 bit", 13, 7, {1, 0, 0}, 7 * (1 + 2)},
        {"palette, 4 bits", 13, 7, {4, 3, 0}, 7 * (1 + 7)},
        {"RGB, 8 bits, interlaced", 13, 7, {8, 2, 1}, 287},
        {"palette, 2 bits, interlaced", 13, 7, {2, 3, 1}, 43},
        {"RGBA, 8 bits, interlaced, one pixel", 1, 1, {8, 6, 1}, 5},
    };
    for (const Case& c : cases) {
        const auto png = [&](std::size_t bytes) {
            return test::png_file(c.width, c.height, c.format, test::stored_zlib(std::string(bytes, '\0')));
        };
        const Result<PreviewImage> image = decode_preview_png(png(c.needed), c.width, c.height);
        ASSERT_TRUE(image) << c.what << ": " << image.error();
        EXPECT_EQ(image->rgba.size(), std::size_t{c.width} * c.height * 4) << c.what;
        for (const std::size_t wrong : {c.needed - 1, c.needed + 1, c.needed + 100000}) {
            const Result<PreviewImage> refused = decode_preview_png(png(wrong), c.width, c.height);
            ASSERT_FALSE(refused) << c.what << ", " << wrong << " bytes";
            EXPECT_EQ(refused.error(), preview_damaged_text) << c.what << ", " << wrong << " bytes";
        }
    }
}

// The stream as encoders write it: compressed, split over many IDAT
// chunks, or with bytes after its end that no decoder reads. One cut short,
// whose checksum is wrong or that starts with an empty IDAT is damage.
TEST(PreviewImage, TheStreamIsReadAsEncodersWriteIt) {
    std::string rows;
    for (int y = 0; y < 40; ++y) {
        rows += '\0';
        for (int x = 0; x < 30 * 4; ++x) rows += static_cast<char>(x * y);
    }
    const test::PngFormat rgba{8, 6, 0};
    const std::string stream = test::deflated_zlib(rows);
    const Result<PreviewImage> whole = decode_preview_png(test::png_file(30, 40, rgba, stream), 30, 40);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->rgba[(39 * 30 + 29) * 4], static_cast<std::uint8_t>(29 * 4 * 39)) << "the last pixel's red";
    // The signature and the IHDR, then an IDAT of no bytes before the rest.
    std::string empty_idat_first = test::png_file(30, 40, rgba, stream);
    empty_idat_first.insert(8 + 25, test::png_chunk("IDAT", ""));
    std::string wrong_checksum = stream;
    wrong_checksum.back() = static_cast<char>(wrong_checksum.back() ^ 1);
    struct Case {
        const char* what;
        std::string png;
        bool decoded;
    };
    const Case cases[] = {
        {"IDAT chunks of 7 bytes", test::png_file(30, 40, rgba, stream, 7), true},
        {"bytes after the stream's end", test::png_file(30, 40, rgba, stream + "trailing"), true},
        {"a wrong checksum", test::png_file(30, 40, rgba, wrong_checksum), false},
        {"cut before its end", test::png_file(30, 40, rgba, stream.substr(0, stream.size() - 6)), false},
        {"an empty IDAT first", empty_idat_first, false},
    };
    for (const Case& c : cases) {
        const Result<PreviewImage> image = decode_preview_png(c.png, 30, 40);
        if (c.decoded) {
            ASSERT_TRUE(image) << c.what << ": " << image.error();
            EXPECT_EQ(*image, *whole) << c.what;
        } else {
            ASSERT_FALSE(image) << c.what;
            EXPECT_EQ(image.error(), preview_damaged_text) << c.what;
        }
    }
}

// A decompression bomb under the download's cap: a 1024 x 1024 RGBA preview
// whose one stream holds 256 MiB of zeros in some 250 KB. It is refused
// before that memory is spent, stopped once past the 4 MiB its size needs.
TEST(PreviewImage, ABombIsRefusedBeforeItsMemoryIsSpent) {
    const std::string bomb =
        test::png_file(largest_preview_side, largest_preview_side, {8, 6, 0}, test::zeros_zlib(256u << 20));
    ASSERT_LT(bomb.size(), api::preview_size_limit);
    const test::ProcessResources before = test::process_resources();
    const Result<PreviewImage> image = decode_preview_png(bomb, largest_preview_side, largest_preview_side);
    const test::ProcessResources after = test::process_resources();
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(after.peak_resident_bytes, before.resident_bytes + 64u * 1024 * 1024)
        << "peak " << after.peak_resident_bytes / 1048576 << " MiB";
#endif
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error(), preview_damaged_text);
}

// The built-in map's preview, drawn by its generator at build time.
TEST(PreviewImage, TheBuiltInMapsPreviewIsLinkedIn) {
    const Result<PngSize> size = read_png_size(builtin_map_preview_png());
    ASSERT_TRUE(size) << size.error();
    EXPECT_EQ(size->width, 111u) << "as the map's [Preview] Size";
    EXPECT_EQ(size->height, 52u);
    const Result<PreviewImage> image = decode_preview_png(builtin_map_preview_png(), 111, 52);
    ASSERT_TRUE(image) << image.error();
    // Snow first of all: the first pixel is light.
    EXPECT_GT(image->rgba[0], 200);
    EXPECT_EQ(builtin_map_id().size(), 64u);
}

}  // namespace
}  // namespace vantorel::app
