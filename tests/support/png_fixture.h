#pragma once

// PNG files made by hand for the preview tests: a signature, an IHDR that
// states whatever size and format the test wants, one IDAT holding one zlib
// stream (stored blocks of the rows given, or zlib's own compression), and
// an IEND, every chunk with its CRC. What a file holds is plain to see, and
// a file may lie about its size.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel::test {

inline std::uint32_t png_crc(const std::string& bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

inline void put_u32(std::string& bytes, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((value >> shift) & 0xFF);
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
    std::string chunk;
    put_u32(chunk, static_cast<std::uint32_t>(data.size()));
    const std::string typed = type + data;
    chunk += typed;
    put_u32(chunk, png_crc(typed));
    return chunk;
}

// A zlib stream of stored blocks: no compression at all.
inline std::string stored_zlib(const std::string& data) {
    std::string stream = "\x78\x01";
    std::size_t at = 0;
    do {
        const std::size_t length = std::min<std::size_t>(65535, data.size() - at);
        const bool last = at + length == data.size();
        stream += static_cast<char>(last ? 1 : 0);
        stream += static_cast<char>(length & 0xFF);
        stream += static_cast<char>(length >> 8);
        stream += static_cast<char>(~length & 0xFF);
        stream += static_cast<char>((~length >> 8) & 0xFF);
        stream.append(data, at, length);
        at += length;
    } while (at < data.size());
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const char c : data) {
        a = (a + static_cast<unsigned char>(c)) % 65521;
        b = (b + a) % 65521;
    }
    put_u32(stream, (b << 16) | a);
    return stream;
}

// The data compressed by zlib, as tightly as it can.
inline std::string deflated_zlib(const std::string& data) {
    uLongf length = compressBound(static_cast<uLong>(data.size()));
    std::string stream(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(stream.data()), &length, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw std::runtime_error("zlib could not compress");
    }
    stream.resize(length);
    return stream;
}

// A zlib stream of count zero bytes, compressed as tightly as zlib can
// (some 1,030 to 1): the shape of a decompression bomb. Made a megabyte at
// a time, so a bomb of gigabytes costs only its compressed bytes.
inline std::string zeros_zlib(std::uint64_t count) {
    static const std::vector<unsigned char> zeros(1u << 20);
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib could not start compressing");
    }
    std::string compressed;
    unsigned char out[65536];
    int flush = Z_NO_FLUSH;
    do {
        const std::uint64_t piece = std::min<std::uint64_t>(count, zeros.size());
        count -= piece;
        flush = count == 0 ? Z_FINISH : Z_NO_FLUSH;
        stream.next_in = const_cast<unsigned char*>(zeros.data());
        stream.avail_in = static_cast<uInt>(piece);
        do {
            stream.next_out = out;
            stream.avail_out = sizeof out;
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<const char*>(out), sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&stream);
    return compressed;
}

// What an IHDR states besides the size.
struct PngFormat {
    std::uint8_t bit_depth = 8;
    std::uint8_t colour_type = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    std::uint8_t interlace = 0;    // 1: Adam7
};

// A PNG whose IHDR states width x height in the format given, with the one
// zlib stream as its pixel data, in IDAT chunks of idat_length bytes (0:
// one chunk), as encoders split it; a palette image gets a one-colour PLTE.
inline std::string png_file(std::uint32_t width, std::uint32_t height, PngFormat format, const std::string& stream,
                            std::size_t idat_length = 0) {
    std::string ihdr;
    put_u32(ihdr, width);
    put_u32(ihdr, height);
    ihdr += static_cast<char>(format.bit_depth);
    ihdr += static_cast<char>(format.colour_type);
    ihdr += std::string("\x00\x00", 2);  // deflate, filter 0
    ihdr += static_cast<char>(format.interlace);
    const std::string palette = format.colour_type == 3 ? png_chunk("PLTE", std::string("\x40\x80\xC0", 3)) : "";
    std::string idat;
    const std::size_t piece = idat_length == 0 ? stream.size() : idat_length;
    for (std::size_t at = 0; at < stream.size(); at += piece) idat += png_chunk("IDAT", stream.substr(at, piece));
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + palette + idat + png_chunk("IEND", "");
}

// An 8-bit RGB PNG whose IHDR states stated_width x stated_height and whose
// pixel data is of width x height pixels, each pixel's red its column,
// green its row and blue 200.
inline std::string rgb_png(std::uint32_t stated_width, std::uint32_t stated_height, std::uint32_t width,
                           std::uint32_t height) {
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y) {
        rows += '\0';  // no filter
        for (std::uint32_t x = 0; x < width; ++x) {
            rows += static_cast<char>(x);
            rows += static_cast<char>(y);
            rows += static_cast<char>(200);
        }
    }
    return png_file(stated_width, stated_height, PngFormat{}, stored_zlib(rows));
}

inline std::string rgb_png(std::uint32_t width, std::uint32_t height) { return rgb_png(width, height, width, height); }

}  // namespace vantorel::test
