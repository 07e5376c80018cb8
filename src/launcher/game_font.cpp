/*
 * Decides from the player names whether the Chinese font is needed and, if so, puts it in place of
 * the game's font file. settle_game_font compares the two files first, keeps a copy of the font it
 * is about to replace, and only then writes. A font that is needed but absent is a normal result,
 * while a failed read or write is a failure.
 */
#include "launcher/game_font.h"

#include <algorithm>

#include "common/text.h"
#include "platform/files.h"
#include "settings/settings_store.h"

namespace vantorel::launcher {

bool is_beyond_latin1(std::string_view text) {
    for (std::size_t index = 0; index < text.size();) {
        // An invalid unit comes back as U+FFFD and so counts as beyond Latin-1. "é" (U+00E9) does
        // not, "中" (U+4E2D) does.
        if (next_code_point(text, index) > U'\u00FF') return true;
    }
    return false;
}

bool needs_chinese_font(const protocol::StartPayload& ticket) {
    return std::any_of(ticket.players.begin(), ticket.players.end(),
                       [](const protocol::StartPlayer& player) { return is_beyond_latin1(player.name); });
}

bool needs_chinese_font(const protocol::Room& room) {
    return std::any_of(room.members.begin(), room.members.end(),
                       [](const protocol::Member& member) { return is_beyond_latin1(member.name); });
}

std::string chinese_font_path(const std::string& game_folder) {
    std::string path = game_folder;
    for (const char* part : {"Resources", "Translations", "zh-Hans", "game.fnt"})
        path = platform::join_path(path, part);
    return path;
}

bool has_chinese_font(const std::string& game_folder) {
    return platform::path_info(chinese_font_path(game_folder)).is_file;
}

Result<GameFont> settle_game_font(const std::string& game_folder, const protocol::StartPayload& ticket) {
    // Returns before any file is touched; a Chinese font put there earlier stays in place.
    if (!needs_chinese_font(ticket)) return GameFont::untouched;
    if (!has_chinese_font(game_folder)) return GameFont::missing;
    const Result<std::string> chinese = platform::read_file(chinese_font_path(game_folder));
    if (!chinese) return chinese.failure();
    const std::string font = platform::join_path(game_folder, std::string(game_font_file));
    const std::string kept = platform::join_path(game_folder, std::string(kept_game_font_file));
    if (platform::path_info(font).is_file) {
        const Result<std::string> current = platform::read_file(font);
        if (!current) return current.failure();
        // Must come before the copy is kept: otherwise a Chinese font already in place could be
        // saved as the game's own.
        if (*current == *chinese) return GameFont::chinese;
        // The game's own font is kept once: a later launch finds it kept.
        if (!platform::path_info(kept).exists) {
            // A failed save returns here, before the only copy of the current font is overwritten.
            if (Status saved = settings::save_file_atomically(kept, *current); !saved) return saved.failure();
        }
    }
    // Also reached when there is no font file yet, and then there is nothing to keep.
    if (Status written = settings::save_file_atomically(font, *chinese); !written) return written.failure();
    return GameFont::chinese;
}

}  // namespace vantorel::launcher
