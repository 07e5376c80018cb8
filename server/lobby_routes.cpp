#include "server/lobby_routes.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <limits>
#include <variant>

#include "common/ascii.h"
#include "common/json_encoder.h"
#include "common/text.h"
#include "protocol/lobby_v2.h"
#include "protocol/relay_records.h"
#include "server/json_encoding.h"
#include "server/lobby_answers.h"
#include "server/player_identity.h"
#include "server/request_records.h"
#include "server/route_paths.h"

namespace vantorel::server {

std::shared_ptr<const std::string> shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

HttpAnswer refuse(int status, std::string_view message) { return {status, shared(encode_error_answer(message)), {}}; }

int status_of(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::invalid: return 400;
        case RefusalKind::unauthorized: return 401;
        case RefusalKind::not_found: return 404;
        case RefusalKind::forbidden: return 403;
        case RefusalKind::conflict: return 409;
        case RefusalKind::unavailable: return 503;
        case RefusalKind::too_many: return 429;
    }
    return 400;
}

namespace {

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

bool changes_state(std::string_view method) { return method == "POST" || method == "DELETE"; }

constexpr std::string_view not_owner_text = "无权以该玩家的身份操作";

// A body that may carry a room's password is refused without the reader's
// message, which may quote the body.
std::string body_refusal(std::string_view body, const std::string& error) {
    if (body.find("\"password\"") != std::string_view::npos) return "请求内容无效";
    return "请求内容无效: " + error;
}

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

HttpAnswer refusal_answer(int status) { return refuse(status, text_for_status(status)); }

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

namespace {

// Version 2's keys in a room: none of them in an answer to a version 1
// request, whose records know nothing of them.
protocol::Room as_seen_by(protocol::Room room, bool v2) {
    if (v2) return room;
    room.protocol.reset();
    room.seq.reset();
    room.map_id.reset();
    if (room.start_payload) room.start_payload->map_id.reset();
    room.options.reset();
    room.relay.reset();
    room.relay_name.reset();
    if (room.start_payload) {
        room.start_payload->relay.reset();
        room.start_payload->relay_name.reset();
        room.start_payload->network.reset();
    }
    for (protocol::Member& member : room.members) {
        member.verified.reset();
        member.start.reset();
        member.spectator.reset();
        member.relay_ms.reset();
    }
    return room;
}

// A v2 room's ticket goes to its members only, in the start answer: the
// list would hand it to every client of an older version that finds its
// player's name in it.
protocol::Room as_listed(protocol::Room room, bool v2) {
    if (room.protocol) room.start_payload.reset();
    return as_seen_by(std::move(room), v2);
}

// A version 2 answer's room names its newest event, the first `after` of
// the client's events requests.
Outcome<protocol::Room> with_newest_event(const RoomStore& store, bool v2, Outcome<protocol::Room> outcome) {
    if (outcome && v2) outcome->seq = store.newest_event(outcome->id);
    return outcome;
}

}  // namespace

HttpAnswer room_answer(const Outcome<protocol::Room>& outcome, bool v2) {
    if (!outcome) return refuse(status_of(outcome.refusal().kind), outcome.refusal().message);
    return {200, shared(encode_room_answer(as_seen_by(outcome.value(), v2))), {}};
}

namespace {

std::string encode_server_info(const LobbyPolicy& policy, bool relays) {
    protocol::ServerInfo info;
    info.protocol = protocol::protocol_version_2;
    info.name = policy.name;
    info.motd = policy.motd;
    // Only what this server serves: the client draws a control per feature.
    info.features = {std::string(protocol::feature::identity), std::string(protocol::feature::events),
                     std::string(protocol::feature::slots),    std::string(protocol::feature::options),
                     std::string(protocol::feature::maps),     std::string(protocol::feature::chat),
                     std::string(protocol::feature::password)};
    if (relays) info.features.emplace_back(protocol::feature::relays);
    info.limits = protocol::ServerLimits{};
    info.limits->chat_chars = protocol::chat_text_limit;
    info.limits->max_players = most_players;
    return json::encode(info);
}

// An answer kept for a request id, as one text: its status, a space, its body.
std::string encode_kept_answer(const HttpAnswer& answer) {
    return std::to_string(answer.status) + ' ' + (answer.body ? *answer.body : std::string());
}
HttpAnswer decode_kept_answer(std::string_view text) {
    const std::size_t space = text.find(' ');
    int status = 500;
    std::from_chars(text.data(), text.data() + std::min(space, text.size()), status);
    return {status, shared(std::string(space == std::string_view::npos ? "" : text.substr(space + 1))), {}};
}

constexpr std::string_view request_id_refusal = "请求编号无效";
constexpr std::string_view too_many_new_ids = "此地址新出现的玩家过多，请稍后再试";
constexpr std::string_view needs_identity = "请更新 Vantorel 后再进入此大厅";
constexpr std::string_view chat_too_fast = "发言太快，请稍后再试";

}  // namespace

LobbyService::LobbyService(RoomStore store, const protocol::UpdateResponse& update, LobbyPolicy policy,
                           std::unique_ptr<StoreKeeper> keeper)
    : store_(std::move(store)),
      maps_(store_.catalogue()),
      policy_(std::move(policy)),
      requests_(policy_.requests_per_address),
      identities_(policy_.identity),
      chat_per_player_(policy_.chat.per_player),
      chat_per_address_(policy_.chat.per_address),
      chat_per_room_(policy_.chat.per_room),
      password_hashes_(policy_.password_hashes_per_address),
      hashing_(policy_.password_hashes_at_once),
      server_body_(shared(encode_server_info(policy_, !policy_.relay_secrets.empty() || store_.has_static_relays()))),
      update_body_(shared(encode_update_answer(update))),
      keeper_(keeper ? std::move(keeper) : std::make_unique<MemoryKeeper>()) {
    store_.set_event_listener(keeper_->listener(nullptr));
    keeper_->watch([this](const std::optional<std::vector<std::string>>& rooms) { changed_elsewhere(rooms); });
}

// Another process changed rooms: the held requests on them are answered
// from the state it kept.
void LobbyService::changed_elsewhere(const std::optional<std::vector<std::string>>& rooms) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> told = rooms.value_or(std::vector<std::string>{});
    const auto add_every_room = [&] {
        for (const protocol::Room& room : store_.rooms()) told.push_back(room.id);
    };
    if (!rooms) add_every_room();
    current_ = keeper_->refresh(store_);
    if (!rooms) add_every_room();
    if (!told_) return;
    for (const std::string& room : told) told_(room);
}

