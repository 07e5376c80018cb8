#pragma once

// Fonts and style of the window. Noto Sans SC is linked into the program
// and used in place.
//
// Before the first frame only the glyphs the program's own texts use are
// baked (ASCII, the punctuation in use, every character of the built-in
// texts), so the window opens quickly. After it, the common Chinese set (all
// of GB 2312) is baked on a thread of its own and replaces that atlas
// between two frames. Characters beyond it (a rare name, a nickname, a
// server message, typed text) are noted as frames meet them and join in
// batches, at most one a second, each baked off the interface thread too.
//
// Sizes are logical pixels; glyphs are rasterised at size x display scale,
// so text stays sharp at any scale.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/glyph_sets.h"
#include "common/background_task.h"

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

// One atlas to build: the characters of body text (the other fonts show
// only the program's own few texts) at a display scale.
struct AtlasOrder {
    GlyphSet characters;
    float scale = 1.0f;
    // With a cache file, an atlas baked earlier for the very same font file,
    // scale and characters is read from it instead of rasterised; a missing,
    // stale or damaged file is passed over and replaced with the atlas built
    // now. Empty: none.
    std::string cache_file;
};

// A built atlas and its fonts.
struct BakedAtlas {
    std::unique_ptr<ImFontAtlas> atlas;
    Fonts fonts;
    GlyphSet characters;
    float scale = 1.0f;
    bool from_cache = false;
};

// Builds the fonts into an empty atlas; its pixels (alpha only) are left for
// the caller to upload. Works on any thread: it touches nothing but the
// atlas and the cache file. Gives whether it came from the cache file.
bool build_atlas(ImFontAtlas& atlas, const AtlasOrder& order);
// The same into an atlas of its own.
BakedAtlas bake_atlas(const AtlasOrder& order);
Fonts fonts_of(const ImFontAtlas& atlas);

// The characters the frames have met. Every text the screens show passes
// through need(); a character outside every atlas built or ordered so far is
// noted as pending, for the next bake to take.
class Glyphs {
public:
    // The start-up characters and those of the texts the first frame draws
    // (the stored nickname), so that it draws them all.
    explicit Glyphs(std::string_view first_frame_texts = {});
    // Notes the characters of a text that are not baked yet.
    void need(std::string_view text);
    // Characters met that no atlas built or being baked holds.
    bool rebuild_needed() const { return !pending_.empty(); }
    // The start-up characters and every character met.
    const GlyphSet& wanted() const { return wanted_; }
    // How many characters the atlas in use holds for body text.
    std::size_t baked_count() const { return baked_count_; }
    // Whether the atlas in use holds every character of the text: a text
    // that comes later (the server's name) shows once it does, never with
    // stand-in glyphs.
    bool holds(std::string_view text) const;

    // An atlas with these characters is being baked: they are pending no more.
    void ordered(const GlyphSet& characters);
    // An atlas with these characters is in use, and no other is being
    // baked: what it lacks of the characters met is pending again.
    void installed(const GlyphSet& characters);

    // Builds every wanted character into an empty atlas, on the calling
    // thread, and takes it as in use (see AtlasOrder for the cache file).
    Fonts build(ImFontAtlas& atlas, float scale, const std::string& cache_file = {});
    // Whether the last build came from the cache file.
    bool built_from_cache() const { return from_cache_; }

private:
    GlyphSet wanted_;
    GlyphSet ordered_;  // in an atlas built or being baked
    GlyphSet in_use_;
    std::vector<char32_t> pending_;
    std::size_t baked_count_ = 0;
    bool from_cache_ = false;
};

// Which atlas the window shows, between frames, on the interface thread:
// after the first frame the common set, then batches of the characters met
// beyond it. Every bake runs on a thread of its own; the interface thread
// only swaps a finished atlas in.
class AtlasSchedule {
public:
    using Bake = std::function<BakedAtlas(const AtlasOrder&)>;
    struct Options {
        bool common_set = true;
        // The common set's atlas between runs (for the latest scale); empty: none.
        std::string common_cache_file;
        std::uint64_t batch_interval_ms = 1000;
        // Runs on the bake's thread.
        Bake bake = bake_atlas;
    };

    // For the atlas in use, built at this scale.
    AtlasSchedule(Glyphs& glyphs, float scale, Options options);
    AtlasSchedule(const AtlasSchedule&) = delete;
    AtlasSchedule& operator=(const AtlasSchedule&) = delete;

    // After each frame, at the monotonic time now: a finished atlas to swap
    // in, if one is ready; starts the next bake when one is due (the common
    // set first, then pending characters once a batch interval has passed
    // since the last bake started).
    std::optional<BakedAtlas> after_frame(std::uint64_t now);
    // The display scale changed: the atlas in use is stale. Gives an atlas
    // of the start-up characters and those met, built here and now (as
    // quick as the first frame's), and bakes the rest anew at this scale.
    BakedAtlas rescale(float scale);

    bool baking() const { return bake_.running(); }
    // How many bakes were started.
    int bakes_started() const { return bakes_started_; }

private:
    void start(AtlasOrder order, std::uint64_t now);

    Glyphs& glyphs_;
    Options options_;
    float scale_;
    bool common_ordered_ = false;  // at this scale
    std::optional<std::uint64_t> last_start_;
    BackgroundTask<BakedAtlas> bake_;
    int bakes_started_ = 0;
};

// The file that keeps the common set's atlas, beside the start-up one's.
std::string common_cache_file_for(const std::string& startup_cache_file);

// The style: the dark theme with our spacing and colours, every size
// multiplied by the display scale.
void apply_style(float scale = 1.0f);

// The Noto Sans SC file linked into the program.
std::string_view noto_sans_sc();

}  // namespace vantorel::app::ui
