#include "app/status_lines.h"

namespace vantorel::app {

std::optional<std::string> StatusLines::error() const { return action_error_ ? action_error_ : list_error_; }

void StatusLines::show(std::string status) {
    status_ = std::move(status);
    list_owns_status_ = false;
    notice_.reset();
}

void StatusLines::notice(std::string status) {
    status_ = std::move(status);
    list_owns_status_ = false;
    notice_ = Held{};
}

void StatusLines::show_list_count(std::string status) {
    if (notice_) return;
    status_ = std::move(status);
    list_owns_status_ = true;
}

void StatusLines::failed(std::string error) {
    action_error_ = std::move(error);
    action_error_held_ = Held{};
}

void StatusLines::player_acted() { action_error_held_.acted_since = true; }

void StatusLines::list_failed(std::string error) {
    list_error_ = std::move(error);
    if (list_owns_status_ && !notice_) status_ = std::string(list_failed_text);
}

void StatusLines::list_loaded() { list_error_.reset(); }

void StatusLines::connecting() {
    status_ = std::string(connecting_text);
    list_owns_status_ = true;
    notice_.reset();
    list_error_.reset();
}

void StatusLines::settings_failed(std::string error) {
    settings_error_ = error;
    failed(std::move(error));
}

void StatusLines::settings_acted() {
    player_acted();
    settings_error_.reset();
}

void StatusLines::tick(std::uint64_t now) {
    const auto stood = [now](Held& held) {
        if (!held.since) held.since = now;
        return now >= *held.since && now - *held.since >= hold_ms;
    };
    if (notice_ && stood(*notice_)) notice_.reset();
    if (action_error_ && stood(action_error_held_) && action_error_held_.acted_since) action_error_.reset();
}

}  // namespace vantorel::app