// Every route of the lobby, one line each. Version 1's are what every lobby
// server built for this client serves; version 2 adds its own beside them.
std::span<const LobbyService::Route> LobbyService::routes() {
    static const Route table[] = {
        {"GET", "api/rooms", 1, "", &LobbyService::list_rooms},
        {"POST", "api/rooms", 1, "CreateRoomRequest", &LobbyService::create},
        {"DELETE", "api/rooms/{room}", 1, "", &LobbyService::close},
        {"POST", "api/rooms/{room}/join", 1, "JoinBody", &LobbyService::join},
        {"POST", "api/rooms/{room}/leave", 1, "PlayerBody", &LobbyService::leave},
        {"POST", "api/rooms/{room}/ready", 1, "ReadyBody", &LobbyService::ready},
        {"POST", "api/rooms/{room}/start", 1, "PlayerBody", &LobbyService::start},
        {"POST", "api/rooms/{room}/game-ended", 1, "GameEndedBody", &LobbyService::game_ended},
        {"GET", "api/update", 1, "", &LobbyService::update},
        {"GET", "api/server", 1, "", &LobbyService::server_info},
        {"GET", "api/me", 2, "", &LobbyService::me},
        {"POST", "api/rooms/{room}/kick", 2, "KickBody", &LobbyService::kick},
        {"POST", "api/rooms/{room}/chat", 2, "ChatBody", &LobbyService::chat},
        {"POST", "api/rooms/{room}/options", 2, "OptionsBody", &LobbyService::options},
        {"POST", "api/rooms/{room}/map", 2, "MapBody", &LobbyService::choose_map},
        {"POST", "api/rooms/{room}/relay", 2, "RelayChoiceBody", &LobbyService::choose_relay},
        {"POST", "api/rooms/{room}/relay-pings", 2, "RelayPingsBody", &LobbyService::relay_pings},
        {"GET", "api/relays", 1, "", &LobbyService::list_relays},
        {"POST", "api/rooms/{room}/password", 2, "PasswordBody", &LobbyService::set_room_password},
        // The catalogue: reading it changes nothing, so any client may, with
        // the version 2 headers or without.
        {"GET", "api/maps", 1, "", &LobbyService::list_maps},
        {"GET", "api/maps/{map}/file", 1, "", &LobbyService::map_file},
        {"GET", "api/maps/{map}/preview.png", 1, "", &LobbyService::map_preview},
        // GET api/rooms/{room}/events (version 2, may wait): served by serve() beside the table.
    };
    return table;
}

