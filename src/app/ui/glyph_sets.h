#pragma once

// Sets of characters for the font atlas: what the window bakes at start,
// and the common Chinese set (every character of GB 2312) it bakes after.

#include <bitset>
#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel::app::ui {

// Consecutive code points, both ends included.
struct CodePointRun {
    char16_t first;
    char16_t last;
};

// Every character of GB 2312: its 682 symbols (punctuation, full-width
// forms, kana, Greek and Cyrillic letters, box drawing, pinyin) and its
// 6,763 hanzi, in Unicode order (tools/generate-gb2312-table writes it).
std::span<const CodePointRun> gb2312_characters();

// Characters of the Basic Multilingual Plane; nothing beyond it is baked.
class GlyphSet {
public:
    void add(char32_t c) {
        if (c < 0x10000) bits_.set(c);
    }
    void add(std::span<const CodePointRun> runs);
    void add(const GlyphSet& other) { bits_ |= other.bits_; }
    // Every character of a UTF-8 text.
    void add_text(std::string_view text);
    bool contains(char32_t c) const { return c < 0x10000 && bits_.test(c); }
    bool contains(const GlyphSet& other) const { return (other.bits_ & ~bits_).none(); }
    std::size_t count() const { return bits_.count(); }
    bool operator==(const GlyphSet&) const = default;
    // The characters of this set that the other lacks.
    std::vector<char32_t> missing_from(const GlyphSet& other) const;
    // The toolkit's glyph ranges: pairs of first and last, ending with 0.
    std::vector<unsigned short> ranges() const;

private:
    std::bitset<0x10000> bits_;
};

// What the window bakes before its first frame: ASCII, the punctuation in
// use and every character of the built-in texts.
GlyphSet startup_characters();

// What it bakes after: the start-up characters and all of GB 2312.
GlyphSet common_characters();

}  // namespace vantorel::app::ui
