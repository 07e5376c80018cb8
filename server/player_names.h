#pragma once

// What the lobby knows of the texts players write beyond their bytes: the
// characters that would hide or reorder what others read, a nickname's
// length as the game's runtime counts it, and the folded form under which
// look-alike nicknames are one name. Unicode's tables come from ICU.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::server {

// Whether the valid UTF-8 text holds a format character (Unicode category
// Cf): the bidirectional controls, zero-width joiners and the like, which
// make one name show as another.
bool has_format_character(std::string_view utf8);

// The UTF-16 units of the valid UTF-8 text: the game's runtime keeps a
// player's name in 20 of them, its terminator included.
std::size_t utf16_units(std::string_view utf8);

// NFKC with case folding ("ＡＢＣ", "abc" and "ABC" fold alike): the
// form in which nicknames are held and banned. Empty for text ICU refuses.
std::string fold_name(std::string_view utf8);

// The name's confusable skeleton (Unicode's UTS #39, by ICU's spoof
// checker) taken again after case folding, so that look-alikes of any case
// are one: Cyrillic "Маllоry", Greek "Μallory", "Ma11ory", "MaIlory", "Mall0ry"
// and "mallory" alike. Holds and bans compare it beside the folded form.
// Empty for text ICU refuses.
std::string name_skeleton(std::string_view utf8);

}  // namespace vantorel::server