bool is_version_2(const HttpRequest& request) {
    return request.protocol && *request.protocol == std::to_string(protocol::protocol_version_2);
}

HttpAnswer LobbyService::handle(const HttpRequest& request) {
    std::optional<HttpAnswer> answer = serve(request, [this](const EventsWait& wait) { return events_now(wait); });
    return std::move(*answer);
}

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
    return with_current_store([&](RoomStore& store) -> std::optional<HttpAnswer> {
        keeper_->catch_up(store, room_id, query->after);
        const bool member = store.owns_member(room_id, *player_id);
        // Moved out by the host: told so, even when another event answered
        // its held request before the kick.
        if (!member) {
            if (auto kicked = store.kicked_events(room_id, *player_id, query->after)) return events_answer(*kicked);
        }
        Outcome<protocol::EventsResponse> events = store.events_since(room_id, query->after);
        if (!events) return events_answer(events);
        if (!member) return refuse(403, not_owner_text);
        const bool news = !events->events.empty() || events->gap.value_or(false);
        if (news || query->wait == 0) return events_answer(events);
        const EventsWait wait{room_id, query->after, *player_id, std::string(request.client_address),
                              std::chrono::steady_clock::now() + std::chrono::seconds(query->wait)};
        return holder(wait);
    });
}

std::optional<HttpAnswer> LobbyService::serve(const HttpRequest& request, const EventsHolder& holder) {
    std::optional<HttpAnswer> answer;
    try {
        answer = serve_route(request, holder);
    } catch (const StoreUnavailable&) {
        answer = refusal_answer(503);
    }
    if (answer) {
        answered_.count(route_of(request), answer->status);
    } else {
        ++held_total_;
    }
    return answer;
}

std::string LobbyService::route_of(const HttpRequest& request) {
    std::string_view path = request.target.substr(0, request.target.find('?'));
    if (path.starts_with('/')) path.remove_prefix(1);
    std::string ignored;
    if (request.method == "GET" && match_route("api/rooms/{room}/events", path, ignored) == Match::matched) {
        return "GET /api/rooms/{room}/events";
    }
    if (request.method == "POST" && request.target == protocol::relay_heartbeat_path) {
        return "POST " + std::string(protocol::relay_heartbeat_path);
    }
    for (const Route& route : routes()) {
        if (request.method == route.method && match_route(route.pattern, path, ignored) == Match::matched) {
            return std::string(route.method) + " /" + std::string(route.pattern);
        }
    }
    return "other";
}

void LobbyService::write_metrics(MetricsText& metrics) {
    std::size_t rooms = 0;
    std::size_t members = 0;
    {
        std::lock_guard lock(mutex_);
        for (const protocol::Room& room : store_.rooms()) {
            ++rooms;
            members += room.members.size();
        }
    }
    metrics.add("vantorel_lobby_rooms", "gauge", "Rooms open, as this process knows them.", rooms);
    metrics.add("vantorel_lobby_members", "gauge", "Members of the open rooms.", members);
    answered_.write(metrics);
    metrics.add("vantorel_lobby_unavailable_total", "counter",
                "Requests answered 503: the kept state could not be reached or the lobby was full.",
                answered_.count_of_status(503));
    metrics.add("vantorel_lobby_held_total", "counter", "Events requests held to wait for news.", held_total_);
    keeper_->write_metrics(metrics);
}

