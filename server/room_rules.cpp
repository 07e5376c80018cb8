#include "server/room_rules.h"

#include <algorithm>

#include "common/text.h"
#include "protocol/lobby_v2.h"
#include "protocol/lobby_values.h"
#include "server/player_names.h"

namespace vantorel::server {

Refusal not_a_member() { return not_found("玩家不在房间中"); }

std::optional<Refusal> check_text(std::string_view text, std::string_view caption, Blank blank,
                                  const StoreLimits& limits) {
    const std::string what(caption);
    if (!is_valid_utf8(text)) return invalid(what + "不是有效的 UTF-8 文本");
    if (blank == Blank::refused && trim_unicode_whitespace(text).empty()) return invalid(what + "不能为空");
    if (count_code_points(text) > limits.max_text_length) {
        return invalid(what + "过长，最多 " + std::to_string(limits.max_text_length) + " 个字符");
    }
    // Every text goes into the room list that every client polls: its size
    // follows the bytes, not the characters.
    if (text.size() > limits.max_text_bytes) {
        return invalid(what + "过长，最多 " + std::to_string(limits.max_text_bytes) + " 个字节");
    }
    // C0, DEL and C1: names and map names end up as lines of the game's INI
    // files on every member's machine, so a line break in one would let a
    // player write settings into the others' games.
    if (has_control_character(text, ControlCharacters::ascii_and_c1)) return invalid(what + "含有控制字符");
    // Bidirectional controls and other invisible characters make one text
    // show as another.
    if (has_format_character(text)) return invalid(what + "含有不可见的格式字符");
    return std::nullopt;
}

// What version 2 adds for the names a player picks: no surrounding spaces
// (version 1 clients send them trimmed in some requests only, so the server
// trims theirs), and nicknames that fit the game's runtime.
std::optional<Refusal> check_v2_name(std::string_view text, std::string_view caption, bool nickname) {
    const std::string what(caption);
    if (trim_unicode_whitespace(text) != text) return invalid(what + "首尾不能有空格");
    if (nickname && (count_code_points(text) > nickname_code_points || utf16_units(text) > nickname_utf16_units)) {
        return invalid(what + "过长，最多 " + std::to_string(nickname_code_points) + " 个字符");
    }
    return std::nullopt;
}

// One refusal for every chat line that cannot be shown as it is: the player
// sees why from the line itself.
bool is_showable_chat(std::string_view text) {
    if (!is_valid_utf8(text) || trim_unicode_whitespace(text).empty()) return false;
    if (count_code_points(text) > protocol::chat_text_limit) return false;
    return !has_control_character(text, ControlCharacters::ascii_and_c1) && !has_format_character(text);
}

std::optional<Refusal> check_player(std::string_view player, const StoreLimits& limits) {
    return check_text(player, "玩家昵称", Blank::refused, limits);
}

protocol::Member* find_member(protocol::Room& room, std::string_view player) {
    const auto found = std::find_if(room.members.begin(), room.members.end(),
                                    [&](const protocol::Member& member) { return member.name == player; });
    return found == room.members.end() ? nullptr : &*found;
}

bool everyone_ready(const protocol::Room& room) {
    return std::all_of(room.members.begin(), room.members.end(),
                       [](const protocol::Member& m) { return m.host || m.ready; });
}

void settle(protocol::Room& room) {
    room.players = room.members.size();
    room.status = room.state == protocol::room_state_starting ? "游戏中" : "等待中";
}

}  // namespace vantorel::server
