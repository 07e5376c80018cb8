// The answers every route shares: refusals with the player's text, the
// room as the request's version sees it, and the checks of a request's head.

#include <algorithm>

#include "common/ascii.h"
#include "common/text.h"
#include "server/json_encoding.h"
#include "server/lobby_answers.h"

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

bool is_served_method(std::string_view method) { return method == "GET" || method == "POST" || method == "DELETE"; }

std::string body_refusal(std::string_view body, const std::string& error, bool may_carry_password) {
    if (may_carry_password && body.find("\"password\"") != std::string_view::npos) return "请求内容无效";
    return "请求内容无效: " + error;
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

HttpAnswer refusal_answer(int status) { return refuse(status, text_for_status(status)); }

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
    room.computers.clear();
    if (room.start_payload) room.start_payload->computers.clear();
    room.relay.reset();
    room.relay_name.reset();
    room.auto_start.reset();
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

}  // namespace

// A v2 room's ticket goes to its members only, in the start answer: the
// list would hand it to every client of an older version that finds its
// player's name in it.
protocol::Room as_listed(protocol::Room room, bool v2) {
    if (room.protocol) room.start_payload.reset();
    return as_seen_by(std::move(room), v2);
}

HttpAnswer room_answer(const Outcome<protocol::Room>& outcome, bool v2) {
    if (!outcome) return refuse(status_of(outcome.refusal().kind), outcome.refusal().message);
    return {200, shared(encode_room_answer(as_seen_by(outcome.value(), v2))), {}};
}

}  // namespace vantorel::server