std::optional<HttpAnswer> LobbyService::serve_route(const HttpRequest& request, const EventsHolder& holder) {
    // The one route that may wait, and so is served beside the table.
    if (request.method == "GET" && is_version_2(request)) {
        const std::string_view path = request.target.substr(0, request.target.find('?'));
        std::string room_id;
        if (match_route("api/rooms/{room}/events", path.substr(path.starts_with('/') ? 1 : 0), room_id) ==
            Match::matched) {
            return events_request(request, room_id, holder);
        }
    }
    if (!is_served_method(request.method)) return refusal_answer(405);
    // A relay's heartbeat carries the relay's signature, not a player's.
    if (request.method == "POST" && request.target == protocol::relay_heartbeat_path) return relay_heartbeat(request);
    const bool v2 = is_version_2(request);
    Requester requester(request.client_address, {}, v2);
    // Every key is checked, whatever the request's version: the public
    // proxy gives a well-formed key the keyed share of its limits, so a
    // request may carry one only if the lobby counts it (a new id among the
    // address's new ids). Only a version 2 request acts as its id; a version
    // 1 client never sends a key.
    Result<std::string> key_id = player_id_from(request.authorization);
    if (!key_id) return refuse(401, key_id.error());
    if (v2) requester.id = *key_id;
    const bool keyed = !requester.id.empty();
    if (changes_state(request.method)) {
        if (!v2 && policy_.require_identity) return refuse(403, needs_identity);
        if (!request.client_address.empty()) {
            const bool allowed =
                keyed ? identities_.take(request.client_address, requester.id) : requests_.take(request.client_address);
            if (!allowed) return refusal_answer(429);
        }
    }
    if (!key_id->empty() && !request.client_address.empty() && !identities_.admit(request.client_address, *key_id)) {
        return refuse(429, too_many_new_ids);
    }
    return dispatch(request, requester);
}

HttpAnswer LobbyService::dispatch(const HttpRequest& request, const Requester& requester) {
    std::string_view path = request.target.substr(0, request.target.find('?'));
    if (!path.starts_with('/')) return refusal_answer(404);
    path.remove_prefix(1);
    bool path_known = false;
    bool broken_id = false;
    for (const Route& route : routes()) {
        if (route.since == 2 && !requester.v2) continue;
        std::string room_id;
        const Match match = match_route(route.pattern, path, room_id);
        if (match == Match::other_path) continue;
        if (match == Match::broken_id) {
            broken_id = broken_id || route.method == request.method;
            continue;
        }
        path_known = true;
        if (route.method != request.method) continue;
        return (this->*route.handler)(Call{request, std::move(room_id), requester});
    }
    if (broken_id && !path_known && request.method != "GET") return refuse(400, "房间编号无效");
    return refusal_answer(404);
}

HttpAnswer LobbyService::server_info(const Call&) { return {200, server_body_, {}}; }

HttpAnswer LobbyService::update(const Call&) { return {200, update_body_, {}}; }

HttpAnswer LobbyService::list_rooms(const Call& call) {
    return rooms_answer(call.http.if_none_match, call.requester.v2);
}

HttpAnswer LobbyService::me(const Call& call) {
    if (call.requester.id.empty()) return refuse(401, invalid_key_text);
    const protocol::MeResponse answer = with_store([&](RoomStore& store) { return store.rooms_of(call.requester); });
    return {200, shared(json::encode(answer)), {}};
}

