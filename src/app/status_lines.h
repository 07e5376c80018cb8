#pragma once

// The status line and the red error line beside it. What they say is
// decided here alone: the rest of the app tells what happened.
//
// A failure of something the player did stays until the player's next
// action or 10 seconds, whichever is later, so that it can be read; the
// room list's own failure and its recovery replace each other, and show
// only while no such failure stands. A notice (a room that went away)
// keeps the status line for 10 seconds against the room list's count.
//
// The status line says what is true now: while the room list has the line
// (connecting, or its count), its failure replaces the line, and a change
// of server puts it back to connecting. A failure of what the settings window
// offers shows in that window as well, until the player's next act there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::app {

class StatusLines {
public:
    static constexpr std::uint64_t hold_ms = 10 * 1000;
    static constexpr std::string_view connecting_text = "正在连接服务器...";
    static constexpr std::string_view list_failed_text = "未能获取房间列表";

    const std::string& status() const { return status_; }
    std::optional<std::string> error() const;

    // A new status text.
    void show(std::string status);
    // A status text that the room list's count does not replace for a while.
    void notice(std::string status);
    // The room list's count: shown unless a notice holds the line.
    void show_list_count(std::string status);

    // Something failed that the player must be able to read: what the
    // player did, or what followed from it.
    void failed(std::string error);
    // The player asked for something: an earlier failure may go once it has
    // stood long enough.
    void player_acted();

    // The room list failed, or arrived again.
    void list_failed(std::string error);
    void list_loaded();
    // The client follows another server: nothing is known of it yet.
    void connecting();

    // A failure of the game folder, the runtime or the settings file: the
    // player's failure, and the settings window's line.
    void settings_failed(std::string error);
    const std::optional<std::string>& settings_error() const { return settings_error_; }
    // The player acts in the settings window (or opens it): its line goes.
    void settings_acted();

    // Once a frame: times what is new and lets go of what has stood long enough.
    void tick(std::uint64_t now);

private:
    struct Held {
        // When it was first seen by tick; absent until then.
        std::optional<std::uint64_t> since;
        bool acted_since = false;
    };

    std::string status_ = std::string(connecting_text);
    // The status line is the room list's: connecting, or its count.
    bool list_owns_status_ = true;
    std::optional<Held> notice_;
    std::optional<std::string> action_error_;
    Held action_error_held_;
    std::optional<std::string> list_error_;
    std::optional<std::string> settings_error_;
};

}  // namespace vantorel::app
