// What the host of a room decides for everyone in it: who stays, the game's
// settings and the map. Each change the others agreed to asks them to
// declare ready again.

#include <algorithm>

#include "server/player_names.h"
#include "server/room_rules.h"
#include "server/room_slots.h"
#include "server/room_store.h"

namespace vantorel::server {

Outcome<Kicked> RoomStore::kick(std::string_view room_id, const protocol::KickBody& kick, const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, kick.player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    const protocol::Member* host = find_member(entry->room, kick.player);
    if (host == nullptr) return not_a_member();
    if (auto refused = check_acting(*entry, kick.player, requester)) return *refused;
    if (!host->host) return forbidden("只有房主可以移出玩家");
    if (find_member(entry->room, kick.target) == nullptr) return not_found("要移出的玩家不在房间中");
    if (kick.target == kick.player) return invalid("房主不能移出自己");
    if (kick.ban) {
        const auto seat = std::find_if(entry->seats.begin(), entry->seats.end(),
                                       [&](const Entry::Seat& s) { return s.name == kick.target; });
        Entry::Ban ban{{}, fold_name(kick.target), {}, name_skeleton(kick.target)};
        if (seat != entry->seats.end()) {
            ban.id = seat->added_by.id;
            ban.address = seat->added_by.address;
        }
        // A room has a few members at a time: its bans stay a few too.
        constexpr std::size_t kept_bans = 64;
        if (entry->bans.size() >= kept_bans) entry->bans.erase(entry->bans.begin());
        entry->bans.push_back(std::move(ban));
    }
    return Kicked{remove_member(*entry, kick.target, protocol::event_kind::kicked), kick.target};
}

Outcome<RoomStore::Entry*> RoomStore::hosted_waiting_room(std::string_view room_id, std::string_view host,
                                                          const Requester& requester, std::string_view only_host,
                                                          std::string_view started) {
    Outcome<Entry*> found = room_for(room_id, host);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    const protocol::Member* member = find_member(entry->room, host);
    if (member == nullptr) return not_a_member();
    if (auto refused = check_acting(*entry, host, requester)) return *refused;
    if (!member->host) return forbidden(std::string(only_host));
    if (entry->room.state != protocol::room_state_waiting) return conflict(std::string(started));
    return entry;
}

void RoomStore::ask_ready_again(Entry& entry, std::string_view host) {
    for (protocol::Member& member : entry.room.members) member.ready = member.host;
    settle(entry.room);
    touch(entry);
    record_event(entry, protocol::event_kind::changed, host);
}

Outcome<protocol::Room> RoomStore::set_options(std::string_view room_id, const protocol::OptionsBody& body,
                                               const Requester& requester) {
    Outcome<Entry*> found = hosted_waiting_room(room_id, body.player, requester, "只有房主可以更改游戏设置",
                                                "游戏已开始，不能更改游戏设置");
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    if (auto refused = check_options(entry.room, body.options)) return *refused;
    if (entry.room.options == body.options) return entry.room;
    entry.room.options = body.options;
    ask_ready_again(entry, body.player);
    return entry.room;
}

Outcome<protocol::Room> RoomStore::set_map(std::string_view room_id, const protocol::MapBody& body,
                                           const Requester& requester) {
    Outcome<Entry*> found =
        hosted_waiting_room(room_id, body.player, requester, "只有房主可以选择地图", "游戏已开始，不能更换地图");
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    // A version 1 room's members play the built-in map only.
    if (!entry.room.protocol) return needs_v2_client();
    if (entry.room.map_id == body.map) return entry.room;
    if (auto refused = apply_map(entry, body.map)) return *refused;
    ask_ready_again(entry, body.player);
    return entry.room;
}

}  // namespace vantorel::server
