/*
 * Carries out one request of the interface as an HTTP exchange and turns the answer, or the
 * failure, into a typed ApiResult. run_request visits the variant with Dispatch, whose overloads
 * choose the path, body, headers and decoder; the posts answered by a room share room_action. The
 * server key decides between the two protocol versions: without it, version 2 headers and fields
 * are left out. The connection and the kept room list are passed in by reference, so a caller must
 * pass the same KeptRoomList again for a room list's ETag to be of use in a later request.
 */
#include "api/api_operations.h"

#include <mutex>
#include <new>

#include <nlohmann/json.hpp>

#include "api/http_transport.h"
#include "api/server_address.h"
#include "common/ascii.h"
#include "common/client_version.h"
#include "common/text.h"
#include "protocol/update_signature.h"
#include "protocol/version.h"

namespace vantorel::api {
namespace {

// The id is percent-encoded, so a room "a/b" with "join" gives "/api/rooms/a%2Fb/join" and stays
// one segment. The action is appended as it is and must already be fit for a path. With no action
// the path is the room itself, which CloseRoom deletes.
std::string room_path(std::string_view room_id, std::string_view action = {}) {
    std::string path = "/api/rooms/" + encode_path_segment(room_id);
    if (!action.empty()) path.append("/").append(action);
    return path;
}

// Keeps the status beside the text, because the interface reads 403 and 404 as no longer being in
// the room.
result::RequestFailed request_failed(Failure failure) {
    return result::RequestFailed{std::move(failure.text), failure.status};
}

// The headers of a request with this server key; a request id only with a
// key (a version 1 request stays as it was).
RequestHeaders headers_for(const std::string& server_key, bool with_request_id = false) {
    RequestHeaders headers;
    headers.server_key = server_key;
    // Create, join and chat ask for an id, which lets a server answer a change once for its id.
    // Each call makes a new one, so headers that are to carry the same id must be reused, not
    // built again.
    if (with_request_id && !server_key.empty()) headers.request_id = make_request_id();
    return headers;
}

// A posted body answered by one room: join, leave, ready, start, game-ended, kick, options, computers.
ApiResult room_action(KeptConnection& kept, const std::string& server, std::string_view room_id,
                      std::string_view action, const std::string& body, const RequestHeaders& headers) {
    // Success hands back the room as the server now describes it, so the caller needs no second
    // request to see the effect of its action.
    auto room = perform_request(kept, server, "POST", room_path(room_id, action), body, headers,
                                protocol::decode_room_response);
    if (!room) return request_failed(std::move(room).failure());
    return result::RoomLoaded{std::move(*room)};
}

// Asks for the room list with the ETag of the last one kept, so that an unchanged list can be
// answered by 304 and taken from kept_rooms. The normalized address is the key of the kept list,
// while the request goes to the address as typed; an address that cannot be normalized fails
// before anything is sent.
ApiResult list_rooms_v2(KeptConnection& kept, KeptRoomList& kept_rooms, const request::ListRooms& r) {
    const Result<std::string> server = normalize_server_address(r.server);
    if (!server) return request_failed(server.failure());
    RequestHeaders headers = headers_for(r.server_key);
    headers.if_none_match = kept_rooms.etag_for(*server);
    AnswerFacts facts;
    Result<std::string> body = fetch_body(kept, r.server, "GET", "/api/rooms", "", headers, &facts);
    // This must come before decoding, as a 304 carries no room list to decode.
    if (body && facts.status == 304) {
        // etag_for and rooms_for lock separately, so a list kept for another server in between
        // leaves nothing to return here, as does a 304 from a server that was sent no ETag.
        if (std::optional<std::vector<protocol::Room>> rooms = kept_rooms.rooms_for(*server)) {
            return result::RoomsLoaded{std::move(*rooms)};
        }
        return result::RequestFailed{"服务器返回 304，但没有可用的房间列表"};
    }
    auto rooms = decode_answer(std::move(body), protocol::decode_rooms_response);
    if (!rooms) return request_failed(std::move(rooms).failure());
    // The list is kept only once it has decoded, so a broken answer does not replace the last good
    // one. It has to be stored before the return below moves the rooms away.
    kept_rooms.keep(*server, facts.etag, *rooms);
    return result::RoomsLoaded{std::move(*rooms)};
}

// A 2xx description that does not decode: it decides nothing when it claims
// version 2 (the server is broken, not old), else it is a version 1 answer.
bool claims_version_2(std::string_view body) {
    // With exceptions off, text that is not JSON parses to a discarded value, which is no object
    // and so ends at the next line.
    const nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    if (!value.is_object()) return false;
    const auto protocol = value.find("protocol");
    // The type is tested before the number is read, so "2" in quotes, 2.0 or -2 claims nothing
    // instead of throwing or converting.
    return protocol != value.end() && protocol->is_number_unsigned() &&
           protocol->get<std::uint64_t>() >= protocol::protocol_version_2;
}

// Finds out which protocol the server speaks, with three outcomes: a description for version 2 or
// later, none for version 1, and undecided when the question should be asked again. It sends no
// key, since a key is used only once version 2 is known.
ApiResult describe_server(const request::DescribeServer& r) {
    Result<std::string> body = fetch_body(r.server, "GET", "/api/server", "");
    if (!body) {
        const std::uint16_t status = body.refusal_status();
        // No answer, a failing server, a time-out or a rate limit decide
        // nothing; any other refusal (a version 1 server's 404 above all)
        // says the server has no description.
        if (status == 0 || status >= 500 || status == 408 || status == 429) {
            return result::ServerUndecided{r.server, std::move(body).error()};
        }
        return result::ServerDescribed{r.server, std::nullopt};
    }
    Result<protocol::ServerInfo> info = protocol::decode_server_info(*body);
    if (!info) {
        // An HTML page fails to parse and counts as version 1, while an object with "protocol": 2
        // that is otherwise unusable leaves the matter undecided.
        if (claims_version_2(*body)) return result::ServerUndecided{r.server, "服务器 JSON 无效: " + info.error()};
        return result::ServerDescribed{r.server, std::nullopt};
    }
    // A valid description of protocol 1 is dropped, so a result that holds info means version 2 or
    // later.
    if (info->protocol < protocol::protocol_version_2) return result::ServerDescribed{r.server, std::nullopt};
    return result::ServerDescribed{r.server, std::move(*info)};
}

// Has one overload for each alternative of ApiRequest; std::visit does not compile if a new
// request kind lacks one. It holds references, so both objects must outlive the visit, and the
// const operators can still change them.
struct Dispatch {
    KeptConnection& kept;
    KeptRoomList& kept_rooms;

