#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <iconv.h>
#endif

#include "app/ui/atlas_cache.h"
#include "app/ui/fonts.h"
#include "app/ui/widgets.h"
#include "platform/files.h"
#include "support/helpers.h"

namespace vantorel::app::ui {
namespace {

// Two atlases show the same glyphs when their pixels and every font's glyph
// table (where each character is, and how it is placed) agree.
void expect_same_atlas(const ImFontAtlas& expected, const ImFontAtlas& actual) {
    ASSERT_EQ(expected.TexWidth, actual.TexWidth);
    ASSERT_EQ(expected.TexHeight, actual.TexHeight);
    ASSERT_NE(actual.TexPixelsAlpha8, nullptr);
    EXPECT_EQ(std::memcmp(expected.TexPixelsAlpha8, actual.TexPixelsAlpha8,
                          static_cast<std::size_t>(expected.TexWidth) * static_cast<std::size_t>(expected.TexHeight)),
              0);
    EXPECT_EQ(expected.TexUvWhitePixel.x, actual.TexUvWhitePixel.x);
    EXPECT_EQ(expected.TexUvWhitePixel.y, actual.TexUvWhitePixel.y);
    EXPECT_EQ(std::memcmp(expected.TexUvLines, actual.TexUvLines, sizeof expected.TexUvLines), 0);
    ASSERT_EQ(expected.Fonts.Size, actual.Fonts.Size);
    for (int index = 0; index < expected.Fonts.Size; ++index) {
        const ImFont& want = *expected.Fonts[index];
        const ImFont& got = *actual.Fonts[index];
        EXPECT_EQ(want.FontSize, got.FontSize);
        EXPECT_EQ(want.Ascent, got.Ascent);
        EXPECT_EQ(want.Descent, got.Descent);
        EXPECT_EQ(want.FallbackChar, got.FallbackChar);
        ASSERT_EQ(want.Glyphs.Size, got.Glyphs.Size) << "font " << index;
        for (int glyph = 0; glyph < want.Glyphs.Size; ++glyph) {
            const ImFontGlyph& a = want.Glyphs[glyph];
            const ImFontGlyph& b = got.Glyphs[glyph];
            EXPECT_TRUE(a.Codepoint == b.Codepoint && a.Visible == b.Visible && a.AdvanceX == b.AdvanceX &&
                        a.X0 == b.X0 && a.Y0 == b.Y0 && a.X1 == b.X1 && a.Y1 == b.Y1 && a.U0 == b.U0 && a.V0 == b.V0 &&
                        a.U1 == b.U1 && a.V1 == b.V1)
                << "font " << index << ", glyph U+" << std::hex << a.Codepoint;
        }
        // Lookups go through the index the toolkit builds from the table.
        EXPECT_EQ(got.FindGlyphNoFallback(0x623F) != nullptr, want.FindGlyphNoFallback(0x623F) != nullptr);
    }
}

void expect_empty(const ImFontAtlas& atlas) {
    EXPECT_EQ(atlas.Fonts.Size, 0);
    EXPECT_EQ(atlas.TexPixelsAlpha8, nullptr);
    EXPECT_FALSE(atlas.IsBuilt());
}

// One atlas rasterised for all cases (a build takes a while), and its bytes.
class AtlasCache : public testing::Test {
protected:
    static void SetUpTestSuite() {
        rasterised_ = new ImFontAtlas;
        Glyphs glyphs;
        glyphs.build(*rasterised_, 1.0f);
        key_ = new std::string("the key this atlas was built with");
        bytes_ = new std::string(encode_atlas(*rasterised_, *key_));
    }
    static void TearDownTestSuite() {
        delete rasterised_;
        delete key_;
        delete bytes_;
    }
    static ImFontAtlas* rasterised_;
    static std::string* key_;
    static std::string* bytes_;
};
ImFontAtlas* AtlasCache::rasterised_ = nullptr;
std::string* AtlasCache::key_ = nullptr;
std::string* AtlasCache::bytes_ = nullptr;

TEST_F(AtlasCache, RoundTripGivesTheSameGlyphs) {
    ASSERT_FALSE(bytes_->empty());
    ImFontAtlas loaded;
    ASSERT_TRUE(decode_atlas(*bytes_, *key_, loaded));
    EXPECT_TRUE(loaded.IsBuilt());
    expect_same_atlas(*rasterised_, loaded);
}

TEST_F(AtlasCache, AnotherKeyIsRefused) {
    for (const std::string& key : {std::string(), *key_ + " ", key_->substr(1), std::string("x") + key_->substr(1)}) {
        ImFontAtlas loaded;
        EXPECT_FALSE(decode_atlas(*bytes_, key, loaded)) << key;
        expect_empty(loaded);
    }
}

// Cut anywhere, or with anything after it, the file is refused as a whole.
TEST_F(AtlasCache, CutOrLengthenedBytesAreRefused) {
    const std::size_t size = bytes_->size();
    for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{8}, std::size_t{20}, size / 100, size / 2,
                                  size - 9, size - 8, size - 1}) {
        ImFontAtlas loaded;
        EXPECT_FALSE(decode_atlas(std::string_view(*bytes_).substr(0, cut), *key_, loaded)) << "cut at " << cut;
        expect_empty(loaded);
    }
    ImFontAtlas loaded;
    EXPECT_FALSE(decode_atlas(*bytes_ + '\0', *key_, loaded));
    expect_empty(loaded);
}

