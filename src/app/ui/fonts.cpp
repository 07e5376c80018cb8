#include "app/ui/fonts.h"

#include <imgui.h>

#include <cstdio>
#include <utility>

#include "app/ui/atlas_cache.h"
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

Glyphs::Glyphs(std::string_view first_frame_texts) : wanted_(startup_characters()) {
    wanted_.add_text(first_frame_texts);
    ordered_ = wanted_;
    in_use_ = wanted_;
    baked_count_ = wanted_.count();
}

bool Glyphs::holds(std::string_view text) const {
    std::size_t index = 0;
    while (index < text.size()) {
        if (static_cast<unsigned char>(text[index]) < 0x80) {
            ++index;
            continue;
        }
        const char32_t c = next_code_point(text, index);
        if (c < 0x10000 && !in_use_.contains(c)) return false;
    }
    return true;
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
        if (c >= 0x10000 || wanted_.contains(c)) continue;
        wanted_.add(c);
        if (!ordered_.contains(c)) pending_.push_back(c);
    }
}

void Glyphs::ordered(const GlyphSet& characters) {
    ordered_.add(characters);
    std::erase_if(pending_, [this](char32_t c) { return ordered_.contains(c); });
}

void Glyphs::installed(const GlyphSet& characters) {
    baked_count_ = characters.count();
    ordered_ = characters;
    in_use_ = characters;
    pending_ = wanted_.missing_from(characters);
}

