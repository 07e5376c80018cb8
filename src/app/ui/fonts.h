#pragma once

// Fonts and style of the window. Noto Sans SC is linked into the program
// and used in place. Only the glyphs the program can show are baked: ASCII,
// the punctuation in use and every character of the built-in texts. When a
// frame meets a character that is not baked yet (a room name, a nickname, a
// server message, typed text), it is noted, and the atlas is rebuilt once,
// between frames, with all of them.
//
// Sizes are logical pixels; glyphs are rasterised at size x display scale,
// so text stays sharp at any scale.

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace vantorel::app::ui {

struct Fonts {
    ImFont* body = nullptr;
    ImFont* heading = nullptr;
    ImFont* title = nullptr;  // 24
    ImFont* small = nullptr;  // 11
    ImFont* monospace = nullptr;
};

inline constexpr float body_size = 16.0f;
inline constexpr float heading_size = 20.0f;
inline constexpr float title_size = 24.0f;
inline constexpr float small_size = 11.0f;

class Glyphs {
public:
    Glyphs();
    // Notes the characters of a text that are not baked yet.
    void need(std::string_view text);
    bool rebuild_needed() const { return !pending_.empty(); }
    // Builds the fonts into an empty atlas, with every baked and pending
    // character at size x scale; its pixels (alpha only) are left for the
    // caller to upload. With a cache file, an atlas baked earlier for the
    // very same font file, scale and characters is read from it instead of
    // rasterised; a missing, stale or damaged file is passed over and
    // replaced with the atlas built now.
    Fonts build(ImFontAtlas& atlas, float scale, const std::string& cache_file = {});
    // Whether the last build came from the cache file.
    bool built_from_cache() const { return from_cache_; }
    std::size_t baked_count() const { return baked_.count(); }

private:
    std::bitset<0x10000> baked_;  // the Basic Multilingual Plane
    std::vector<char32_t> pending_;
    std::vector<unsigned short> ranges_;  // kept alive until the atlas is built
    bool from_cache_ = false;
};

// The style: the dark theme with our spacing and colours, every size
// multiplied by the display scale.
void apply_style(float scale = 1.0f);

// The Noto Sans SC file linked into the program.
std::string_view noto_sans_sc();

}  // namespace vantorel::app::ui
