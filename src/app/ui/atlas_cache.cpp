#include "app/ui/atlas_cache.h"

#include <imgui.h>

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "common/hash.h"

namespace vantorel::app::ui {
namespace {

// Raised whenever the layout below changes.
constexpr char magic[8] = {'V', 'T', 'A', 'T', 'L', 'A', 'S', '2'};
constexpr int max_texture_side = 16384;

// Fixed-size values in this machine's byte order: the file never leaves it.
class Writer {
public:
    // By reference, so arrays are written whole.
    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        bytes_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void put_bytes(const void* data, std::size_t size) {
        put(static_cast<std::uint64_t>(size));
        bytes_.append(static_cast<const char*>(data), size);
    }
    std::string finish() {
        Hash64 hash;
        hash.add(bytes_.data(), bytes_.size());
        put(hash.value());
        return std::move(bytes_);
    }
    std::string bytes_;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    bool get(T& value) {
        if (bytes_.size() - offset_ < sizeof value) return false;
        std::memcpy(&value, bytes_.data() + offset_, sizeof value);
        offset_ += sizeof value;
        return true;
    }
    // A counted run of bytes, seen in place.
    bool get_bytes(std::string_view& value) {
        std::uint64_t size = 0;
        if (!get(size) || size > bytes_.size() - offset_) return false;
        value = bytes_.substr(offset_, static_cast<std::size_t>(size));
        offset_ += static_cast<std::size_t>(size);
        return true;
    }
    std::size_t left() const { return bytes_.size() - offset_; }

private:
    std::string_view bytes_;
    std::size_t offset_ = 0;
};

// The glyph as stored: the toolkit's bit fields spelled out.
struct StoredGlyph {
    std::uint32_t codepoint;
    std::uint32_t visible;
    float advance_x;
    float x0, y0, x1, y1;
    float u0, v0, u1, v1;
};

bool inside_texture(const StoredGlyph& glyph) {
    for (const float uv : {glyph.u0, glyph.v0, glyph.u1, glyph.v1}) {
        if (!(uv >= 0.0f && uv <= 1.0f)) return false;
    }
    return glyph.codepoint <= IM_UNICODE_CODEPOINT_MAX;
}

bool read_atlas(Reader& reader, std::string_view key, ImFontAtlas& atlas) {
    char found_magic[sizeof magic];
    std::string_view found_key;
    if (!reader.get(found_magic) || std::memcmp(found_magic, magic, sizeof magic) != 0) return false;
    if (!reader.get_bytes(found_key) || found_key != key) return false;

    std::int32_t width = 0;
    std::int32_t height = 0;
    ImVec2 white;
    ImVec4 lines[IM_ARRAYSIZE(atlas.TexUvLines)];
    std::uint32_t font_count = 0;
    if (!reader.get(width) || !reader.get(height) || !reader.get(white) || !reader.get(lines) ||
        !reader.get(font_count)) {
        return false;
    }
    if (width <= 0 || height <= 0 || width > max_texture_side || height > max_texture_side || font_count == 0) {
        return false;
    }
    for (std::uint32_t index = 0; index < font_count; ++index) {
        float size = 0;
        float ascent = 0;
        float descent = 0;
        ImWchar fallback = 0;
        std::uint32_t glyph_count = 0;
        if (!reader.get(size) || !reader.get(ascent) || !reader.get(descent) || !reader.get(fallback) ||
            !reader.get(glyph_count)) {
            return false;
        }
        if (glyph_count == 0 || glyph_count >= 0xFFFF || reader.left() / sizeof(StoredGlyph) < glyph_count) {
            return false;
        }
        ImFont* font = IM_NEW(ImFont);
        atlas.Fonts.push_back(font);
        font->ContainerAtlas = &atlas;
        font->FontSize = size;
        font->Ascent = ascent;
        font->Descent = descent;
        // What a character the font lacks is drawn as; the lookup table
        // built below takes it, or the toolkit's own if the font lacks it.
        font->FallbackChar = fallback;
        font->Glyphs.resize(static_cast<int>(glyph_count));
        for (ImFontGlyph& glyph : font->Glyphs) {
            StoredGlyph stored;
            if (!reader.get(stored) || !inside_texture(stored)) return false;
            glyph.Colored = 0;
            glyph.Visible = stored.visible != 0;
            glyph.Codepoint = stored.codepoint;
            glyph.AdvanceX = stored.advance_x;
            glyph.X0 = stored.x0;
            glyph.Y0 = stored.y0;
            glyph.X1 = stored.x1;
            glyph.Y1 = stored.y1;
            glyph.U0 = stored.u0;
            glyph.V0 = stored.v0;
            glyph.U1 = stored.u1;
            glyph.V1 = stored.v1;
        }
    }
    std::string_view pixels;
    std::uint64_t checksum = 0;
    if (!reader.get_bytes(pixels) ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return false;
    }
    // The checksum (compared before reading) ends the file.
    if (!reader.get(checksum) || reader.left() != 0) return false;
    atlas.TexWidth = width;
    atlas.TexHeight = height;
    atlas.TexUvScale = ImVec2(1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    atlas.TexUvWhitePixel = white;
    std::memcpy(atlas.TexUvLines, lines, sizeof lines);
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(pixels.size()));
    std::memcpy(atlas.TexPixelsAlpha8, pixels.data(), pixels.size());
    for (ImFont* font : atlas.Fonts) font->BuildLookupTable();
    atlas.TexReady = true;
    return true;
}

}  // namespace

std::string encode_atlas(const ImFontAtlas& atlas, std::string_view key) {
    if (atlas.TexPixelsAlpha8 == nullptr || atlas.Fonts.Size == 0) return {};
    Writer writer;
    writer.put(magic);
    writer.put_bytes(key.data(), key.size());
    writer.put(static_cast<std::int32_t>(atlas.TexWidth));
    writer.put(static_cast<std::int32_t>(atlas.TexHeight));
    writer.put(atlas.TexUvWhitePixel);
    writer.put(atlas.TexUvLines);
    writer.put(static_cast<std::uint32_t>(atlas.Fonts.Size));
    for (const ImFont* font : atlas.Fonts) {
        writer.put(font->FontSize);
        writer.put(font->Ascent);
        writer.put(font->Descent);
        writer.put(font->FallbackChar);
        writer.put(static_cast<std::uint32_t>(font->Glyphs.Size));
        for (const ImFontGlyph& glyph : font->Glyphs) {
            writer.put(StoredGlyph{glyph.Codepoint, glyph.Visible, glyph.AdvanceX, glyph.X0, glyph.Y0, glyph.X1,
                                   glyph.Y1, glyph.U0, glyph.V0, glyph.U1, glyph.V1});
        }
    }
    writer.put_bytes(atlas.TexPixelsAlpha8,
                     static_cast<std::size_t>(atlas.TexWidth) * static_cast<std::size_t>(atlas.TexHeight));
    return writer.finish();
}

bool decode_atlas(std::string_view bytes, std::string_view key, ImFontAtlas& atlas) {
    // The checksum first: nothing of a damaged file is looked at.
    std::uint64_t checksum = 0;
    if (bytes.size() < sizeof checksum) return false;
    const std::string_view body = bytes.substr(0, bytes.size() - sizeof checksum);
    std::memcpy(&checksum, bytes.data() + body.size(), sizeof checksum);
    Hash64 hash;
    hash.add(body.data(), body.size());
    if (hash.value() != checksum) return false;

    Reader reader(bytes);
    if (read_atlas(reader, key, atlas)) return true;
    atlas.Clear();
    return false;
}

}  // namespace vantorel::app::ui
