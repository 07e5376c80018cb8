#pragma once

// The bodies clients post, decoded as strictly as the client decodes the
// server's answers: exact types, integer ranges, no duplicate or missing
// keys, nothing after the value.

#include <string>
#include <string_view>

#include "common/result.h"
#include "protocol/request_bodies.h"
#include "server/room_store.h"

namespace vantorel::server {

// What becomes of the white space around a nickname: version 1 clients send
// it as typed in some requests and trimmed in others, so theirs is trimmed;
// a version 2 nickname is kept as sent, and refused with such spaces.
enum class NameSpaces : bool { trimmed, kept };

// Each gives the record or the reader's message with its position.
Result<protocol::CreateRoomRequest> decode_create_room_body(std::string_view body,
                                                            NameSpaces spaces = NameSpaces::trimmed);
// The nickname of a join, leave or start body.
Result<std::string> decode_player_body(std::string_view body, NameSpaces spaces = NameSpaces::trimmed);
// A game-ended body: the nickname, and (version 2) why the game could not be started.
Result<protocol::GameEndedBody> decode_game_ended_body(std::string_view body, NameSpaces spaces = NameSpaces::trimmed);
// A join: the nickname and, for a room with a password, the password (kept
// as sent).
Result<protocol::JoinBody> decode_join_body(std::string_view body, NameSpaces spaces = NameSpaces::trimmed);
// The host's password change: version 2 only, kept as sent.
Result<protocol::PasswordBody> decode_password_body(std::string_view body);
Result<protocol::AutoStartBody> decode_auto_start_body(std::string_view body);
Result<ReadyChange> decode_ready_body(std::string_view body, NameSpaces spaces = NameSpaces::trimmed);
Result<protocol::KickBody> decode_kick_body(std::string_view body, NameSpaces spaces = NameSpaces::trimmed);
// A chat line: version 2 only, so the nickname and the text are kept as sent.
Result<protocol::ChatBody> decode_chat_body(std::string_view body);
// The host's game settings: version 2 only, the nickname kept as sent.
Result<protocol::OptionsBody> decode_options_body(std::string_view body);
// The host's computer players: version 2 only, the nickname kept as sent.
Result<protocol::ComputersBody> decode_computers_body(std::string_view body);
// The host's map choice: version 2 only, kept as sent.
Result<protocol::MapBody> decode_map_body(std::string_view body);

}  // namespace vantorel::server