// One changed byte anywhere (the key, a size, a glyph's place, a pixel, the
// checksum) is found.
TEST_F(AtlasCache, AnyChangedByteIsRefused) {
    const std::size_t size = bytes_->size();
    for (const std::size_t at : {std::size_t{0}, std::size_t{12}, std::size_t{30}, std::size_t{60}, size / 50,
                                 size / 10, size / 2, size - 100, size - 9, size - 1}) {
        for (const unsigned char flip : {0x01, 0x80, 0xFF}) {
            std::string damaged = *bytes_;
            damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ flip);
            ImFontAtlas loaded;
            EXPECT_FALSE(decode_atlas(damaged, *key_, loaded)) << "byte " << at << " ^ " << int(flip);
            expect_empty(loaded);
        }
    }
}

// The cache file as the window uses it: written on a miss, read on the next
// start, and whatever is wrong with it, the fonts are the rasterised ones.
class FontCacheFile : public AtlasCache {
protected:
    // Builds the start-up fonts through the cache file; gives whether they came from it.
    bool build(ImFontAtlas& atlas, float scale = 1.0f) {
        Glyphs glyphs;
        const Fonts fonts = glyphs.build(atlas, scale, file_);
        EXPECT_EQ(fonts.body, atlas.Fonts[0]);
        EXPECT_EQ(fonts.monospace, atlas.Fonts[4]);
        return glyphs.built_from_cache();
    }
    std::string stored() { return platform::read_file(file_).value(); }

    test::TempDir folder_;
    std::string file_ = folder_ / "vantorel.fonts.cache";
};

TEST_F(FontCacheFile, MissThenHit) {
    ImFontAtlas first;
    EXPECT_FALSE(build(first));
    expect_same_atlas(*rasterised_, first);
    ASSERT_TRUE(platform::path_info(file_).is_file);
    EXPECT_FALSE(platform::path_info(file_ + ".new").exists);

    ImFontAtlas second;
    EXPECT_TRUE(build(second));
    expect_same_atlas(*rasterised_, second);
}

TEST_F(FontCacheFile, DamagedFileFallsBackAndIsReplaced) {
    ImFontAtlas made;
    ASSERT_FALSE(build(made));
    const std::string good = stored();
    std::string flipped = good;
    flipped[good.size() / 2] ^= 0x10;
    const std::string damages[] = {"", "VTATLAS1", good.substr(0, good.size() / 3), flipped, good + good};
    for (const std::string& damaged : damages) {
        ASSERT_TRUE(platform::write_file(file_, damaged).ok());
        ImFontAtlas atlas;
        EXPECT_FALSE(build(atlas)) << damaged.size() << " bytes";
        expect_same_atlas(*rasterised_, atlas);
        EXPECT_EQ(stored(), good) << "the damaged file is replaced with a good one";
    }
}

// Another scale or another set of characters is another atlas: the file
// from before is passed over and replaced.
TEST_F(FontCacheFile, StaleKeyIsPassedOver) {
    ImFontAtlas at_100;
    ASSERT_FALSE(build(at_100));
    ImFontAtlas at_150;
    EXPECT_FALSE(build(at_150, 1.5f));
    EXPECT_NEAR(at_150.Fonts[0]->FontSize, at_100.Fonts[0]->FontSize * 1.5f, 0.01f);
    ImFontAtlas at_150_again;
    EXPECT_TRUE(build(at_150_again, 1.5f));
    expect_same_atlas(at_150, at_150_again);

    Glyphs more;
    more.need("鑫");
    ImFontAtlas with_more;
    more.build(with_more, 1.5f, file_);
    EXPECT_FALSE(more.built_from_cache());
    EXPECT_NE(with_more.Fonts[0]->FindGlyphNoFallback(0x946B), nullptr);
}

}  // namespace
}  // namespace vantorel::app::ui