template <typename Operation>
HttpAnswer LobbyService::answered_once(const Call& call, Operation&& operation) {
    if (!call.http.request_id) return with_store(std::forward<Operation>(operation));
    if (!is_valid_request_id(*call.http.request_id)) return refuse(400, request_id_refusal);
    const Requester& who = call.requester;
    const std::string key =
        RequestReplay::key(who.id.empty() ? who.address : "id " + who.id, call.http.target, *call.http.request_id);
    // A keeper shared by several processes keeps the answer with the
    // change, so that a retry through any of them gets the first answer.
    if (keeper_->keeps_answers()) {
        std::optional<HttpAnswer> answer;
        AnswerOnce once{key, std::chrono::seconds(60), [&] { return encode_kept_answer(*answer); }, std::nullopt};
        {
            std::lock_guard lock(mutex_);
            keeper_->change(
                store_, [&] { answer.emplace(operation(store_)); }, once);
        }
        if (once.first) return decode_kept_answer(*once.first);
        return std::move(*answer);
    }
    // Under the store's lock: a retry that overtakes the first request
    // waits for its answer rather than acting twice. The answer is kept
    // once its change is: a change that could not be kept is not replayed.
    bool replayed = false;
    return with_store(
        [&](RoomStore& store) -> HttpAnswer {
            if (std::optional<ReplayedAnswer> first = replay_.find(key)) {
                replayed = true;
                return {first->status, first->body, {}};
            }
            return operation(store);
        },
        [&](const HttpAnswer& answer) {
            if (!replayed) replay_.keep(key, {answer.status, answer.body});
        });
}

HttpAnswer LobbyService::create(const Call& call) {
    const bool v2 = call.requester.v2;
    Result<protocol::CreateRoomRequest> body =
        decode_create_room_body(call.http.body, v2 ? NameSpaces::kept : NameSpaces::trimmed);
    if (!body) return refuse(400, body_refusal(call.http.body, body.error()));
    // Hashed before the store's lock is taken; a version 1 room has no password.
    std::optional<PasswordHash> password;
    if (v2 && body->password) {
        if (std::optional<std::string> refused = password_text_refusal(*body->password)) return refuse(400, *refused);
        std::variant<HashingSlots::Slot, HttpAnswer> slot = hashing_slot(call);
        if (auto* refused = std::get_if<HttpAnswer>(&slot)) return std::move(*refused);
        Result<PasswordHash> hashed = hash_password(*body->password);
        if (!hashed) return refusal_answer(500);
        password = std::move(*hashed);
    }
    return answered_once(call, [&](RoomStore& store) {
        return room_answer(with_newest_event(store, v2, store.create(*body, call.requester, password)), v2);
    });
}

std::variant<HashingSlots::Slot, HttpAnswer> LobbyService::hashing_slot(const Call& call) {
    if (!call.requester.address.empty() && !password_hashes_.take(call.requester.address)) {
        return refusal_answer(429);
    }
    std::optional<HashingSlots::Slot> slot = hashing_.take();
    if (!slot) return refusal_answer(503);
    return std::move(*slot);
}

HttpAnswer LobbyService::close(const Call& call) {
    const Outcome<protocol::Room> closed =
        with_store([&](RoomStore& store) { return store.close(call.room_id, call.requester); });
    if (!closed) return refuse(status_of(closed.refusal().kind), closed.refusal().message);
    return {200, shared(encode_closed_answer()), {}};
}

namespace {

NameSpaces spaces_of(const Requester& requester) { return requester.v2 ? NameSpaces::kept : NameSpaces::trimmed; }

}  // namespace

HttpAnswer LobbyService::join(const Call& call) {
    Result<protocol::JoinBody> body = decode_join_body(call.http.body, spaces_of(call.requester));
    if (!body) return refuse(400, body_refusal(call.http.body, body.error()));
    // A password is compared outside the store's lock, with the copy of the
    // room's hash taken under it (and a try taken from the player's share);
    // the join then counts it only if the room still has that password.
    JoinPassword password;
    if (body->password) {
        std::variant<HashingSlots::Slot, HttpAnswer> slot = hashing_slot(call);
        if (auto* refused = std::get_if<HttpAnswer>(&slot)) return std::move(*refused);
        const Outcome<std::optional<PasswordHash>> check = with_store([&](RoomStore& store) {
            return store.password_to_check(call.room_id, body->player, call.requester, true);
        });
        if (!check) return refuse(status_of(check.refusal().kind), check.refusal().message);
        if (check.value()) {
            password.matched = password_matches(*body->password, *check.value());
            password.compared = *check.value();
        }
    }
    return answered_once(call, [&](RoomStore& store) {
        return room_answer(with_newest_event(store, call.requester.v2,
                                             store.join(call.room_id, body->player, call.requester, password)),
                           call.requester.v2);
    });
}