namespace {

// One font the atlas is built from; sizes in logical pixels.
struct FontSource {
    bool noto;  // else the toolkit's own Latin font
    float size;
    bool merge;  // into the font added before it
    const ImWchar* ranges;
};

// What every font draws for a character no font has, an emoji or a letter
// of a script Noto Sans SC lacks: U+25A1 WHITE SQUARE, which Noto Sans SC
// has, and never the toolkit's own "?", which reads as part of the text (a
// thumbs-up after "no problem" would read as a question).
constexpr ImWchar missing_character = 0x25A1;

// Only body text shows whatever the server or the player writes; the other
// sizes show our own few texts (headings, the product name, the version),
// so they bake just those characters and start-up stays quick.
const ImWchar fixed_ranges[] = {0x0020, 0x007E, missing_character, missing_character, 0x3000, 0x303F, 0xFF01, 0xFF5E,
                                0,      0};

// Built once, whichever thread first asks; read only from then on.
const ImWchar* heading_ranges() {
    static const ImVector<ImWchar> ranges = [] {
        ImVector<ImWchar> built;
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(fixed_ranges);
        builder.AddText("游戏大厅房间详情有可用更新");
        builder.BuildRanges(&built);
        return built;
    }();
    return ranges.Data;
}

// In the order of the Fonts fields; the monospace style is the toolkit's
// own font with Noto Sans SC behind it for the characters it lacks.
std::vector<FontSource> font_sources(const ImWchar* body_ranges) {
    return {{true, body_size, false, body_ranges},   {true, heading_size, false, heading_ranges()},
            {true, title_size, false, fixed_ranges}, {true, small_size, false, fixed_ranges},
            {false, 13.0f, false, nullptr},          {true, 13.0f, true, heading_ranges()}};
}

// How Noto Sans SC is rasterised: one sample across (the glyphs are snapped
// to whole pixels), the toolkit's default down.
constexpr int oversample_h = 1;
constexpr bool pixel_snap_h = true;
// The texture as high as its glyphs need, not the next power of two: the
// common set's atlas is large, and every byte of it is uploaded.
constexpr ImFontAtlasFlags atlas_flags = ImFontAtlasFlags_NoPowerOfTwoHeight;

// Everything the atlas's pixels follow from: the font file, the toolkit
// (its rasteriser and its own font), how it rasterises, the scale and each
// font's characters. An atlas built for any other set of characters has
// another key, and is never taken for this one.
std::string atlas_key(const std::vector<FontSource>& sources, float scale) {
    std::string key = "noto_sans_sc " VANTOREL_FONT_SHA256 "\nimgui " IMGUI_VERSION "\n";
    char line[96];
    const ImFontConfig defaults;
    std::snprintf(line, sizeof line, "oversample %d %d snap %d atlas flags %d\n", oversample_h, defaults.OversampleV,
                  pixel_snap_h ? 1 : 0, atlas_flags);
    key += line;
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

void rasterise(ImFontAtlas& atlas, const std::vector<FontSource>& sources, float scale) {
    const std::string_view font = noto_sans_sc();
    atlas.Flags = atlas_flags;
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
        config.OversampleH = oversample_h;
        config.PixelSnapH = pixel_snap_h;
        atlas.AddFontFromMemoryTTF(const_cast<char*>(font.data()), static_cast<int>(font.size()), config.SizePixels,
                                   &config, source.ranges);
        atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    }
    // Kept through the build, which falls back to U+FFFD or "?" only when
    // a font lacks this one.
    for (ImFont* font : atlas.Fonts) font->FallbackChar = missing_character;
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

Fonts fonts_of(const ImFontAtlas& atlas) {
    Fonts fonts;
    fonts.body = atlas.Fonts[0];
    fonts.heading = atlas.Fonts[1];
    fonts.title = atlas.Fonts[2];
    fonts.small = atlas.Fonts[3];
    fonts.monospace = atlas.Fonts[4];
    return fonts;
}

bool build_atlas(ImFontAtlas& atlas, const AtlasOrder& order) {
    GlyphSet characters = order.characters;
    characters.add(missing_character);
    const std::vector<unsigned short> ranges = characters.ranges();
    const std::vector<FontSource> sources = font_sources(ranges.data());
    const std::string key = atlas_key(sources, order.scale);
    if (!order.cache_file.empty()) {
        const Result<std::string> stored = platform::read_file(order.cache_file);
        if (stored.ok() && decode_atlas(*stored, key, atlas)) return true;
    }
    rasterise(atlas, sources, order.scale);
    if (!order.cache_file.empty()) store_atlas(atlas, key, order.cache_file);
    return false;
}

BakedAtlas bake_atlas(const AtlasOrder& order) {
    BakedAtlas baked;
    baked.atlas = std::make_unique<ImFontAtlas>();
    baked.from_cache = build_atlas(*baked.atlas, order);
    baked.fonts = fonts_of(*baked.atlas);
    baked.characters = order.characters;
    baked.scale = order.scale;
    return baked;
}

Fonts Glyphs::build(ImFontAtlas& atlas, float scale, const std::string& cache_file) {
    ordered(wanted_);
    from_cache_ = build_atlas(atlas, AtlasOrder{wanted_, scale, cache_file});
    installed(wanted_);
    return fonts_of(atlas);
}

AtlasSchedule::AtlasSchedule(Glyphs& glyphs, float scale, Options options)
    : glyphs_(glyphs), options_(std::move(options)), scale_(scale) {}

void AtlasSchedule::start(AtlasOrder order, std::uint64_t now) {
    glyphs_.ordered(order.characters);
    last_start_ = now;
    ++bakes_started_;
    // The pixels are made ready for the renderer here too (it uploads
    // them as RGBA), so swapping the atlas in costs the interface thread
    // only the upload.
    const Status started = bake_.start([order = std::move(order), bake = options_.bake](TaskProgress&) {
        BakedAtlas baked = bake(order);
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        if (baked.atlas) baked.atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
        return baked;
    });
    // Without a thread the characters wait for the next chance.
    if (!started) last_start_.reset();
}

std::optional<BakedAtlas> AtlasSchedule::after_frame(std::uint64_t now) {
    std::optional<BakedAtlas> finished;
    if (bake_.running()) {
        finished = bake_.take_outcome();
        if (!finished) return std::nullopt;
        // Baked for a scale the window has left, or not built at all.
        if (finished->scale != scale_ || !finished->atlas || !finished->atlas->IsBuilt()) finished.reset();
        if (finished) glyphs_.installed(finished->characters);
    }
    if (options_.common_set && !common_ordered_) {
        common_ordered_ = true;
        start(AtlasOrder{common_characters(), scale_, options_.common_cache_file}, now);
    } else if (glyphs_.rebuild_needed() && (!last_start_ || now >= *last_start_ + options_.batch_interval_ms)) {
        GlyphSet characters = options_.common_set ? common_characters() : GlyphSet();
        characters.add(glyphs_.wanted());
        start(AtlasOrder{std::move(characters), scale_, {}}, now);
    }
    return finished;
}

BakedAtlas AtlasSchedule::rescale(float scale) {
    scale_ = scale;
    common_ordered_ = false;
    BakedAtlas baked = bake_atlas(AtlasOrder{glyphs_.wanted(), scale, {}});
    glyphs_.installed(baked.characters);
    return baked;
}

std::string common_cache_file_for(const std::string& startup_cache_file) {
    return startup_cache_file.empty() ? std::string() : startup_cache_file + ".common";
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