namespace vantorel::app::ui {
namespace {

using namespace std::chrono_literals;

// The window's fonts between frames, as the shell runs them: real frames in
// a toolkit context, their texts noted through the widgets, the schedule
// asked after each frame with a time the test chooses, and every finished
// atlas swapped in.
class FontWindow {
public:
    explicit FontWindow(AtlasSchedule::Options options) {
        BakedAtlas start = bake_atlas(AtlasOrder{glyphs_.wanted(), 1.0f, {}});
        context_ = ImGui::CreateContext(start.atlas.get());
        ImGui::SetCurrentContext(context_);
        ImGui::GetIO().IniFilename = nullptr;
        ImGui::GetIO().DisplaySize = ImVec2(800, 600);
        ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
        ui_.glyphs = &glyphs_;
        install(std::move(start));
        schedule_ = std::make_unique<AtlasSchedule>(glyphs_, 1.0f, std::move(options));
    }
    ~FontWindow() {
        // No bake may outlive the context it counts its allocations in.
        finish_bakes();
        schedule_.reset();
        ImGui::DestroyContext(context_);
    }

    // One frame showing the text, then the schedule; gives whether an atlas
    // was swapped in.
    bool frame(std::uint64_t now, std::string_view text = {}) {
        ImGui::SetCurrentContext(context_);
        ImGui::NewFrame();
        ImGui::PushFont(ui_.fonts.body);
        ImGui::Begin("fonts");
        label(ui_, text);
        ImGui::End();
        ImGui::PopFont();
        ImGui::Render();
        ++frames_;
        std::optional<BakedAtlas> baked = schedule_->after_frame(now);
        if (baked) install(std::move(*baked));
        return baked.has_value();
    }
    // Frames at the same time until the bake under way is swapped in.
    void finish_bakes(std::uint64_t now = 0) {
        for (int waited = 0; schedule_ && schedule_->baking() && waited < 1200; ++waited) {
            if (frame(now)) return;
            std::this_thread::sleep_for(50ms);
        }
    }

    // The display scale changed, between frames.
    void rescale(float scale) { install(schedule_->rescale(scale)); }

    bool shows(char32_t c) const { return ui_.fonts.body->FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr; }
    const ImFontAtlas& atlas() const { return *atlas_; }
    Glyphs& glyphs() { return glyphs_; }
    AtlasSchedule& schedule() { return *schedule_; }
    int frames() const { return frames_; }

private:
    void install(BakedAtlas baked) {
        ImGui::GetIO().Fonts = baked.atlas.get();
        ui_.fonts = baked.fonts;
        atlas_ = std::move(baked.atlas);
    }

