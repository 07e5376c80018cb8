#include "server/lobby_routes.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <variant>

#include "common/ascii.h"
#include "common/text.h"
#include "server/json_encoding.h"
#include "server/player_identity.h"
#include "server/request_records.h"

namespace vantorel::server {
namespace {

constexpr std::string_view rooms_prefix = "/api/rooms/";

std::shared_ptr<const std::string> shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

HttpAnswer refuse(int status, std::string_view message) { return {status, shared(encode_error_answer(message)), {}}; }

int status_of(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::invalid: return 400;
        case RefusalKind::not_found: return 404;
        case RefusalKind::forbidden: return 403;
        case RefusalKind::conflict: return 409;
    }
    return 400;
}

HttpAnswer room_answer(const Outcome<protocol::Room>& outcome) {
    if (!outcome) return refuse(status_of(outcome.refusal().kind), outcome.refusal().message);
    return {200, shared(encode_room_answer(outcome.value())), {}};
}

// The texts for refusals that no operation words itself.
std::string_view text_for_status(int status) {
    switch (status) {
        case 400: return "请求无效";
        case 404: return "接口不存在";
        case 405: return "不支持的请求方法";
        case 408: return "请求超时";
        case 411: return "请求必须带 Content-Length";
        case 413: return "请求内容过大";
        case 414: return "请求地址过长";
        case 429: return "请求过于频繁，请稍后再试";
        case 431: return "请求头过大";
        case 503: return "服务器繁忙，请稍后再试";
        default: return status >= 500 ? "服务器内部错误" : "请求无效";
    }
}

bool is_served_method(std::string_view method) { return method == "GET" || method == "POST" || method == "DELETE"; }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One path segment with its %XX escapes decoded; none for a broken escape.
// A "+" stays a "+": form encoding has no place in a path.
std::optional<std::string> decode_path_segment(std::string_view segment) {
    std::string decoded;
    decoded.reserve(segment.size());
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            decoded += segment[i];
            continue;
        }
        if (i + 2 >= segment.size()) return std::nullopt;
        const int high = hex_value(segment[i + 1]);
        const int low = hex_value(segment[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

struct RoomTarget {
    std::string room_id;
    std::string_view action;  // empty for the room itself
};

enum class TargetProblem { unknown_path, broken_id };

// Splits the raw request target: an id may hold an escaped "/" that must
// stay inside the id.
std::variant<RoomTarget, TargetProblem> parse_room_target(std::string_view path) {
    if (!path.starts_with(rooms_prefix)) return TargetProblem::unknown_path;
    const std::string_view rest = path.substr(rooms_prefix.size());
    const std::size_t slash = rest.find('/');
    const std::string_view id = rest.substr(0, slash);
    const std::string_view action = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (id.empty() || action.find('/') != std::string_view::npos) return TargetProblem::unknown_path;
    if (slash != std::string_view::npos && action.empty()) return TargetProblem::unknown_path;
    std::optional<std::string> decoded = decode_path_segment(id);
    if (!decoded) return TargetProblem::broken_id;
    return RoomTarget{std::move(*decoded), action};
}

bool changes_state(std::string_view method) { return method == "POST" || method == "DELETE"; }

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

// Who asks: its address, and the player id of a version 2 request's key
// (none for a key that is not well-formed).
Requester requester_of(const HttpRequest& request) {
    Requester requester(request.client_address);
    if (is_version_2(request)) {
        if (Result<std::string> id = player_id_from(request.authorization)) requester.id = std::move(*id);
    }
    return requester;
}

// A version 2 answer's room names its newest event, the first `after` of
// the client's events requests; a version 1 answer stays as it was.
Outcome<protocol::Room> with_newest_event(const RoomStore& store, const HttpRequest& request,
                                          Outcome<protocol::Room> outcome) {
    if (outcome && is_version_2(request)) outcome->seq = store.newest_event(outcome->id);
    return outcome;
}

HttpAnswer events_answer(const Outcome<protocol::EventsResponse>& outcome) {
    if (!outcome) return refuse(status_of(outcome.refusal().kind), outcome.refusal().message);
    return {200, shared(encode_events_answer(outcome.value())), {}};
}

}  // namespace

HttpAnswer refusal_answer(int status) { return refuse(status, text_for_status(status)); }

bool is_version_2(const HttpRequest& request) {
    return request.protocol && *request.protocol == std::to_string(protocol::protocol_version_2);
}

// A list of tags, each perhaps weak ("W/"), compared weakly as a GET may.
bool etag_matches(std::string_view if_none_match, std::string_view etag) {
    if (trim_unicode_whitespace(if_none_match) == "*") return true;
    const auto opaque = [](std::string_view tag) { return tag.starts_with("W/") ? tag.substr(2) : tag; };
    while (!if_none_match.empty()) {
        const std::size_t comma = if_none_match.find(',');
        const std::string_view tag = trim_unicode_whitespace(if_none_match.substr(0, comma));
        if (!tag.empty() && opaque(tag) == opaque(etag)) return true;
        if (comma == std::string_view::npos) break;
        if_none_match.remove_prefix(comma + 1);
    }
    return false;
}

std::variant<HttpAnswer, BodyPlan> check_request_head(const RequestHead& head, const HeadLimits& limits) {
    if (head.head_bytes > limits.head_bytes) return refusal_answer(431);
    if (!is_served_method(head.method)) return refusal_answer(405);
    // Transfer codings would be read without a known end, and the client
    // never sends them; a POST always carries its length.
    if (head.has_transfer_encoding || (head.method == "POST" && !head.content_length)) return refusal_answer(411);
    if (!head.content_length) return BodyPlan{};
    const std::string_view declared = *head.content_length;
    if (declared.empty() || !std::all_of(declared.begin(), declared.end(), is_ascii_digit)) {
        return refusal_answer(400);
    }
    // A length beyond 64 bits is too long as well.
    const std::uint64_t length = parse_decimal(declared).value_or(std::numeric_limits<std::uint64_t>::max());
    if (length > limits.drained_body_bytes) return refusal_answer(413);
    return BodyPlan{static_cast<std::size_t>(length), length > limits.body_bytes};
}

LobbyService::LobbyService(RoomStore store, const protocol::UpdateResponse& update, RateLimit requests)
    : store_(std::move(store)), requests_(requests), update_body_(shared(encode_update_answer(update))) {}

HttpAnswer LobbyService::handle(const HttpRequest& request) {
    std::optional<HttpAnswer> answer = serve(request, [this](const EventsWait& wait) { return events_now(wait); });
    return std::move(*answer);
}

void LobbyService::set_event_listener(EventListener listener) {
    with_store([&](RoomStore& store) { store.set_event_listener(std::move(listener)); });
}

HttpAnswer LobbyService::events_now(const EventsWait& wait) const {
    return events_answer(store_.events_since(wait.room_id, wait.after));
}

std::optional<HttpAnswer> LobbyService::events_request(const HttpRequest& request, const std::string& room_id,
                                                       const EventsHolder& holder) {
    // A version 1 client knows no such route.
    if (!is_version_2(request)) return refusal_answer(404);
    Result<std::string> player_id = player_id_from(request.authorization);
    if (!player_id) return refuse(401, invalid_key_text);
    if (player_id->empty()) return refuse(403, not_owner_text);
    const std::optional<EventsQuery> query = parse_events_query(request.target);
    if (!query) {
        return refuse(400, "请求无效：等待时间须为 0 到 " + std::to_string(protocol::longest_events_wait) + " 秒");
    }
    return with_store([&](RoomStore& store) -> std::optional<HttpAnswer> {
        store.expire();
        Outcome<protocol::EventsResponse> events = store.events_since(room_id, query->after);
        if (!events) return events_answer(events);
        if (!store.owns_member(room_id, *player_id)) return refuse(403, not_owner_text);
        const bool news = !events->events.empty() || events->gap.value_or(false);
        if (news || query->wait == 0) return events_answer(events);
        const EventsWait wait{room_id, query->after, *player_id, std::string(request.client_address),
                              std::chrono::steady_clock::now() + std::chrono::seconds(query->wait)};
        return holder(wait);
    });
}

std::optional<HttpAnswer> LobbyService::serve(const HttpRequest& request, const EventsHolder& holder) {
    if (request.method == "GET") {
        const std::string_view path = request.target.substr(0, request.target.find('?'));
        const auto parsed = parse_room_target(path);
        if (const auto* target = std::get_if<RoomTarget>(&parsed); target != nullptr && target->action == "events") {
            return events_request(request, target->room_id, holder);
        }
    }
    if (!is_served_method(request.method)) return refusal_answer(405);
    if (changes_state(request.method) && !request.client_address.empty() && !requests_.take(request.client_address)) {
        return refusal_answer(429);
    }
    const std::string_view path = request.target.substr(0, request.target.find('?'));
    if (path == "/api/rooms") {
        if (request.method == "GET") return rooms_answer(request.if_none_match);
        if (request.method != "POST") return refusal_answer(404);
        Result<protocol::CreateRoomRequest> body = decode_create_room_body(request.body);
        if (!body) return refuse(400, "请求内容无效: " + body.error());
        return room_answer(with_store([&](RoomStore& store) {
            return with_newest_event(store, request, store.create(*body, requester_of(request)));
        }));
    }
    if (path == "/api/update") {
        if (request.method != "GET") return refusal_answer(404);
        return HttpAnswer{200, update_body_, {}};
    }
    return room_request(request);
}

// Under the store's lock only the deadlines are checked and, after a change,
// the rooms copied; the encoding, the costly part, runs outside it.
HttpAnswer LobbyService::rooms_answer(std::optional<std::string_view> if_none_match) {
    std::shared_ptr<const EncodedRooms> list;
    std::shared_ptr<EncodedRooms> fresh;
    std::vector<protocol::Room> snapshot;
    {
        std::lock_guard lock(mutex_);
        store_.expire();
        const std::uint64_t revision = store_.revision();
        {
            std::lock_guard rooms_lock(rooms_mutex_);
            if (rooms_ && rooms_->revision == revision) list = rooms_;
        }
        if (!list) {
            snapshot = store_.rooms();
            const std::string etag = "\"" + store_.run_tag() + "-" + std::to_string(revision) + "\"";
            fresh = std::make_shared<EncodedRooms>(EncodedRooms{revision, nullptr, etag});
        }
    }
    if (!list) {
        fresh->body = shared(encode_rooms_answer(snapshot));
        list = fresh;
        std::lock_guard rooms_lock(rooms_mutex_);
        if (!rooms_ || rooms_->revision < fresh->revision) rooms_ = fresh;
    }
    if (if_none_match && etag_matches(*if_none_match, list->etag)) {
        return {304, shared(std::string()), list->etag};
    }
    return {200, list->body, list->etag};
}

HttpAnswer LobbyService::room_request(const HttpRequest& request) {
    const std::string_view path = request.target.substr(0, request.target.find('?'));
    auto parsed = parse_room_target(path);
    if (const auto* problem = std::get_if<TargetProblem>(&parsed)) {
        if (*problem == TargetProblem::broken_id && request.method != "GET") return refuse(400, "房间编号无效");
        return refusal_answer(404);
    }
    const RoomTarget& target = std::get<RoomTarget>(parsed);
    const std::string& id = target.room_id;
    if (request.method == "DELETE") {
        if (!target.action.empty()) return refusal_answer(404);
        const Outcome<protocol::Room> closed = with_store([&](RoomStore& store) { return store.close(id); });
        if (!closed) return refuse(status_of(closed.refusal().kind), closed.refusal().message);
        return {200, shared(encode_closed_answer()), {}};
    }
    if (request.method != "POST") return refusal_answer(404);
    if (target.action == "ready") {
        Result<ReadyChange> change = decode_ready_body(request.body);
        if (!change) return refuse(400, "请求内容无效: " + change.error());
        return room_answer(with_store(
            [&](RoomStore& store) { return with_newest_event(store, request, store.set_ready(id, *change)); }));
    }
    // The other actions take a body of one nickname.
    using Operation = std::function<Outcome<protocol::Room>(RoomStore&, const std::string&)>;
    Operation operation;
    if (target.action == "join") {
        operation = [&](RoomStore& store, const std::string& player) {
            return store.join(id, player, requester_of(request));
        };
    }
    if (target.action == "leave") operation = [&](RoomStore& store, auto& player) { return store.leave(id, player); };
    if (target.action == "start") operation = [&](RoomStore& store, auto& player) { return store.start(id, player); };
    if (target.action == "game-ended") {
        operation = [&](RoomStore& store, const std::string& player) { return store.report_game_ended(id, player); };
    }
    if (!operation) return refusal_answer(404);
    Result<std::string> player = decode_player_body(request.body);
    if (!player) return refuse(400, "请求内容无效: " + player.error());
    return room_answer(
        with_store([&](RoomStore& store) { return with_newest_event(store, request, operation(store, *player)); }));
}

}  // namespace vantorel::server
