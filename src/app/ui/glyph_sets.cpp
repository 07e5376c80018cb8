#include "app/ui/glyph_sets.h"

#include "app/ui/builtin_texts.h"
#include "common/text.h"

namespace vantorel::app::ui {

void GlyphSet::add(std::span<const CodePointRun> runs) {
    for (const CodePointRun& run : runs) {
        for (char32_t c = run.first; c <= run.last; ++c) bits_.set(c);
    }
}

void GlyphSet::add_text(std::string_view text) {
    std::size_t index = 0;
    while (index < text.size()) add(next_code_point(text, index));
}

std::vector<char32_t> GlyphSet::missing_from(const GlyphSet& other) const {
    std::vector<char32_t> missing;
    const std::bitset<0x10000> left = bits_ & ~other.bits_;
    const std::size_t count = left.count();
    for (char32_t c = 0; c < 0x10000 && missing.size() < count; ++c) {
        if (left.test(c)) missing.push_back(c);
    }
    return missing;
}

std::vector<unsigned short> GlyphSet::ranges() const {
    std::vector<unsigned short> ranges;
    for (char32_t c = 1; c < 0x10000; ++c) {
        if (!bits_.test(c)) continue;
        if (!ranges.empty() && static_cast<char32_t>(ranges.back()) + 1 == c) {
            ranges.back() = static_cast<unsigned short>(c);
        } else {
            ranges.push_back(static_cast<unsigned short>(c));
            ranges.push_back(static_cast<unsigned short>(c));
        }
    }
    ranges.push_back(0);
    return ranges;
}

GlyphSet startup_characters() {
    GlyphSet set;
    for (char32_t c = 0x20; c < 0x7F; ++c) set.add(c);
    // Punctuation the texts and numbers use: general, CJK and full-width forms.
    for (char32_t c = 0x2010; c <= 0x2027; ++c) set.add(c);
    for (char32_t c = 0x3000; c <= 0x3011; ++c) set.add(c);
    for (char32_t c = 0xFF01; c <= 0xFF1F; ++c) set.add(c);
    set.add(0xFFFD);
    set.add_text(builtin_texts());
    return set;
}

GlyphSet common_characters() {
    GlyphSet set = startup_characters();
    set.add(gb2312_characters());
    return set;
}

}  // namespace vantorel::app::ui
