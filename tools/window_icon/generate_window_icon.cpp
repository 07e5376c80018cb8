// Draws the window icon: a dark red rounded square with a snow-white "V"
// and a few snowflakes. Deterministic: the same bytes on every run.
//
//   generate_window_icon RGBA_OUTPUT [ICO_OUTPUT]
//
// RGBA_OUTPUT: 256 x 256 RGBA, 8 bits per channel, rows top to bottom, no
// header (the window's icon). ICO_OUTPUT: a Windows icon file with the
// picture drawn afresh at 256, 48, 32 and 16 pixels, each as a 32-bit
// bitmap with alpha (the executable's icon resource).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The picture is laid out on a 256 x 256 canvas and sampled at any size.
constexpr double canvas = 256.0;

struct Colour {
    double r, g, b, a;
};

// Coverage of a pixel by a shape given as a signed distance in pixels
// (negative inside), with one pixel of smoothing.
double coverage(double distance) { return std::clamp(0.5 - distance, 0.0, 1.0); }

double rounded_square(double x, double y) {
    const double half = 120.0;
    const double radius = 44.0;
    const double qx = std::abs(x - 128.0) - (half - radius);
    const double qy = std::abs(y - 128.0) - (half - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double segment(double x, double y, double ax, double ay, double bx, double by, double width) {
    const double px = x - ax, py = y - ay, dx = bx - ax, dy = by - ay;
    const double t = std::clamp((px * dx + py * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(px - t * dx, py - t * dy) - width / 2;
}

void blend(Colour& under, const Colour& over, double amount) {
    const double a = over.a * amount;
    under.r = over.r * a + under.r * (1 - a);
    under.g = over.g * a + under.g * (1 - a);
    under.b = over.b * a + under.b * (1 - a);
    under.a = a + under.a * (1 - a);
}

// size x size RGBA pixels, rows top to bottom, colours unpremultiplied.
std::vector<std::uint8_t> draw(int size) {
    const double scale = size / canvas;  // pixels per canvas unit
    const auto cover = [scale](double canvas_distance) { return coverage(canvas_distance * scale); };
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(size) * size * 4);
    const double flakes[][3] = {{60, 62, 7}, {196, 58, 6}, {82, 196, 5}, {190, 186, 6}, {128, 44, 4}};
    for (int row = 0; row < size; ++row) {
        for (int column = 0; column < size; ++column) {
            const double x = (column + 0.5) / scale, y = (row + 0.5) / scale;
            Colour pixel{0, 0, 0, 0};
            // The tile darkens from top to bottom.
            const double shade = 0.85 + 0.15 * (1.0 - y / canvas);
            blend(pixel, Colour{0.76 * shade, 0.22 * shade, 0.18 * shade, 1.0}, cover(rounded_square(x, y)));
            const double v = std::min(segment(x, y, 70, 70, 128, 196, 34), segment(x, y, 186, 70, 128, 196, 34));
            blend(pixel, Colour{0.97, 0.98, 1.0, 1.0}, cover(v) * cover(rounded_square(x, y)));
            for (const auto& flake : flakes) {
                blend(pixel, Colour{1, 1, 1, 0.9}, cover(std::hypot(x - flake[0], y - flake[1]) - flake[2]));
            }
            for (const double channel : {pixel.r, pixel.g, pixel.b}) {
                const double value = pixel.a > 0 ? channel / pixel.a : 0.0;
                pixels.push_back(static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255)));
            }
            pixels.push_back(static_cast<std::uint8_t>(std::lround(pixel.a * 255)));
        }
    }
    return pixels;
}

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

// One icon image: a BITMAPINFOHEADER of twice the height (colour and mask),
// BGRA rows bottom to top, then the 1-bit mask (all clear: alpha decides).
std::string icon_bitmap(int size) {
    const std::vector<std::uint8_t> rgba = draw(size);
    const std::uint32_t mask_row = static_cast<std::uint32_t>((size + 31) / 32 * 4);
    std::string image;
    put32(image, 40);
    put32(image, static_cast<std::uint32_t>(size));
    put32(image, static_cast<std::uint32_t>(size * 2));
    put16(image, 1);   // planes
    put16(image, 32);  // bits per pixel
    put32(image, 0);   // no compression
    put32(image, static_cast<std::uint32_t>(size * size * 4) + mask_row * static_cast<std::uint32_t>(size));
    for (int unused = 0; unused < 4; ++unused) put32(image, 0);
    for (int row = size - 1; row >= 0; --row) {
        for (int column = 0; column < size; ++column) {
            const std::uint8_t* p = &rgba[(static_cast<std::size_t>(row) * size + column) * 4];
            image += static_cast<char>(p[2]);
            image += static_cast<char>(p[1]);
            image += static_cast<char>(p[0]);
            image += static_cast<char>(p[3]);
        }
    }
    image.append(static_cast<std::size_t>(mask_row) * size, '\0');
    return image;
}

std::string icon_file() {
    const int sizes[] = {256, 48, 32, 16};
    constexpr std::uint32_t count = sizeof sizes / sizeof sizes[0];
    std::string directory;
    std::string images;
    put16(directory, 0);
    put16(directory, 1);  // an icon, not a cursor
    put16(directory, count);
    std::uint32_t offset = 6 + 16 * count;
    for (const int size : sizes) {
        const std::string image = icon_bitmap(size);
        directory += static_cast<char>(size == 256 ? 0 : size);  // 0 stands for 256
        directory += static_cast<char>(size == 256 ? 0 : size);
        directory += '\0';  // no palette
        directory += '\0';
        put16(directory, 1);
        put16(directory, 32);
        put32(directory, static_cast<std::uint32_t>(image.size()));
        put32(directory, offset);
        offset += static_cast<std::uint32_t>(image.size());
        images += image;
    }
    return directory + images;
}

bool write(const char* path, const void* data, std::size_t size) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: generate_window_icon RGBA_OUTPUT [ICO_OUTPUT]\n");
        return 2;
    }
    const std::vector<std::uint8_t> pixels = draw(static_cast<int>(canvas));
    if (!write(argv[1], pixels.data(), pixels.size())) return 1;
    if (argc == 3) {
        const std::string icon = icon_file();
        if (!write(argv[2], icon.data(), icon.size())) return 1;
    }
    return 0;
}
