// The most memory the client's preview decoder takes: for the largest
// honest previews (1024 x 1024, four channels, 8 and 16 bits each) and for
// decompression bombs of the same stated size, one zlib stream of zeros
// that fits under the preview download's cap. Each file is made here and
// decoded in a child process of its own, which reads it and decodes it and
// nothing else, so that its peak is the decoder's and no other case's.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "api/map_downloads.h"
#include "app/preview_image.h"
#include "platform/files.h"
#include "platform/process.h"
#include "support/png_fixture.h"
#include "support/process_resources.h"

namespace {

using namespace vantorel;

constexpr std::uint32_t side = app::largest_preview_side;
constexpr std::uint64_t mebibyte = 1024 * 1024;

// Rows of filter 0: a smooth pattern with noise in its low bits, so that
// the file comes near the download's cap and stb_image holds as many
// compressed bytes as an honest preview can make it hold. 16-bit samples
// have the noise in their high byte and a zero low byte.
std::string honest_rows(int bytes_per_sample) {
    std::string rows;
    rows.reserve(static_cast<std::size_t>(side) * (1 + side * 4 * bytes_per_sample));
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < side; ++y) {
        rows += '\0';
        for (std::uint32_t x = 0; x < side; ++x) {
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                noise = noise * 1103515245u + 12345u;
                rows += static_cast<char>(((x / 4 + y / 8 + channel * 50) & 0xF8) | ((noise >> 16) & 7));
                if (bytes_per_sample == 2) rows += '\0';
            }
        }
    }
    return rows;
}

struct Case {
    const char* name;
    const char* what;
    std::string (*png)();
};

const Case cases[] = {
    {"rgba8", "honest, 1024 x 1024 RGBA, 8 bits",
     [] {
         return test::png_file(side, side, {8, 6, 0}, test::deflated_zlib(honest_rows(1)));
     }},
    {"rgba16", "honest, 1024 x 1024 RGBA, 16 bits",
     [] {
         return test::png_file(side, side, {16, 6, 0}, test::deflated_zlib(honest_rows(2)));
     }},
    {"bomb2000", "bomb, 1024 x 1024 RGBA, 2,000 MiB of zeros",
     [] {
         return test::png_file(side, side, {8, 6, 0}, test::zeros_zlib(2000 * mebibyte));
     }},
    {"bomb4000", "bomb, 1024 x 1024 RGBA, 4,000 MiB of zeros",
     [] {
         return test::png_file(side, side, {8, 6, 0}, test::zeros_zlib(4000 * mebibyte));
     }},
};

double in_mib(std::size_t bytes) { return static_cast<double>(bytes) / mebibyte; }

int decode_file(const Case& c, const std::string& path) {
    const Result<std::string> read = platform::read_file(path);
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().c_str());
        return 1;
    }
    const std::string& png = *read;
    const test::ProcessResources before = test::process_resources();
    const Result<app::PreviewImage> image = app::decode_preview_png(png, side, side);
    const test::ProcessResources after = test::process_resources();
    const std::string outcome = image ? "decoded" : "refused: " + image.error();
    std::printf("%-44s %7.2f MB%s  resident %6.1f MiB before, peak %7.1f MiB  %s\n", c.what,
                static_cast<double>(png.size()) / 1e6, png.size() <= api::preview_size_limit ? "" : " (past the cap)",
                in_mib(before.resident_bytes), in_mib(after.peak_resident_bytes), outcome.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3) {
        for (const Case& c : cases) {
            if (std::strcmp(argv[1], c.name) == 0) return decode_file(c, argv[2]);
        }
        std::fprintf(stderr, "no such case: %s\n", argv[1]);
        return 2;
    }
    std::printf("the preview decoder's peak memory (preview download cap %.0f MiB)\n", in_mib(api::preview_size_limit));
    const std::string path = (std::filesystem::temp_directory_path() / "vantorel_preview_bench.png").string();
    int status = 0;
    for (const Case& c : cases) {
        if (const Status written = platform::write_file(path, c.png()); !written) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            return 1;
        }
        std::fflush(stdout);
        Result<platform::ChildProcess> child = platform::spawn_process({argv[0], {c.name, path}});
        if (!child) {
            std::fprintf(stderr, "%s\n", child.error().c_str());
            return 1;
        }
        const Result<int> code = child->wait();
        if (!code || *code != 0) status = 1;
    }
    (void)platform::remove_file(path);
    return status;
}
