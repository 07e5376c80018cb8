#include "app/ui/fonts.h"

#include <imgui.h>

#include <cstdio>

#include "app/ui/atlas_cache.h"
#include "app/ui/builtin_texts.h"
#include "common/text.h"
#include "platform/files.h"

extern "C" const char vantorel_asset_noto_sans_sc_begin[];
extern "C" const char vantorel_asset_noto_sans_sc_end[];

namespace vantorel::app::ui {

std::string_view noto_sans_sc() {
    return std::string_view(vantorel_asset_noto_sans_sc_begin,
                            static_cast<std::size_t>(vantorel_asset_noto_sans_sc_end -
                                                     vantorel_asset_noto_sans_sc_begin));
}

Glyphs::Glyphs() {
    for (char32_t c = 0x20; c < 0x7F; ++c) baked_.set(c);
    // Punctuation the texts and numbers use: general, CJK and full-width forms.
    for (char32_t c = 0x2010; c <= 0x2027; ++c) baked_.set(c);
    for (char32_t c = 0x3000; c <= 0x3011; ++c) baked_.set(c);
    for (char32_t c = 0xFF01; c <= 0xFF1F; ++c) baked_.set(c);
    baked_.set(0xFFFD);
    need(builtin_texts());
    for (const char32_t c : pending_) baked_.set(c);
    pending_.clear();
}

void Glyphs::need(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) {
        // ASCII is always baked; skip it quickly.
        if (static_cast<unsigned char>(text[index]) < 0x80) {
            ++index;
            continue;
        }
        // Malformed bytes give U+FFFD, which is always baked.
        const char32_t c = next_code_point(text, index);
        if (c >= 0x10000 || baked_.test(c)) continue;
        baked_.set(c);
        pending_.push_back(c);
    }
}

namespace {

// One font the atlas is built from; sizes in logical pixels.
struct FontSource {
    bool noto;  // else the toolkit's own Latin font
    float size;
    bool merge;  // into the font added before it
    const ImWchar* ranges;
};

// Only body text shows whatever the server or the player writes; the other
// sizes show our own few texts (headings, the product name, the version),
// so they bake just those characters and start-up stays quick.
const ImWchar fixed_ranges[] = {0x0020, 0x007E, 0x3000, 0x303F, 0xFF01, 0xFF5E, 0, 0};

const ImWchar* heading_ranges() {
    static ImVector<ImWchar> ranges;
    if (ranges.empty()) {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(fixed_ranges);
        builder.AddText("游戏大厅房间详情有可用更新");
        builder.BuildRanges(&ranges);
    }
    return ranges.Data;
}

// In the order of the Fonts fields; the monospace style is the toolkit's
// own font with Noto Sans SC behind it for the characters it lacks.
std::vector<FontSource> font_sources(const ImWchar* body_ranges) {
    return {{true, body_size, false, body_ranges},   {true, heading_size, false, heading_ranges()},
            {true, title_size, false, fixed_ranges}, {true, small_size, false, fixed_ranges},
            {false, 13.0f, false, nullptr},          {true, 13.0f, true, heading_ranges()}};
}

// Everything the atlas's pixels follow from: the font file, the toolkit
// (its rasteriser and its own font), the scale and each font's characters.
std::string atlas_key(const std::vector<FontSource>& sources, float scale) {
    std::string key = "noto_sans_sc " VANTOREL_FONT_SHA256 "\nimgui " IMGUI_VERSION "\n";
    char line[64];
    std::snprintf(line, sizeof line, "scale %a\n", static_cast<double>(scale));
    key += line;
    for (const FontSource& source : sources) {
        std::snprintf(line, sizeof line, "%s %a%s:", source.noto ? "noto" : "toolkit", static_cast<double>(source.size),
                      source.merge ? " merged" : "");
        key += line;
        for (const ImWchar* range = source.ranges; range != nullptr && *range != 0; ++range) {
            std::snprintf(line, sizeof line, " %x", static_cast<unsigned>(*range));
            key += line;
        }
        key += "\n";
    }
    return key;
}

Fonts fonts_of(const ImFontAtlas& atlas) {
    Fonts fonts;
    fonts.body = atlas.Fonts[0];
    fonts.heading = atlas.Fonts[1];
    fonts.title = atlas.Fonts[2];
    fonts.small = atlas.Fonts[3];
    fonts.monospace = atlas.Fonts[4];
    return fonts;
}

void rasterise(ImFontAtlas& atlas, const std::vector<FontSource>& sources, float scale) {
    const std::string_view font = noto_sans_sc();
    for (const FontSource& source : sources) {
        ImFontConfig config;
        config.SizePixels = source.size * scale;
        config.MergeMode = source.merge;
        if (!source.noto) {
            atlas.AddFontDefault(&config);
            continue;
        }
        // Owned by the atlas while added, so it is not copied; the bytes stay
        // ours (they live in the program image) and must never be freed.
        config.FontDataOwnedByAtlas = true;
        config.OversampleH = 1;
        config.PixelSnapH = true;
        atlas.AddFontFromMemoryTTF(const_cast<char*>(font.data()), static_cast<int>(font.size()), config.SizePixels,
                                   &config, source.ranges);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    }
    atlas.Build();
}

void store_atlas(const ImFontAtlas& atlas, const std::string& key, const std::string& cache_file) {
    const std::string bytes = encode_atlas(atlas, key);
    if (bytes.empty()) return;
    // Written aside and renamed over, so a reader never meets half a file;
    // a cache that cannot be written is simply not there next time.
    const std::string temporary = cache_file + ".new";
    if (platform::write_file(temporary, bytes).ok()) {
        if (!platform::replace_file(temporary, cache_file).ok()) (void)platform::remove_file(temporary);
    }
}

}  // namespace