    ApiResult operator()(const request::ListRooms& r) const {
        // Only a list request with a key uses the kept list; the version 1 form below sends no
        // ETag and stores nothing.
        if (!r.server_key.empty()) return list_rooms_v2(kept, kept_rooms, r);
        auto rooms = perform_request(r.server, "GET", "/api/rooms", "", protocol::decode_rooms_response);
        if (!rooms) return request_failed(std::move(rooms).failure());
        return result::RoomsLoaded{std::move(*rooms)};
    }
    ApiResult operator()(const request::CreateRoom& r) const {
        // Encoding can refuse the room's values, in which case nothing is sent and the failure has
        // status 0.
        Result<std::string> body = protocol::encode_create_room_body(r.room);
        if (!body) return result::RequestFailed{"创建房间参数无效: " + body.error()};
        auto room = perform_request(kept, r.server, "POST", "/api/rooms", *body, headers_for(r.server_key, true),
                                    protocol::decode_room_response);
        if (!room) return request_failed(std::move(room).failure());
        return result::RoomLoaded{std::move(*room)};
    }
    ApiResult operator()(const request::JoinRoom& r) const {
        // A version 1 server gets exactly the version 1 body.
        const std::optional<std::string> password = r.server_key.empty() ? std::nullopt : r.password;
        return room_action(kept, r.server, r.room_id, "join", protocol::encode_join_body({r.player, password}),
                           headers_for(r.server_key, true));
    }
    ApiResult operator()(const request::LeaveRoom& r) const {
        return room_action(kept, r.server, r.room_id, "leave", protocol::encode_player_body(r.player),
                           headers_for(r.server_key));
    }
    ApiResult operator()(const request::SetReady& r) const {
        // The values go in by position, in ReadyBody's order and not SetReady's: side comes before
        // team here. Swapping two of the numbers could compile and send the wrong choice.
        protocol::ReadyBody body{r.color, r.player, r.ready, r.side, r.team};
        // A version 1 server gets exactly the version 1 body.
        if (!r.server_key.empty()) {
            body.start = r.start;
            body.spectator = r.spectator;
        }
        return room_action(kept, r.server, r.room_id, "ready", protocol::encode_ready_body(body),
                           headers_for(r.server_key));
    }
    ApiResult operator()(const request::SetOptions& r) const {
        return room_action(kept, r.server, r.room_id, "options", protocol::encode_options_body({r.player, r.options}),
                           headers_for(r.server_key));
    }
    ApiResult operator()(const request::SetComputers& r) const {
        return room_action(kept, r.server, r.room_id, "computers",
                           protocol::encode_computers_body({r.player, r.computers}), headers_for(r.server_key));
    }
    ApiResult operator()(const request::StartRoom& r) const {
        return room_action(kept, r.server, r.room_id, "start", protocol::encode_player_body(r.player),
                           headers_for(r.server_key));
    }
    ApiResult operator()(const request::ReportGameEnded& r) const {
        // A version 1 request stays as it always was.
        const std::string body = r.server_key.empty()
                                     ? protocol::encode_player_body(r.player)
                                     : protocol::encode_game_ended_body({r.player, r.failure, r.result});
        return room_action(kept, r.server, r.room_id, "game-ended", body, headers_for(r.server_key));
    }
    ApiResult operator()(const request::CloseRoom& r) const {
        // The answer's content is ignored, and a server may well send none.
        const auto closed_answer = [](std::string_view body) -> Status {
            // A blank body counts as success; anything else must at least be JSON, so a stray HTML
            // page is reported as a failure.
            if (trim_unicode_whitespace(body).empty()) return {};
            return protocol::decode_any_json(body);
        };
        auto closed = perform_request(kept, r.server, "DELETE", room_path(r.room_id), "", headers_for(r.server_key),
                                      closed_answer);
        if (!closed) return request_failed(std::move(closed).failure());
        return result::RoomClosed{std::string(room_closed_text)};
    }
    ApiResult operator()(const request::DescribeServer& r) const { return describe_server(r); }
    ApiResult operator()(const request::FindMyRooms& r) const {
        // Without a key the server knows no rooms of this player.
        if (r.server_key.empty()) return result::MyRoomsFound{r.server, {}};
        auto me = perform_request(kept, r.server, "GET", "/api/me", "", headers_for(r.server_key),
                                  protocol::decode_me_response);
        if (!me) return request_failed(std::move(me).failure());
        // The two lists are moved on in the order they were decoded, because players[i] belongs to
        // rooms[i].
        return result::MyRoomsFound{r.server, std::move(me->rooms), std::move(me->players)};
    }
    ApiResult operator()(const request::KickMember& r) const {
        return room_action(kept, r.server, r.room_id, "kick", protocol::encode_kick_body({r.player, r.target, r.ban}),
                           headers_for(r.server_key));
    }
    ApiResult operator()(const request::SetRoomMap& r) const {
        return room_action(kept, r.server, r.room_id, "map", protocol::encode_map_body({r.player, r.map_id}),
                           headers_for(r.server_key));
    }
    ApiResult operator()(const request::ListRelays& r) const {
        auto relays = perform_request(kept, r.server, "GET", "/api/relays", "", headers_for(r.server_key),
                                      protocol::decode_relays_response);
        if (!relays) return request_failed(std::move(relays).failure());
        // The request itself does not name the room. Its id is copied into the result so that the
        // receiver can tell which room the list was fetched for.
        return result::RelaysListed{r.server, r.room_id, std::move(relays->relays)};
    }
    ApiResult operator()(const request::SetRoomRelay& r) const {
        return room_action(kept, r.server, r.room_id, "relay", protocol::encode_relay_choice_body({r.player, r.relay}),
                           headers_for(r.server_key));
    }
    ApiResult operator()(const request::SetAutoStart& r) const {
        return room_action(kept, r.server, r.room_id, "auto-start", protocol::encode_auto_start_body({r.player, r.on}),
                           headers_for(r.server_key));
    }
    ApiResult operator()(const request::ReportRelayPings& r) const {
        // The answer is not a room, so room_action does not fit; any valid JSON confirms that the
        // figures were taken.
        auto reported = perform_request(kept, r.server, "POST", room_path(r.room_id, "relay-pings"),
                                        protocol::encode_relay_pings_body({r.player, r.pings}),
                                        headers_for(r.server_key), protocol::decode_any_json);
        if (!reported) return request_failed(std::move(reported).failure());
        return result::RelayPingsReported{r.room_id};
    }
    ApiResult operator()(const request::SendChat& r) const {
        // The answer gives the number of the line's event instead of a room, hence a decoder of
        // its own.
        auto sent = perform_request(kept, r.server, "POST", room_path(r.room_id, "chat"),
                                    protocol::encode_chat_body({r.player, r.text}), headers_for(r.server_key, true),
                                    protocol::decode_chat_answer);
        if (!sent) return request_failed(std::move(sent).failure());
        return result::ChatSent{sent->seq};
    }
    ApiResult operator()(const request::CheckUpdate& r) const {
        auto update = perform_request(r.server, "GET", "/api/update", "", protocol::decode_update_response);
        // An update check fails with its own kind of result, which keeps it apart from failed room
        // requests; that kind has no status, so just the text is passed on.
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
            // The cast matters where char is signed: a UTF-8 byte such as 0xE4 would otherwise be
            // negative and index outside hex. For "/", 0x2F, the high half is 2 and the low half
            // 15, which gives "%2F".
            const auto byte = static_cast<unsigned char>(c);
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0F];
        }
    }
    return encoded;
}

