#pragma once

// The messages between the interface thread and the API worker. Every
// request carries the server address exactly as the player typed it.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/request_bodies.h"
#include "protocol/wire_records.h"

namespace vantorel::api {

namespace request {

struct ListRooms {
    std::string server;
};
struct CreateRoom {
    std::string server;
    protocol::CreateRoomRequest room;
};
struct JoinRoom {
    std::string server;
    std::string room_id;
    std::string player;
};
struct LeaveRoom {
    std::string server;
    std::string room_id;
    std::string player;
};
struct SetReady {
    std::string server;
    std::string room_id;
    std::string player;
    bool ready = false;
    std::uint8_t team = 0;
    std::uint8_t side = 0;
    std::uint8_t color = 0;
};
struct StartRoom {
    std::string server;
    std::string room_id;
    std::string player;
};
struct ReportGameEnded {
    std::string server;
    std::string room_id;
    std::string player;
};
struct CloseRoom {
    std::string server;
    std::string room_id;
};
struct CheckUpdate {
    std::string server;
    // The release's public key in hexadecimal; empty: announcements are not signed.
    std::string update_public_key;
};

}  // namespace request

using ApiRequest =
    std::variant<request::ListRooms, request::CreateRoom, request::JoinRoom, request::LeaveRoom, request::SetReady,
                 request::StartRoom, request::ReportGameEnded, request::CloseRoom, request::CheckUpdate>;

namespace result {

struct RoomsLoaded {
    std::vector<protocol::Room> rooms;
};
struct RoomLoaded {
    protocol::Room room;
};
// No update when the server's version is not newer than ours.
struct UpdateChecked {
    std::optional<protocol::UpdateResponse> update;
};
struct UpdateCheckFailed {
    std::string message;
};
struct RoomClosed {
    std::string message;
};
struct RequestFailed {
    std::string message;
    // The server's status when it refused the request (403 and 404 say the
    // player is not, or no longer, in that room); 0 for any other failure.
    std::uint16_t status = 0;
};

}  // namespace result

// A result does not name its request; the interface reads it by kind.
using ApiResult = std::variant<result::RoomsLoaded, result::RoomLoaded, result::UpdateChecked,
                               result::UpdateCheckFailed, result::RoomClosed, result::RequestFailed>;

}  // namespace vantorel::api
