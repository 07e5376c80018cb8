#include "app/chat_log.h"

#include <cstdio>

#include "common/text.h"
#include "platform/local_time.h"

namespace vantorel::app {
namespace {

std::string hours_and_minutes(std::uint64_t unix_seconds) {
    const platform::TimeOfDay time = platform::local_time_of_day(unix_seconds);
    char text[8];
    std::snprintf(text, sizeof(text), "%02d:%02d", time.hour, time.minute);
    return text;
}

}  // namespace

std::string room_line_text(std::string_view kind, std::string_view nickname) {
    const std::string name(nickname);
    if (kind == protocol::event_kind::joined) return name + " 加入了房间";
    if (kind == protocol::event_kind::left) return name + " 离开了房间";
    if (kind == protocol::event_kind::kicked) return name + " 被房主移出了房间";
    if (kind == protocol::event_kind::starting) return "游戏开始";
    if (kind == protocol::event_kind::closed) return "房主关闭了房间";
    return {};
}

bool add_room_event(ChatLog& log, const protocol::Event& event) {
    if (log.newest_seq && event.seq <= *log.newest_seq) return false;
    log.newest_seq = event.seq;
    ChatLine line;
    line.seq = event.seq;
    line.nickname = event.player;
    line.time = hours_and_minutes(event.at);
    if (event.kind == protocol::event_kind::chat) {
        line.text = event.text;
    } else if (event.kind == protocol::event_kind::result) {
        // The server's words for the outcome: who won, or that it is disputed.
        line.text = "对局结束：" + event.text;
        line.system = true;
    } else {
        line.text = room_line_text(event.kind, event.player);
        if (line.text.empty()) return false;
        line.system = true;
    }
    log.lines.push_back(std::move(line));
    while (log.lines.size() > chat_line_limit) log.lines.pop_front();
    return true;
}

void add_client_line(ChatLog& log, std::string text, std::uint64_t unix_seconds) {
    ChatLine line;
    line.seq = log.newest_seq.value_or(0);
    line.time = hours_and_minutes(unix_seconds);
    line.text = std::move(text);
    line.system = true;
    log.lines.push_back(std::move(line));
    while (log.lines.size() > chat_line_limit) log.lines.pop_front();
}

void restart_numbering(ChatLog& log) { log.newest_seq.reset(); }

void clear_room(ChatLog& log) {
    log.lines.clear();
    log.newest_seq.reset();
    log.draft.clear();
}

bool is_muted(const ChatLog& log, std::string_view nickname) {
    return log.muted.find(std::string(nickname)) != log.muted.end();
}

bool line_shown(const ChatLog& log, const ChatLine& line) { return line.system || !is_muted(log, line.nickname); }

std::optional<std::string> sendable_chat_text(std::string_view draft) {
    const std::string_view text = trim_unicode_whitespace(draft);
    if (text.empty() || !is_valid_utf8(text) || has_control_character(text, ControlCharacters::ascii_and_c1)) {
        return std::nullopt;
    }
    if (count_code_points(text) > chat_text_limit) return std::nullopt;
    return std::string(text);
}

}  // namespace vantorel::app