// Decides what an announcement means for this client. The version comes first, so an update that
// is not newer yields no update and no error, whatever its other fields hold.
ApiResult check_update_result(protocol::UpdateResponse update, std::string_view own_version,
                              std::string_view public_key) {
    if (!protocol::is_newer_version(update.version, own_version)) return result::UpdateChecked{std::nullopt};
    // The signature is checked on the announcement as received, before the digest is lowercased
    // below.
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

std::string KeptRoomList::etag_for(const std::string& server) {
    const std::lock_guard lock(mutex_);
    // An empty result means there is no list to refer to: another server's list is held, or the
    // server gave no ETag.
    return server == server_ ? etag_ : std::string();
}

std::optional<std::vector<protocol::Room>> KeptRoomList::rooms_for(const std::string& server) {
    const std::lock_guard lock(mutex_);
    if (server != server_ || etag_.empty()) return std::nullopt;
    // Returns a copy made under the lock, so a later keep cannot change the list the caller is
    // reading.
    return rooms_;
}

// Holds the list of one server at a time: keeping one for a second server drops the first. Server,
// ETag and rooms change under one lock, so a reader never pairs the ETag of one list with the
// address of another.
void KeptRoomList::keep(const std::string& server, std::string etag, const std::vector<protocol::Room>& rooms) {
    const std::lock_guard lock(mutex_);
    server_ = server;
    etag_ = std::move(etag);
    // Tests the member, because the parameter has just been moved from. Without an ETag the list
    // could never be confirmed by a 304, so no rooms are stored.
    rooms_ = etag_.empty() ? std::vector<protocol::Room>() : rooms;
}

// For a single request: the connection and list live just for this call, so a room list is always
// asked for without an ETag.
ApiResult run_request(const ApiRequest& request) {
    KeptConnection kept;
    KeptRoomList kept_rooms;
    return run_request(kept, kept_rooms, request);
}

ApiResult run_request(KeptConnection& kept, KeptRoomList& kept_rooms, const ApiRequest& request) {
    // Running out of memory becomes an ordinary failed result; other exceptions pass through to
    // the caller.
    try {
        return std::visit(Dispatch{kept, kept_rooms}, request);
    } catch (const std::bad_alloc&) {
        // Whatever the failed operation held is released by now.
        if (std::holds_alternative<request::CheckUpdate>(request)) {
            // An update check keeps its own failure kind here too, as the interface tells results
            // apart by kind and not by request.
            return result::UpdateCheckFailed{std::string(out_of_memory_text)};
        }
        return result::RequestFailed{std::string(out_of_memory_text)};
    }
}

}  // namespace vantorel::api
