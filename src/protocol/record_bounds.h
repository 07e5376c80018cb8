#pragma once

// How the client bounds what it keeps of a server's texts and lists (the
// limits are in wire_records.h), for every decoder of the protocol's answers.

#include <cstddef>
#include <string>

#include "protocol/wire_records.h"

namespace vantorel::protocol {

// Cuts a text past max_characters code points at a code point, ending it
// with "…" (counted in the limit); a text within the limit stays as it is.
void bound_text(std::string& text, std::size_t max_characters);
// Every text and list of a room and of its ticket.
void bound_room(Room& room);

}  // namespace vantorel::protocol
