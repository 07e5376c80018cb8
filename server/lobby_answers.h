#pragma once

// The answers the lobby's route handlers share (lobby_answers.cpp), for the
// sources that define handlers.

#include <memory>
#include <string>
#include <string_view>

#include "server/http_answer.h"
#include "server/room_store.h"

namespace vantorel::server {

std::shared_ptr<const std::string> shared(std::string text);
// A refusal with the player's text.
HttpAnswer refuse(int status, std::string_view message);
int status_of(RefusalKind kind);
// The refusal every status of ours carries, as an answer, and its text.
HttpAnswer refusal_answer(int status);
std::string_view text_for_status(int status);
// The room as the request's version sees it, or the refusal.
HttpAnswer room_answer(const Outcome<protocol::Room>& outcome, bool v2);
// A room as the list shows it to the request's version: a version 2 room
// without its ticket.
protocol::Room as_listed(protocol::Room room, bool v2);
// The methods the lobby serves: GET, POST and DELETE.
bool is_served_method(std::string_view method);
// The refusal text of a body that does not decode: without the reader's
// message, which may quote the body, when its record may carry a room's
// password and it names one.
std::string body_refusal(std::string_view body, const std::string& error, bool may_carry_password);

}  // namespace vantorel::server
