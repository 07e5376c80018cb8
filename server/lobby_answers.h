#pragma once

// The answers the lobby's route handlers share (lobby_routes.cpp), for the
// sources that define handlers beside it.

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
// The room as the request's version sees it, or the refusal.
HttpAnswer room_answer(const Outcome<protocol::Room>& outcome, bool v2);

}  // namespace vantorel::server
