// Every answer body goes through all the decoders, as it could in the
// client. A decoded record holds only UTF-8 texts within their limits and at
// most eight members or ticket players (a catalogue: map ids only, at most
// eight starts a map), and a refusal explains itself in UTF-8, on one line.

#include "common/text.h"
#include "fuzz_check.h"
#include "protocol/lobby_v2.h"
#include "protocol/request_bodies.h"
#include "protocol/wire_records.h"

namespace vantorel::fuzz {
namespace {

std::size_t code_points(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t index = 0; index < text.size(); ++count) (void)next_code_point(text, index);
    return count;
}

// A text drawn or written somewhere: UTF-8, and no longer than its limit.
void check_bounded_text(std::string_view text, std::size_t limit, const char* property) {
    check_shown_text(text, property);
    check(code_points(text) <= limit, "a server text stays within its limit");
}

void check_room(const protocol::Room& room) {
    check_shown_text(room.id, "room ids are UTF-8");
    for (const std::string* text : {&room.name, &room.game, &room.mod_name, &room.mod_version, &room.map_name,
                                    &room.map_file, &room.host, &room.status, &room.region, &room.state}) {
        check_bounded_text(*text, protocol::server_name_limit, "room texts are UTF-8");
    }
    check(room.members.size() <= protocol::room_member_limit, "at most eight members");
    for (const protocol::Member& member : room.members) {
        check_bounded_text(member.name, protocol::server_name_limit, "member names are UTF-8");
    }
    check(room.computers.size() <= protocol::room_member_limit, "at most eight computers");
    if (room.start_payload) {
        const protocol::StartPayload& ticket = *room.start_payload;
        check(ticket.computers.size() <= protocol::room_member_limit, "at most eight ticket computers");
        for (const std::string* text : {&ticket.tunnel_ip, &ticket.map_name, &ticket.map_file}) {
            check_bounded_text(*text, protocol::server_name_limit, "ticket texts are UTF-8");
        }
        check(ticket.players.size() <= protocol::room_member_limit, "at most eight ticket players");
        for (const protocol::StartPlayer& player : ticket.players) {
            check_bounded_text(player.name, protocol::server_name_limit, "player names are UTF-8");
        }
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

    const auto rooms = protocol::decode_rooms_response(body);
    fuzz::check_refusal(rooms);
    if (rooms) {
        for (const protocol::Room& room : *rooms) fuzz::check_room(room);
    }

    const auto room = protocol::decode_room_response(body);
    fuzz::check_refusal(room);
    if (room) fuzz::check_room(*room);

    // The host's computers, as the server decodes them: the same record as a room's.
    const auto computers = json::decode<protocol::ComputersBody>(body);
    fuzz::check_refusal(computers);
    if (computers) {
        fuzz::check_shown_text(computers->player, "a nickname is UTF-8");
        fuzz::check(json::decode<protocol::ComputersBody>(protocol::encode_computers_body(*computers)).value() ==
                        *computers,
                    "a computers body reads back as written");
    }

    const auto update = protocol::decode_update_response(body);
    fuzz::check_refusal(update);
    if (update) {
        for (const std::string* text : {&update->download_url, &update->sha256}) {
            fuzz::check_shown_text(*text, "update texts are UTF-8");
        }
        fuzz::check_bounded_text(update->version, protocol::server_name_limit, "update texts are UTF-8");
        fuzz::check_bounded_text(update->updated_at, protocol::server_name_limit, "update texts are UTF-8");
        fuzz::check_bounded_text(update->notes, protocol::update_notes_limit, "update notes are UTF-8");
    }

    fuzz::check_refusal(protocol::decode_any_json(body));

    const auto info = protocol::decode_server_info(body);
    fuzz::check_refusal(info);
    if (info) {
        fuzz::check_bounded_text(info->name, protocol::server_name_limit, "server texts are UTF-8");
        fuzz::check_bounded_text(info->motd, protocol::server_name_limit, "server texts are UTF-8");
        for (const std::string& name : info->features) {
            fuzz::check_bounded_text(name, protocol::server_name_limit, "feature names are UTF-8");
        }
    }

    const auto events = protocol::decode_events_response(body);
    fuzz::check_refusal(events);
    if (events) {
        fuzz::check_room(events->room);
        fuzz::check(events->events.size() <= protocol::kept_events, "at most the kept events");
        for (const protocol::Event& event : events->events) {
            fuzz::check_bounded_text(event.player, protocol::server_name_limit, "event texts are UTF-8");
            fuzz::check_bounded_text(event.text, protocol::event_text_limit, "event texts are UTF-8");
        }
    }

    const auto me = protocol::decode_me_response(body);
    fuzz::check_refusal(me);
    if (me) {
        for (const protocol::Room& room : me->rooms) fuzz::check_room(room);
    }

    const auto maps = protocol::decode_maps_response(body);
    fuzz::check_refusal(maps);
    if (maps) {
        fuzz::check(maps->maps.size() <= protocol::catalogue_map_limit, "at most the kept maps");
        for (const protocol::MapEntry& entry : maps->maps) {
            fuzz::check(protocol::is_map_id(entry.id), "a map's id is 64 lowercase hex digits");
            fuzz::check_bounded_text(entry.name, protocol::server_name_limit, "map texts are UTF-8");
            fuzz::check_bounded_text(entry.file_name, protocol::server_name_limit, "map texts are UTF-8");
            fuzz::check(entry.starts.size() <= protocol::map_start_limit, "at most eight starts");
        }
    }

    const auto error = protocol::decode_error_response(body);
    fuzz::check_refusal(error);
    if (error) fuzz::check_shown_text(*error, "error texts are UTF-8");
    return 0;
}
