#pragma once

// The rules the store's operations share: its refusals, the checks of the
// texts players send, and the fields of a room that follow from the others.
// Internal to the store's sources.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/wire_records.h"
#include "server/player_identity.h"
#include "server/store_vocabulary.h"

namespace vantorel::server {

inline Refusal invalid(std::string message) { return {RefusalKind::invalid, std::move(message)}; }
inline Refusal not_found(std::string message) { return {RefusalKind::not_found, std::move(message)}; }
inline Refusal forbidden(std::string message) { return {RefusalKind::forbidden, std::move(message)}; }
inline Refusal conflict(std::string message) { return {RefusalKind::conflict, std::move(message)}; }

inline Refusal room_not_found() { return not_found("房间不存在"); }
inline Refusal not_yours() { return forbidden("无权以该玩家的身份操作"); }
inline Refusal banned() { return forbidden("你已被房主移出此房间"); }
inline Refusal wrong_password() { return forbidden("房间密码错误"); }
inline Refusal too_many_password_tries() { return {RefusalKind::too_many, "密码错误次数过多，请稍后再试"}; }
inline Refusal needs_v2_client() { return conflict("该房间需要新版客户端，请更新 Vantorel"); }
// A version 2 request without a key would add a member nobody owns.
inline Refusal needs_key() { return {RefusalKind::unauthorized, std::string(invalid_key_text)}; }

enum class Blank : bool { allowed, refused };

// Every text a player sends: valid UTF-8, within the limits in code points
// and bytes, no control or invisible format characters; blank only where
// allowed. The refusal names the text by its caption.
std::optional<Refusal> check_text(std::string_view text, std::string_view caption, Blank blank,
                                  const StoreLimits& limits);
// What version 2 adds for the names a player picks: no surrounding spaces,
// and nicknames that fit the game's runtime.
std::optional<Refusal> check_v2_name(std::string_view text, std::string_view caption, bool nickname);
std::optional<Refusal> check_player(std::string_view player, const StoreLimits& limits);
// Whether a chat line can be shown as it is.
bool is_showable_chat(std::string_view text);

// The member of that name, byte for byte; null when there is none.
protocol::Member* find_member(protocol::Room& room, std::string_view player);
// Every member ready, the host counting as ready: what a start needs.
bool everyone_ready(const protocol::Room& room);
// The fields that follow from the others: recomputed after every change so
// that they can never drift.
void settle(protocol::Room& room);

}  // namespace vantorel::server