    Glyphs glyphs_;
    Ui ui_;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<ImFontAtlas> atlas_;
    std::unique_ptr<AtlasSchedule> schedule_;
    int frames_ = 0;
};

// A bake that waits for the test's word before it starts, and tells on
// which thread it ran.
struct GatedBake {
    std::shared_ptr<std::promise<void>> open = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::promise<std::thread::id>> ran_on = std::make_shared<std::promise<std::thread::id>>();
    AtlasSchedule::Bake bake() const {
        return [gate = open->get_future().share(), ran_on = ran_on](const AtlasOrder& order) {
            ran_on->set_value(std::this_thread::get_id());
            gate.wait();
            return bake_atlas(order);
        };
    }
};

TEST(GlyphSets, Gb2312IsEveryCodeTheDecoderKnows) {
#ifdef _WIN32
    GTEST_SKIP() << "checked against glibc's iconv in the Linux run";
#else
    iconv_t decoder = iconv_open("UTF-32LE", "GB2312");
    ASSERT_NE(decoder, reinterpret_cast<iconv_t>(-1));
    GlyphSet decoded;
    for (int row = 0xA1; row <= 0xFE; ++row) {
        for (int cell = 0xA1; cell <= 0xFE; ++cell) {
            char in[2] = {static_cast<char>(row), static_cast<char>(cell)};
            char32_t out = 0;
            char* in_at = in;
            char* out_at = reinterpret_cast<char*>(&out);
            std::size_t in_left = sizeof in;
            std::size_t out_left = sizeof out;
            iconv(decoder, nullptr, nullptr, nullptr, nullptr);
            if (iconv(decoder, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1) && in_left == 0) {
                decoded.add(out);
            }
        }
    }
    iconv_close(decoder);
    GlyphSet table;
    table.add(gb2312_characters());
    EXPECT_EQ(table.count(), 7445u);
    EXPECT_TRUE(table == decoded) << decoded.count() << " decoded";
    std::size_t hanzi = 0;
    for (char32_t c = 0x4E00; c <= 0x9FFF; ++c) hanzi += table.contains(c) ? 1 : 0;
    EXPECT_EQ(hanzi, 6763u);
    for (const char32_t c : {U'，', U'。', U'、', U'：', U'“', U'》', U'鑫', U'龟'}) EXPECT_TRUE(table.contains(c));
    const GlyphSet common = common_characters();
    EXPECT_TRUE(common.contains(table));
    EXPECT_TRUE(common.contains(startup_characters()));
#endif
}

// After the first frame the common set is baked on a thread of its own:
// frames go on while it runs, and its atlas, kept in its own cache file,
// is swapped in between two frames.
TEST(AtlasSchedule, CommonSetIsBakedOffTheInterfaceThreadAfterTheFirstFrame) {
    test::TempDir folder;
    const std::string startup_cache = folder / "vantorel.fonts.cache";
    const std::string common_cache = common_cache_file_for(startup_cache);
    GatedBake gated;
    AtlasSchedule::Options options;
    options.common_cache_file = common_cache;
    options.bake = gated.bake();
    FontWindow window(std::move(options));
    const std::size_t startup_count = window.glyphs().baked_count();
    EXPECT_EQ(window.schedule().bakes_started(), 0) << "nothing is baked before the first frame";
    ASSERT_FALSE(window.shows(U'鑫'));

    EXPECT_FALSE(window.frame(0, "鑫"));
    EXPECT_EQ(window.schedule().bakes_started(), 1);
    EXPECT_FALSE(window.glyphs().rebuild_needed()) << "the common set holds it";
    std::future<std::thread::id> ran_on = gated.ran_on->get_future();
    ASSERT_EQ(ran_on.wait_for(60s), std::future_status::ready);
    EXPECT_NE(ran_on.get(), std::this_thread::get_id());
    // The bake waits for the gate; the frames do not wait for the bake.
    for (std::uint64_t now = 16; now < 5000; now += 300) EXPECT_FALSE(window.frame(now, "鑫"));
    EXPECT_TRUE(window.schedule().baking());
    EXPECT_EQ(window.schedule().bakes_started(), 1);

    gated.open->set_value();
    window.finish_bakes(5000);
    ASSERT_FALSE(window.schedule().baking());
    EXPECT_TRUE(window.shows(U'鑫'));
    EXPECT_TRUE(window.shows(U'龟'));
    EXPECT_EQ(window.glyphs().baked_count(), common_characters().count());
    // Thousands more than at startup (whose set grows with the interface's
    // own texts, most of them among the common characters).
    EXPECT_GT(window.glyphs().baked_count(), startup_count + 6500);
    EXPECT_NE(window.atlas().TexPixelsRGBA32, nullptr) << "the pixels come ready for upload";

    // Characters of the common set ask for nothing more.
    window.frame(9000, "鑫淼犟");
    window.frame(20000, "鑫淼犟");
    EXPECT_FALSE(window.glyphs().rebuild_needed());
    EXPECT_EQ(window.schedule().bakes_started(), 1);

    // The next start reads the common set from its file...
    ASSERT_TRUE(platform::path_info(common_cache).is_file);
    const AtlasOrder common_order{common_characters(), 1.0f, common_cache};
    ImFontAtlas cached;
    EXPECT_TRUE(build_atlas(cached, common_order));
    ImFontAtlas rasterised;
    EXPECT_FALSE(build_atlas(rasterised, AtlasOrder{common_characters(), 1.0f, {}}));
    expect_same_atlas(rasterised, cached);
    // ...and the start-up atlas never takes it for its own: built for
    // another set of characters, it is passed over.
    ASSERT_TRUE(platform::write_file(startup_cache, platform::read_file(common_cache).value()).ok());
    Glyphs start;
    ImFontAtlas startup;
    start.build(startup, 1.0f, startup_cache);
    EXPECT_FALSE(start.built_from_cache());
    EXPECT_EQ(startup.Fonts[0]->FindGlyphNoFallback(0x946B), nullptr);
}

// Characters beyond the atlas in use join in batches: the first at once,
// the next when a second has passed since the last bake started, with all
// met in between.
TEST(AtlasSchedule, NewCharactersJoinInBatchesAtMostOnceASecond) {
    std::mutex mutex;
    std::vector<GlyphSet> orders;
    AtlasSchedule::Options options;
    options.common_set = false;
    options.bake = [&](const AtlasOrder& order) {
        {
            std::lock_guard lock(mutex);
            orders.push_back(order.characters);
        }
        return bake_atlas(order);
    };
    FontWindow window(std::move(options));
    const auto ordered = [&] {
        std::lock_guard lock(mutex);
        return orders;
    };
    for (const char32_t c : {U'喆', U'堃', U'犇', U'昇'}) ASSERT_FALSE(window.glyphs().wanted().contains(c));

    EXPECT_FALSE(window.frame(0, "房间"));
    EXPECT_EQ(window.schedule().bakes_started(), 0) << "nothing new, nothing baked";

    window.frame(100, "喆");
    EXPECT_EQ(window.schedule().bakes_started(), 1);
    window.finish_bakes(100);
    EXPECT_TRUE(window.shows(U'喆'));

    window.frame(300, "喆堃");
    window.frame(900, "犇");
    window.frame(1099, "");
    EXPECT_EQ(window.schedule().bakes_started(), 1) << "within a second of the last bake";
    EXPECT_TRUE(window.glyphs().rebuild_needed());
    EXPECT_FALSE(window.shows(U'堃'));
    window.frame(1100, "");
    EXPECT_EQ(window.schedule().bakes_started(), 2);
    EXPECT_FALSE(window.glyphs().rebuild_needed());
    // Met while that batch bakes: the next batch.
    window.frame(1200, "昇");
    EXPECT_EQ(window.schedule().bakes_started(), 2);
    window.finish_bakes(1200);
    EXPECT_TRUE(window.shows(U'堃'));
    EXPECT_TRUE(window.shows(U'犇'));
    EXPECT_FALSE(window.shows(U'昇'));
    window.frame(2099, "");
    EXPECT_EQ(window.schedule().bakes_started(), 2);
    window.frame(2100, "");
    EXPECT_EQ(window.schedule().bakes_started(), 3);
    window.finish_bakes(2100);
    EXPECT_TRUE(window.shows(U'昇'));
    EXPECT_TRUE(window.shows(U'喆'));

    const std::vector<GlyphSet> seen = ordered();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].contains(U'喆') && !seen[0].contains(U'堃'));
    EXPECT_TRUE(seen[1].contains(U'堃') && seen[1].contains(U'犇') && !seen[1].contains(U'昇'));
    EXPECT_TRUE(seen[2].contains(U'昇') && seen[2].contains(seen[1]));
}

