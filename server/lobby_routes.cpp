#include "server/lobby_routes.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>
#include <variant>

#include <httplib.h>

#include "common/ascii.h"
#include "server/json_encoding.h"
#include "server/request_records.h"

namespace vantorel::server {
namespace {

constexpr const char* json_type = "application/json; charset=utf-8";
constexpr std::string_view rooms_prefix = "/api/rooms/";
// A body declared longer than this is refused without reading it. Up to it,
// an oversized body is read and dropped first, so that the client, which
// sends everything before it reads, gets the 413 rather than a reset.
constexpr std::size_t unread_body_limit = 1024 * 1024;

void reply(httplib::Response& res, int status, const std::string& body) {
    res.status = status;
    res.set_content(body, json_type);
}

void refuse(httplib::Response& res, int status, std::string_view message) {
    reply(res, status, encode_error_answer(message));
}

int status_of(RefusalKind kind) {
    switch (kind) {
        case RefusalKind::invalid: return 400;
        case RefusalKind::not_found: return 404;
        case RefusalKind::forbidden: return 403;
        case RefusalKind::conflict: return 409;
    }
    return 400;
}

void reply_room(httplib::Response& res, const Outcome<api::Room>& outcome) {
    if (!outcome) return refuse(res, status_of(outcome.refusal().kind), outcome.refusal().message);
    reply(res, 200, encode_room_answer(outcome.value()));
}

// The texts for the answers the library makes by itself (unknown path,
// unreadable request) or that carry no body of ours yet.
std::string_view text_for_status(int status) {
    switch (status) {
        case 400: return "请求无效";
        case 404: return "接口不存在";
        case 405: return "不支持的请求方法";
        case 411: return "请求必须带 Content-Length";
        case 413: return "请求内容过大";
        case 414: return "请求地址过长";
        case 416: return "不支持分段请求";
        default: return status >= 500 ? "服务器内部错误" : "请求无效";
    }
}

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

// Splits the raw request target, not the library's decoded path: an id may
// hold an escaped "/" that must stay inside the id.
std::variant<RoomTarget, TargetProblem> parse_room_target(std::string_view target) {
    target = target.substr(0, target.find('?'));
    if (!target.starts_with(rooms_prefix)) return TargetProblem::unknown_path;
    const std::string_view rest = target.substr(rooms_prefix.size());
    const std::size_t slash = rest.find('/');
    const std::string_view id = rest.substr(0, slash);
    const std::string_view action = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (id.empty() || action.find('/') != std::string_view::npos) return TargetProblem::unknown_path;
    if (slash != std::string_view::npos && action.empty()) return TargetProblem::unknown_path;
    std::optional<std::string> decoded = decode_path_segment(id);
    if (!decoded) return TargetProblem::broken_id;
    return RoomTarget{std::move(*decoded), action};
}

std::optional<RoomTarget> room_target_or_refuse(const httplib::Request& req, httplib::Response& res) {
    auto parsed = parse_room_target(req.target);
    if (const auto* problem = std::get_if<TargetProblem>(&parsed)) {
        if (*problem == TargetProblem::broken_id) refuse(res, 400, "房间编号无效");
        else refuse(res, 404, text_for_status(404));
        return std::nullopt;
    }
    return std::get<RoomTarget>(std::move(parsed));
}

// Transfer codings and bodies without a length would be read without any
// limit by the library, and the client never sends them.
httplib::Server::HandlerResponse check_body_framing(const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Transfer-Encoding") || (req.method == "POST" && !req.has_header("Content-Length"))) {
        refuse(res, 411, text_for_status(411));
        return httplib::Server::HandlerResponse::Handled;
    }
    const std::string declared = req.get_header_value("Content-Length");
    const bool digits_only = !declared.empty() && std::all_of(declared.begin(), declared.end(), is_ascii_digit);
    if (!declared.empty() && !digits_only) {
        refuse(res, 400, text_for_status(400));
        return httplib::Server::HandlerResponse::Handled;
    }
    // A length beyond 64 bits is too long as well.
    const std::uint64_t length = parse_decimal(declared).value_or(std::numeric_limits<std::uint64_t>::max());
    if (digits_only && length > unread_body_limit) {
        refuse(res, 413, text_for_status(413));
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

}  // namespace

LobbyService::LobbyService(RoomStore store, const api::UpdateResponse& update)
    : store_(std::move(store)), update_answer_(encode_update_answer(update)) {}

void LobbyService::install(httplib::Server& http, std::size_t body_limit) {
    using httplib::Request;
    using httplib::Response;

    http.set_payload_max_length(body_limit);
    http.set_pre_routing_handler(check_body_framing);
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
        if (res.body.empty()) res.set_content(encode_error_answer(text_for_status(res.status)), json_type);
        return httplib::Server::HandlerResponse::Handled;
    }));
    http.set_exception_handler([](const Request&, Response& res, std::exception_ptr) {
        refuse(res, 500, text_for_status(500));
    });

    http.Get("/api/rooms", [this](const Request&, Response& res) {
        reply(res, 200, encode_rooms_answer(with_store([](RoomStore& store) { return store.rooms(); })));
    });
    http.Post("/api/rooms", [this](const Request& req, Response& res) {
        Result<api::CreateRoomRequest> body = decode_create_room_body(req.body);
        if (!body) return refuse(res, 400, "请求内容无效: " + body.error());
        reply_room(res, with_store([&](RoomStore& store) { return store.create(*body); }));
    });
    http.Get("/api/update", [this](const Request&, Response& res) { reply(res, 200, update_answer_); });

    http.Post(R"(/api/rooms/.+)", [this](const Request& req, Response& res) {
        const std::optional<RoomTarget> target = room_target_or_refuse(req, res);
        if (!target) return;
        const std::string_view action = target->action;
        const std::string& id = target->room_id;
        if (action == "ready") {
            Result<ReadyChange> change = decode_ready_body(req.body);
            if (!change) return refuse(res, 400, "请求内容无效: " + change.error());
            return reply_room(res, with_store([&](RoomStore& store) { return store.set_ready(id, *change); }));
        }
        using Operation = Outcome<api::Room> (RoomStore::*)(std::string_view, std::string_view);
        Operation operation = nullptr;
        if (action == "join") operation = &RoomStore::join;
        if (action == "leave") operation = &RoomStore::leave;
        if (action == "start") operation = &RoomStore::start;
        if (action == "game-ended") operation = &RoomStore::report_game_ended;
        if (operation == nullptr) return refuse(res, 404, text_for_status(404));
        Result<std::string> player = decode_player_body(req.body);
        if (!player) return refuse(res, 400, "请求内容无效: " + player.error());
        reply_room(res, with_store([&](RoomStore& store) { return (store.*operation)(id, *player); }));
    });
    http.Delete(R"(/api/rooms/.+)", [this](const Request& req, Response& res) {
        const std::optional<RoomTarget> target = room_target_or_refuse(req, res);
        if (!target) return;
        if (!target->action.empty()) return refuse(res, 404, text_for_status(404));
        const Outcome<api::Room> closed = with_store([&](RoomStore& store) { return store.close(target->room_id); });
        if (!closed) return refuse(res, status_of(closed.refusal().kind), closed.refusal().message);
        reply(res, 200, encode_closed_answer());
    });
}

}  // namespace vantorel::server
