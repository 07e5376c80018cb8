#pragma once

// The messages between the interface thread and the API worker. Every
// request carries the server address exactly as the player typed it, and the
// key derived for that server (api/player_key.h) when the server speaks
// version 2 of the protocol: with a key the request carries the v2 headers,
// without one it is exactly a version 1 request.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "protocol/lobby_relays.h"
#include "protocol/lobby_v2.h"
#include "protocol/request_bodies.h"
#include "protocol/wire_records.h"

namespace vantorel::api {

namespace request {

struct ListRooms {
    std::string server;
    std::string server_key;
};

// GET /api/server: which version of the protocol the server speaks.
struct DescribeServer {
    std::string server;
};

// GET /api/me (v2): the rooms this player is a member of.
struct FindMyRooms {
    std::string server;
    std::string server_key;
};

// POST /api/rooms/<id>/kick (v2): the host moves a member out, and with ban
// keeps it out.
struct KickMember {
    std::string server;
    std::string room_id;
    std::string player;
    std::string target;
    bool ban = false;
    std::string server_key;
};
// POST /api/rooms/<id>/chat (v2): one line of the waiting room's chat.
struct SendChat {
    std::string server;
    std::string room_id;
    std::string player;
    std::string text;
    std::string server_key;
};
// POST /api/rooms/<id>/map (v2, feature "maps"): the host picks a catalogue
// map by its id.
struct SetRoomMap {
    std::string server;
    std::string room_id;
    std::string player;
    std::string map_id;
    std::string server_key;
};
// GET /api/relays (v2, feature "relays"): the relays a game may go through.
struct ListRelays {
    std::string server;
    std::string room_id;  // the room the list is for
    std::string server_key;
};
// POST /api/rooms/<id>/relay (v2, feature "relays"): the host pins a relay
// by its id, or "auto".
struct SetRoomRelay {
    std::string server;
    std::string room_id;
    std::string player;
    std::string relay;
    std::string server_key;
};
// POST /api/rooms/<id>/auto-start (v2, feature "auto_start"): the host lets
// the server start the room once it is full and every member ready, or not.
struct SetAutoStart {
    std::string server;
    std::string room_id;
    std::string player;
    bool on = false;
    std::string server_key;
};
// POST /api/rooms/<id>/relay-pings (v2, feature "relays"): this player's
// figures for the relays it pinged.
struct ReportRelayPings {
    std::string server;
    std::string room_id;
    std::string player;
    std::vector<protocol::RelayPing> pings;
    std::string server_key;
};
struct CreateRoom {
    std::string server;
    protocol::CreateRoomRequest room;
    std::string server_key;
};
struct JoinRoom {
    std::string server;
    std::string room_id;
    std::string player;
    std::string server_key;
    // Version 2, feature "password": the password of a room that has one;
    // sent only with a server key.
    std::optional<std::string> password;
};
struct LeaveRoom {
    std::string server;
    std::string room_id;
    std::string player;
    std::string server_key;
};
struct SetReady {
    std::string server;
    std::string room_id;
    std::string player;
    bool ready = false;
    std::uint8_t team = 0;
    std::uint8_t side = 0;
    std::uint8_t color = 0;
    std::string server_key;
    // Version 2, feature "slots": the start position (0 random) and
    // spectating; sent only with a server key, and only when set.
    std::optional<std::uint8_t> start;
    std::optional<bool> spectator;
};
// POST /api/rooms/<id>/options (v2): the host sets the game's settings.
struct SetOptions {
    std::string server;
    std::string room_id;
    std::string player;
    protocol::GameOptions options;
    std::string server_key;
};
// POST /api/rooms/<id>/computers (v2): the host replaces the room's computer players.
struct SetComputers {
    std::string server;
    std::string room_id;
    std::string player;
    std::vector<protocol::Computer> computers;
    std::string server_key;
};
struct StartRoom {
    std::string server;
    std::string room_id;
    std::string player;
    std::string server_key;
};
struct ReportGameEnded {
    std::string server;
    std::string room_id;
    std::string player;
    std::string server_key;
    // The game could not be started, and why (sent to a version 2 server only).
    std::optional<std::string> failure;
    // Feature "results": what the game's statistics file recorded.
    std::optional<protocol::GameResult> result;
};
struct CloseRoom {
    std::string server;
    std::string room_id;
    std::string server_key;
};
struct CheckUpdate {
    std::string server;
    // The release's public key in hexadecimal; empty: announcements are not signed.
    std::string update_public_key;
};

}  // namespace request

using ApiRequest =
    std::variant<request::ListRooms, request::CreateRoom, request::JoinRoom, request::LeaveRoom, request::SetReady,
                 request::StartRoom, request::ReportGameEnded, request::CloseRoom, request::CheckUpdate,
                 request::DescribeServer, request::FindMyRooms, request::KickMember, request::SendChat,
                 request::SetOptions, request::SetRoomMap, request::ListRelays, request::SetRoomRelay,
                 request::ReportRelayPings, request::SetAutoStart, request::SetComputers>;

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
// The server's answer to DescribeServer: its description when it speaks
// version 2, none when it speaks version 1 (404, or no protocol of 2 or more).
struct ServerDescribed {
    std::string server;
    std::optional<protocol::ServerInfo> info;
};

// DescribeServer decided nothing (the network, or a 5xx): ask again later.
struct ServerUndecided {
    std::string server;
    std::string message;
};

struct MyRoomsFound {
    std::string server;
    std::vector<protocol::Room> rooms;
    // The player's member name in each room, in the order of rooms, as far
    // as the server said.
    std::vector<std::string> players;
};

// A chat line the server took: the number of its event.
struct ChatSent {
    std::uint64_t seq = 0;
};

// The relays the server lists, for one room.
struct RelaysListed {
    std::string server;
    std::string room_id;
    std::vector<protocol::RelayInfo> relays;
};

// The server took this player's relay figures.
struct RelayPingsReported {
    std::string room_id;
};

struct RequestFailed {
    std::string message;
    // The server's status when it refused the request (403 and 404 say the
    // player is not, or no longer, in that room); 0 for any other failure.
    std::uint16_t status = 0;
};

}  // namespace result

// A result does not name its request; the interface reads it by kind.
using ApiResult =
    std::variant<result::RoomsLoaded, result::RoomLoaded, result::UpdateChecked, result::UpdateCheckFailed,
                 result::RoomClosed, result::RequestFailed, result::ServerDescribed, result::ServerUndecided,
                 result::MyRoomsFound, result::ChatSent, result::RelaysListed, result::RelayPingsReported>;

}  // namespace vantorel::api
