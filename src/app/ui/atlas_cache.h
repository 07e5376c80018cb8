#pragma once

// A built font atlas as bytes, to keep it between runs: the pixels, and the
// glyph table and fallback character of every font, behind the key the
// atlas was built from (font file, scale, characters). Loading checks the
// key, every size and a checksum over all of it, so a stale, cut short or
// damaged copy is refused as a whole and never shows a wrong glyph.

#include <string>
#include <string_view>

struct ImFontAtlas;

namespace vantorel::app::ui {

// The bytes for a built atlas (pixels kept as alpha); empty if it holds no
// pixels.
std::string encode_atlas(const ImFontAtlas& atlas, std::string_view key);

// Fills an empty atlas from the bytes; false, with the atlas left empty,
// unless they hold a whole atlas built with exactly this key.
bool decode_atlas(std::string_view bytes, std::string_view key, ImFontAtlas& atlas);

}  // namespace vantorel::app::ui
