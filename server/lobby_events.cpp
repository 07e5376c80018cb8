// The events route: a room's events after the client's last, at once or
// held until the room's next event or the wait's end.

#include "common/ascii.h"
#include "protocol/lobby_v2.h"
#include "server/json_encoding.h"
#include "server/lobby_answers.h"
#include "server/lobby_routes.h"

namespace vantorel::server {
namespace {

constexpr std::string_view not_owner_text = "无权以该玩家的身份操作";

// The events request's query: after=<seq>&wait=<seconds>, each optional;
// other keys are ignored. None for a value that is not a number or a wait
// beyond the longest.
struct EventsQuery {
    std::uint64_t after = 0;
    std::uint64_t wait = 0;
};

std::optional<EventsQuery> parse_events_query(std::string_view target) {
    EventsQuery query;
    const std::size_t mark = target.find('?');
    std::string_view rest = mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        const std::string_view key = pair.substr(0, equals);
        std::uint64_t* value = key == "after" ? &query.after : key == "wait" ? &query.wait : nullptr;
        if (value == nullptr) continue;
        if (equals == std::string_view::npos) return std::nullopt;
        const std::optional<std::uint64_t> parsed = parse_decimal(pair.substr(equals + 1));
        if (!parsed) return std::nullopt;
        *value = *parsed;
    }
    if (query.wait > protocol::longest_events_wait) return std::nullopt;
    return query;
}

HttpAnswer events_answer(const Outcome<protocol::EventsResponse>& outcome) {
    if (!outcome) return refuse(status_of(outcome.refusal().kind), outcome.refusal().message);
    return {200, shared(encode_events_answer(outcome.value())), {}};
}

}  // namespace

void LobbyService::set_event_listener(EventListener listener) {
    std::lock_guard lock(mutex_);
    told_ = std::move(listener);
    store_.set_event_listener(keeper_->listener(told_));
}

HttpAnswer LobbyService::events_now(const EventsWait& wait) const {
    if (!current_) return refusal_answer(503);
    // The members waiting on a room mostly ask after the same event: one
    // answer encoded for all of them, until the rooms change.
    if (held_answers_.revision != store_.revision()) {
        held_answers_.answers.clear();
        held_answers_.revision = store_.revision();
    }
    const auto [found, added] = held_answers_.answers.try_emplace({wait.room_id, wait.after});
    if (added) found->second = events_answer(store_.final_events_since(wait.room_id, wait.after));
    return found->second;
}

std::optional<HttpAnswer> LobbyService::events(const Call& call) {
    const std::string& room_id = call.ids.room;
    const std::string& player_id = call.requester.id;
    if (player_id.empty()) return refuse(403, not_owner_text);
    const std::optional<EventsQuery> query = parse_events_query(call.http.target);
    if (!query) {
        return refuse(400, "请求无效：等待时间须为 0 到 " + std::to_string(protocol::longest_events_wait) + " 秒");
    }
    return with_current_store([&](RoomStore& store) -> std::optional<HttpAnswer> {
        keeper_->catch_up(store, room_id, query->after);
        const bool member = store.owns_member(room_id, player_id);
        // Moved out by the host: told so, even when another event answered
        // its held request before the kick.
        if (!member) {
            if (auto kicked = store.kicked_events(room_id, player_id, query->after)) return events_answer(*kicked);
        }
        Outcome<protocol::EventsResponse> events = store.events_since(room_id, query->after);
        if (!events) return events_answer(events);
        if (!member) return refuse(403, not_owner_text);
        const bool news = !events->events.empty() || events->gap.value_or(false);
        if (news || query->wait == 0) return events_answer(events);
        const EventsWait wait{room_id, query->after, player_id, std::string(call.http.client_address),
                              std::chrono::steady_clock::now() + std::chrono::seconds(query->wait)};
        return call.waiting.events(wait);
    });
}

}  // namespace vantorel::server
