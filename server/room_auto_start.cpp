// Auto start: the host's flag, and the start the store decides once the room
// is full and every member ready. The start itself is the host's own, made
// by whoever takes it (LobbyService::run_auto_starts).

#include <algorithm>

#include "server/room_rules.h"
#include "server/room_slots.h"
#include "server/room_store.h"

namespace vantorel::server {

Outcome<protocol::Room> RoomStore::set_auto_start(std::string_view room_id, const protocol::AutoStartBody& body,
                                                  const Requester& requester) {
    Outcome<Entry*> found = hosted_waiting_room(room_id, body.player, requester, "只有房主可以设置自动开始",
                                                "游戏已开始，不能更改自动开始");
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    if (!entry.room.protocol) return needs_v2_client();
    if (entry.room.auto_start.value_or(false) == body.on) return entry.room;
    entry.room.auto_start = body.on;
    touch(entry);
    // Turned on in a room that is full and ready already, it starts now.
    record_event(entry, protocol::event_kind::changed, body.player);
    return entry.room;
}

void RoomStore::claim_auto_start(Entry& entry) {
    protocol::Room& room = entry.room;
    if (!room.protocol || !room.auto_start.value_or(false) || room.state != protocol::room_state_waiting) return;
    if (!seats_filled(room) || !everyone_ready(room)) return;
    const auto host = std::find_if(room.members.begin(), room.members.end(),
                                   [](const protocol::Member& member) { return member.host; });
    if (host == room.members.end()) return;
    const auto seat = std::find_if(entry.seats.begin(), entry.seats.end(),
                                   [&](const Entry::Seat& s) { return s.name == host->name; });
    // One start per turn of the flag: a second event before the start is
    // made finds it off.
    room.auto_start = false;
    ++revision_;
    auto_starts_.push_back(
        AutoStart{room.id, host->name, seat == entry.seats.end() ? Requester::server_itself() : seat->added_by});
}

void RoomStore::auto_start_failed(std::string_view room_id, std::string_view reason) {
    Entry* entry = find(room_id);
    if (entry == nullptr) return;
    entry->room.auto_start = false;
    touch(*entry);
    record_event(*entry, protocol::event_kind::changed, "", "自动开始失败：" + std::string(reason));
}

}  // namespace vantorel::server