HttpAnswer LobbyService::leave(const Call& call) {
    Result<std::string> player = decode_player_body(call.http.body, spaces_of(call.requester));
    if (!player) return refuse(400, "请求内容无效: " + player.error());
    return room_answer(with_store([&](RoomStore& store) { return store.leave(call.room_id, *player, call.requester); }),
                       call.requester.v2);
}

HttpAnswer LobbyService::ready(const Call& call) {
    Result<ReadyChange> change = decode_ready_body(call.http.body, spaces_of(call.requester));
    if (!change) return refuse(400, "请求内容无效: " + change.error());
    return room_answer(with_store(
                           [&](RoomStore& store) { return store.set_ready(call.room_id, *change, call.requester); }),
                       call.requester.v2);
}

HttpAnswer LobbyService::start(const Call& call) {
    Result<std::string> player = decode_player_body(call.http.body, spaces_of(call.requester));
    if (!player) return refuse(400, "请求内容无效: " + player.error());
    return room_answer(start_game(call.room_id, *player, call.requester), call.requester.v2);
}

HttpAnswer LobbyService::game_ended(const Call& call) {
    Result<protocol::GameEndedBody> body = decode_game_ended_body(call.http.body, spaces_of(call.requester));
    if (!body) return refuse(400, "请求内容无效: " + body.error());
    // Why a game could not be started is a version 2 key.
    const std::optional<std::string> failure = call.requester.v2 ? body->failure : std::nullopt;
    return room_answer(with_store([&](RoomStore& store) {
                           return store.report_game_ended(call.room_id, body->player, call.requester, failure);
                       }),
                       call.requester.v2);
}

HttpAnswer LobbyService::kick(const Call& call) {
    Result<protocol::KickBody> body = decode_kick_body(call.http.body, spaces_of(call.requester));
    if (!body) return refuse(400, "请求内容无效: " + body.error());
    const Outcome<Kicked> kicked =
        with_store([&](RoomStore& store) { return store.kick(call.room_id, *body, call.requester); });
    if (!kicked) return refuse(status_of(kicked.refusal().kind), kicked.refusal().message);
    return {200, shared(encode_room_answer(kicked->room)), {}};
}

HttpAnswer LobbyService::chat(const Call& call) {
    Result<protocol::ChatBody> line = decode_chat_body(call.http.body);
    if (!line) return refuse(400, "请求内容无效: " + line.error());
    const Requester& who = call.requester;
    return answered_once(call, [&](RoomStore& store) -> HttpAnswer {
        // A refused line takes nothing from the player's share.
        if (auto refused = store.check_chat(call.room_id, *line, who)) {
            return refuse(status_of(refused->kind), refused->message);
        }
        const std::string speaker = who.id.empty() ? "address " + who.address : "id " + who.id;
        if (!chat_per_player_.take(speaker) || (!who.address.empty() && !chat_per_address_.take(who.address)) ||
            !chat_per_room_.take(call.room_id)) {
            return refuse(429, chat_too_fast);
        }
        const Outcome<std::uint64_t> seq = store.chat(call.room_id, *line, who);
        if (!seq) return refuse(status_of(seq.refusal().kind), seq.refusal().message);
        return {200, shared(json::encode(protocol::ChatAnswer{seq.value()})), {}};
    });
}

HttpAnswer LobbyService::options(const Call& call) {
    Result<protocol::OptionsBody> body = decode_options_body(call.http.body);
    if (!body) return refuse(400, "请求内容无效: " + body.error());
    return room_answer(with_store(
                           [&](RoomStore& store) { return store.set_options(call.room_id, *body, call.requester); }),
                       call.requester.v2);
}

HttpAnswer LobbyService::list_maps(const Call&) { return {200, maps_->listing(), {}, {}}; }

std::variant<const CatalogueMap*, HttpAnswer> LobbyService::catalogue_map(const Call& call) {
    if (!is_sha256_hex(call.room_id, HexCase::lower)) return refuse(400, "地图编号无效");
    const CatalogueMap* map = maps_->find(call.room_id);
    if (map == nullptr) return refuse(404, "地图不存在");
    return map;
}

