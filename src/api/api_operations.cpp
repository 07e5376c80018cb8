#include "api/api_operations.h"

#include <new>

#include "api/http_transport.h"
#include "protocol/update_signature.h"
#include "protocol/version.h"
#include "common/ascii.h"
#include "common/client_version.h"
#include "common/text.h"

namespace vantorel::api {
namespace {

std::string room_path(std::string_view room_id, std::string_view action = {}) {
    std::string path = "/api/rooms/" + encode_path_segment(room_id);
    if (!action.empty()) path.append("/").append(action);
    return path;
}

result::RequestFailed request_failed(Failure failure) {
    return result::RequestFailed{std::move(failure.text), failure.status};
}

// A posted player body answered by one room: join, leave, start, game-ended.
ApiResult room_action(const std::string& server, std::string_view room_id, std::string_view action,
                      const std::string& body) {
    auto room = perform_request(server, "POST", room_path(room_id, action), body, protocol::decode_room_response);
    if (!room) return request_failed(std::move(room).failure());
    return result::RoomLoaded{std::move(*room)};
}

struct Dispatch {
    ApiResult operator()(const request::ListRooms& r) const {
        auto rooms = perform_request(r.server, "GET", "/api/rooms", "", protocol::decode_rooms_response);
        if (!rooms) return request_failed(std::move(rooms).failure());
        return result::RoomsLoaded{std::move(*rooms)};
    }
    ApiResult operator()(const request::CreateRoom& r) const {
        Result<std::string> body = protocol::encode_create_room_body(r.room);
        if (!body) return result::RequestFailed{"创建房间参数无效: " + body.error()};
        auto room = perform_request(r.server, "POST", "/api/rooms", *body, protocol::decode_room_response);
        if (!room) return request_failed(std::move(room).failure());
        return result::RoomLoaded{std::move(*room)};
    }
    ApiResult operator()(const request::JoinRoom& r) const {
        return room_action(r.server, r.room_id, "join", protocol::encode_player_body(r.player));
    }
    ApiResult operator()(const request::LeaveRoom& r) const {
        return room_action(r.server, r.room_id, "leave", protocol::encode_player_body(r.player));
    }
    ApiResult operator()(const request::SetReady& r) const {
        return room_action(r.server, r.room_id, "ready", protocol::encode_ready_body(r.player, r.ready, r.team, r.side, r.color));
    }
    ApiResult operator()(const request::StartRoom& r) const {
        return room_action(r.server, r.room_id, "start", protocol::encode_player_body(r.player));
    }
    ApiResult operator()(const request::ReportGameEnded& r) const {
        return room_action(r.server, r.room_id, "game-ended", protocol::encode_player_body(r.player));
    }
    ApiResult operator()(const request::CloseRoom& r) const {
        // The answer's content is ignored, and a server may well send none.
        const auto closed_answer = [](std::string_view body) -> Status {
            if (trim_unicode_whitespace(body).empty()) return {};
            return protocol::decode_any_json(body);
        };
        auto closed = perform_request(r.server, "DELETE", room_path(r.room_id), "", closed_answer);
        if (!closed) return request_failed(std::move(closed).failure());
        return result::RoomClosed{std::string(room_closed_text)};
    }
    // Placeholders until the version 2 transport lands: every server is taken
    // for a version 1 server.
    ApiResult operator()(const request::DescribeServer& r) const { return result::ServerDescribed{r.server, {}}; }
    ApiResult operator()(const request::FindMyRooms& r) const { return result::MyRoomsFound{r.server, {}}; }
    ApiResult operator()(const request::KickMember&) const { return result::RequestFailed{"此服务器不支持"}; }
    ApiResult operator()(const request::CheckUpdate& r) const {
        auto update = perform_request(r.server, "GET", "/api/update", "", protocol::decode_update_response);
        if (!update) return result::UpdateCheckFailed{std::move(update).error()};
        return check_update_result(std::move(*update), client_version, r.update_public_key);
    }
};

}  // namespace

std::string encode_path_segment(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

ApiResult check_update_result(protocol::UpdateResponse update, std::string_view own_version, std::string_view public_key) {
    if (!protocol::is_newer_version(update.version, own_version)) return result::UpdateChecked{std::nullopt};
    if (Status signed_by_release = protocol::check_update_signature(update, public_key); !signed_by_release) {
        return result::UpdateCheckFailed{signed_by_release.error()};
    }
    if (trim_unicode_whitespace(update.download_url).empty()) {
        return result::UpdateCheckFailed{"服务器未返回更新下载地址"};
    }
    if (trim_unicode_whitespace(update.sha256).size() != 64) {
        return result::UpdateCheckFailed{"服务器返回的更新 SHA-256 无效"};
    }
    update.sha256 = to_ascii_lower(update.sha256);
    return result::UpdateChecked{std::move(update)};
}

ApiResult run_request(const ApiRequest& request) {
    try {
        return std::visit(Dispatch{}, request);
    } catch (const std::bad_alloc&) {
        // Whatever the failed operation held is released by now.
        if (std::holds_alternative<request::CheckUpdate>(request)) {
            return result::UpdateCheckFailed{std::string(out_of_memory_text)};
        }
        return result::RequestFailed{std::string(out_of_memory_text)};
    }
}

}  // namespace vantorel::api
