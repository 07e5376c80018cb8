// Every answer body goes through all the decoders, as it could in the
// client. A decoded record holds only UTF-8 texts, and a refusal explains
// itself in UTF-8, on one line.

#include "api/wire_records.h"
#include "common/text.h"
#include "fuzz_check.h"

namespace vantorel::fuzz {
namespace {

void check_room(const api::Room& room) {
    for (const std::string* text : {&room.id, &room.name, &room.game, &room.mod_name, &room.mod_version, &room.map_name,
                                    &room.map_file, &room.host, &room.status, &room.region, &room.state}) {
        check_shown_text(*text, "room texts are UTF-8");
    }
    for (const api::Member& member : room.members) check_shown_text(member.name, "member names are UTF-8");
    if (room.start_payload) {
        const api::StartPayload& ticket = *room.start_payload;
        for (const std::string* text : {&ticket.tunnel_ip, &ticket.map_name, &ticket.map_file}) {
            check_shown_text(*text, "ticket texts are UTF-8");
        }
        for (const api::StartPlayer& player : ticket.players) check_shown_text(player.name, "player names are UTF-8");
    }
}

template <typename T>
void check_refusal(const Result<T>& decoded) {
    if (decoded) return;
    check(!decoded.error().empty(), "a refusal has a message");
    check_shown_text(decoded.error(), "a refusal message is UTF-8");
    check(!has_control_character(decoded.error(), ControlCharacters::ascii_and_c1), "a refusal message is one line");
}

}  // namespace
}  // namespace vantorel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    using namespace vantorel;
    const std::string_view body = fuzz::as_text(data, size);

    const auto rooms = api::decode_rooms_response(body);
    fuzz::check_refusal(rooms);
    if (rooms) {
        for (const api::Room& room : *rooms) fuzz::check_room(room);
    }

    const auto room = api::decode_room_response(body);
    fuzz::check_refusal(room);
    if (room) fuzz::check_room(*room);

    const auto update = api::decode_update_response(body);
    fuzz::check_refusal(update);
    if (update) {
        for (const std::string* text :
             {&update->version, &update->download_url, &update->sha256, &update->notes, &update->updated_at}) {
            fuzz::check_shown_text(*text, "update texts are UTF-8");
        }
    }

    fuzz::check_refusal(api::decode_any_json(body));

    const auto error = api::decode_error_response(body);
    fuzz::check_refusal(error);
    if (error) fuzz::check_shown_text(*error, "error texts are UTF-8");
    return 0;
}
