#pragma once

// The font the game draws player names with. The runtime reads each
// player's Name into a short wide-character buffer (CnCNet/yrpp-spawner,
// src/Spawner/Spawner.Config.cpp, PlayerConfig::LoadFromINIFile), and its
// CnCNet Yuri's Revenge build draws the game's text with cncnet.fnt in place
// of game.fnt (src/CnCNetYR/Misc.cpp, the GAME_FNT patch). The stock
// cncnet.fnt has glyphs for Latin-1 only: a Chinese name shows only with a
// font made for Chinese, which the runtime's client package carries as its
// Simplified Chinese translation's game.fnt and copies onto cncnet.fnt when
// that translation is picked (the translation's game files, copied into the
// game folder at each start: CnCNet/xna-cncnet-client, Docs/Translation.md,
// "Ingame translation setup").

#include <string>
#include <string_view>

#include "common/result.h"
#include "protocol/wire_records.h"

namespace vantorel::launcher {

inline constexpr std::string_view game_font_file = "cncnet.fnt";
// The game's own cncnet.fnt, kept beside it the first time it is replaced.
inline constexpr std::string_view kept_game_font_file = "cncnet.fnt.original";

// Whether the text has a character beyond Latin-1 (above U+00FF).
bool is_beyond_latin1(std::string_view text);
// Whether a name of the ticket is, so the game needs the Chinese font; and
// whether a member's name of the room is, so its game will.
bool needs_chinese_font(const protocol::StartPayload& ticket);
bool needs_chinese_font(const protocol::Room& room);

// The Simplified Chinese font inside the game folder (the client package's
// Resources/Translations/zh-Hans/game.fnt), and whether it is there.
std::string chinese_font_path(const std::string& game_folder);
bool has_chinese_font(const std::string& game_folder);

// What the game's font became before a launch.
enum class GameFont {
    untouched,  // no name needs it
    chinese,    // cncnet.fnt is the Chinese font
    missing,    // a name needs it, and the folder has no Chinese font
};

// Before a launch of the ticket: when a name needs the Chinese font and the
// folder has it, cncnet.fnt becomes a copy of it, the game's own cncnet.fnt
// kept as cncnet.fnt.original the first time (an existing one is never
// replaced). Each file is written through a temporary file and a rename,
// inside the game folder only. A failure leaves the font as it was.
Result<GameFont> settle_game_font(const std::string& game_folder, const protocol::StartPayload& ticket);

}  // namespace vantorel::launcher
