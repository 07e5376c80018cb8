#pragma once

// The player's identity: one key per installation, made from the OS's random
// source and kept in the settings file, that never leaves the client as it
// is. Each server gets its own key, HMAC-SHA-256(player key, the server's
// normalised "host:port"), so a server learns nothing it could use at
// another.

#include <string>
#include <string_view>

#include "common/result.h"

namespace vantorel::api {

// 32 bytes from the OS's random source, as 64 lowercase hex digits.
Result<std::string> make_player_key();

// Whether a text is a player key as make_player_key writes it.
bool is_player_key(std::string_view text);

// The key for one server, as 64 lowercase hex digits; address is the
// normalised form (api/server_address.h). player_key must be a player key:
// for anything else (or when the system's crypto fails) the key is empty,
// which makes a version 1 request, never one that carries the player key.
std::string derive_server_key(std::string_view player_key, std::string_view normalized_address);

}  // namespace vantorel::api
