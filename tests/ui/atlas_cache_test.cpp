#include <gtest/gtest.h>

#include <imgui.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/ui/atlas_cache.h"
#include "app/ui/fonts.h"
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