Fonts Glyphs::build(ImFontAtlas& atlas, float scale, const std::string& cache_file) {
    pending_.clear();
    ranges_.clear();
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (!baked_.test(c)) continue;
        if (!ranges_.empty() && static_cast<char32_t>(ranges_.back()) + 1 == c) {
            ranges_.back() = static_cast<unsigned short>(c);
        } else {
            ranges_.push_back(static_cast<unsigned short>(c));
            ranges_.push_back(static_cast<unsigned short>(c));
        }
    }
    ranges_.push_back(0);

    const std::vector<FontSource> sources = font_sources(ranges_.data());
    const std::string key = atlas_key(sources, scale);
    from_cache_ = false;
    if (!cache_file.empty()) {
        const Result<std::string> stored = platform::read_file(cache_file);
        from_cache_ = stored.ok() && decode_atlas(*stored, key, atlas);
    }
    if (!from_cache_) {
        rasterise(atlas, sources, scale);
        if (!cache_file.empty()) store_atlas(atlas, key, cache_file);
    }
    return fonts_of(atlas);
}

void apply_style(float scale) {
    // From the toolkit's own sizes each time, so a new scale never compounds.
    ImGuiStyle& style = ImGui::GetStyle();
    style = ImGuiStyle();
    ImGui::StyleColorsDark(&style);
    const auto rgb = [](int r, int g, int b) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f); };
    style.ItemSpacing = ImVec2(10, 8);
    style.FramePadding = ImVec2(12, 6);
    style.Colors[ImGuiCol_TextSelectedBg] = rgb(170, 55, 45);
    style.Colors[ImGuiCol_Header] = rgb(170, 55, 45);
    style.Colors[ImGuiCol_TableRowBgAlt] = rgb(25, 28, 33);
    style.Colors[ImGuiCol_WindowBg] = rgb(18, 20, 24);
    style.Colors[ImGuiCol_ChildBg] = rgb(18, 20, 24);
    style.Colors[ImGuiCol_PopupBg] = rgb(24, 27, 32);
    style.ScaleAllSizes(scale);
}

}  // namespace vantorel::app::ui