// The very bytes the catalogue hashed, from memory.
HttpAnswer LobbyService::map_file(const Call& call) {
    std::variant<const CatalogueMap*, HttpAnswer> map = catalogue_map(call);
    if (auto* refused = std::get_if<HttpAnswer>(&map)) return std::move(*refused);
    return {200, std::get<const CatalogueMap*>(map)->file, {}, "application/octet-stream"};
}

HttpAnswer LobbyService::map_preview(const Call& call) {
    std::variant<const CatalogueMap*, HttpAnswer> map = catalogue_map(call);
    if (auto* refused = std::get_if<HttpAnswer>(&map)) return std::move(*refused);
    return {200, std::get<const CatalogueMap*>(map)->preview_png, {}, "image/png"};
}

HttpAnswer LobbyService::choose_map(const Call& call) {
    Result<protocol::MapBody> body = decode_map_body(call.http.body);
    if (!body) return refuse(400, "请求内容无效: " + body.error());
    return room_answer(with_store([&](RoomStore& store) { return store.set_map(call.room_id, *body, call.requester); }),
                       true);
}

HttpAnswer LobbyService::set_room_password(const Call& call) {
    Result<protocol::PasswordBody> body = decode_password_body(call.http.body);
    if (!body) return refuse(400, body_refusal(call.http.body, body.error()));
    // An empty text clears the password; a new one is hashed outside the
    // store's lock, once the host is known to be the one asking.
    std::optional<PasswordHash> password;
    if (!body->password.empty()) {
        if (std::optional<std::string> refused = password_text_refusal(body->password)) return refuse(400, *refused);
        const std::optional<Refusal> refused = with_current_store(
            [&](RoomStore& store) { return store.check_password_change(call.room_id, body->player, call.requester); });
        if (refused) return refuse(status_of(refused->kind), refused->message);
        std::variant<HashingSlots::Slot, HttpAnswer> slot = hashing_slot(call);
        if (auto* busy = std::get_if<HttpAnswer>(&slot)) return std::move(*busy);
        Result<PasswordHash> hashed = hash_password(body->password);
        if (!hashed) return refusal_answer(500);
        password = std::move(*hashed);
    }
    return room_answer(with_store([&](RoomStore& store) {
                           return store.set_password(call.room_id, body->player, call.requester, std::move(password));
                       }),
                       true);
}

// Under the store's lock only the deadlines are checked and, after a change,
// the rooms copied; the encoding, the costly part, runs outside it.
HttpAnswer LobbyService::rooms_answer(std::optional<std::string_view> if_none_match, bool v2) {
    std::shared_ptr<const EncodedRooms> list;
    std::shared_ptr<EncodedRooms> fresh;
    std::vector<protocol::Room> snapshot;
    {
        std::lock_guard lock(mutex_);
        keeper_->prepare_read(store_);
        const std::uint64_t revision = store_.revision();
        {
            std::lock_guard rooms_lock(rooms_mutex_);
            if (rooms_ && rooms_->revision == revision) list = rooms_;
        }
        if (!list) {
            snapshot = store_.rooms();
            const std::string etag = "\"" + store_.run_tag() + "-" + std::to_string(revision) + "\"";
            fresh = std::make_shared<EncodedRooms>(EncodedRooms{revision, nullptr, nullptr, etag});
        }
    }
    if (!list) {
        std::vector<protocol::Room> v1_rooms;
        std::vector<protocol::Room> v2_rooms;
        v1_rooms.reserve(snapshot.size());
        v2_rooms.reserve(snapshot.size());
        for (const protocol::Room& room : snapshot) {
            v1_rooms.push_back(as_listed(room, false));
            v2_rooms.push_back(as_listed(room, true));
        }
        fresh->body = shared(encode_rooms_answer(v1_rooms));
        fresh->v2_body = shared(encode_rooms_answer(v2_rooms));
        list = fresh;
        std::lock_guard rooms_lock(rooms_mutex_);
        if (!rooms_ || rooms_->revision < fresh->revision) rooms_ = fresh;
    }
    if (if_none_match && etag_matches(*if_none_match, list->etag)) {
        return {304, shared(std::string()), list->etag};
    }
    return {200, v2 ? list->v2_body : list->body, list->etag};
}

}  // namespace vantorel::server