// A new display scale: the characters met are shown at once, the common set
// follows, baked anew at that scale, and what it lacks of the characters
// met joins in the next batch.
TEST(AtlasSchedule, ANewScaleKeepsTheCharactersMet) {
    FontWindow window({});
    window.frame(0, "喆");
    window.finish_bakes(0);
    EXPECT_TRUE(window.shows(U'鑫'));
    EXPECT_FALSE(window.shows(U'喆'));
    EXPECT_TRUE(window.glyphs().rebuild_needed()) << "beyond the common set";
    window.frame(1000);
    window.finish_bakes(1000);
    EXPECT_TRUE(window.shows(U'喆'));

    window.rescale(1.5f);
    EXPECT_TRUE(window.shows(U'喆'));
    EXPECT_FLOAT_EQ(window.atlas().Fonts[0]->FontSize, body_size * 1.5f);
    window.frame(1100, "喆");
    EXPECT_TRUE(window.schedule().baking());
    window.finish_bakes(1100);
    EXPECT_TRUE(window.shows(U'鑫'));
    EXPECT_TRUE(window.glyphs().rebuild_needed()) << "the common set lacks it";
    window.frame(2100, "喆");
    window.finish_bakes(2100);
    EXPECT_TRUE(window.shows(U'喆'));
    EXPECT_TRUE(window.shows(U'鑫'));
    EXPECT_FLOAT_EQ(window.atlas().Fonts[0]->FontSize, body_size * 1.5f);
    EXPECT_EQ(window.schedule().bakes_started(), 4);
}

}  // namespace
}  // namespace vantorel::app::ui
