// What the host of a room decides for everyone in it: who stays, the game's
// settings and the map. Each change the others agreed to asks them to
// declare ready again.

#include <algorithm>

#include "server/player_names.h"
#include "server/room_rules.h"
#include "server/room_slots.h"
#include "server/room_store.h"

namespace vantorel::server {

// The checks run from the room to the host to the target, and nothing changes until all have
// passed. A ban is added before the member is removed, and the kick is recorded after, because the
// record takes the room as it stands without the target.
Outcome<Kicked> RoomStore::kick(std::string_view room_id, const protocol::KickBody& kick, const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, kick.player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    // Without keys a kick would be anyone's to make, and a ban would hold
    // nobody: a name is changed at will.
    if (!entry->room.protocol) return conflict("此房间不支持移出玩家");
    const protocol::Member* host = find_member(entry->room, kick.player);
    if (host == nullptr) return absent(*entry, requester);
    if (auto refused = check_acting(*entry, kick.player, requester)) return *refused;
    if (!host->host) return forbidden("只有房主可以移出玩家");
    if (find_member(entry->room, kick.target) == nullptr) return not_found("要移出的玩家不在房间中");
    if (kick.target == kick.player) return invalid("房主不能移出自己");
    const auto seat = std::find_if(entry->seats.begin(), entry->seats.end(),
                                   [&](const Entry::Seat& s) { return s.name == kick.target; });
    // Copied before the removal, because the ban and the kick record still need the id afterwards.
    const Requester target = seat == entry->seats.end() ? Requester::server_itself() : seat->added_by;
    if (kick.ban) {
        // A room has a few members at a time: its bans stay a few too.
        constexpr std::size_t kept_bans = 64;
        // The oldest ban makes way, so a 65th ban lifts the first.
        if (entry->bans.size() >= kept_bans) entry->bans.erase(entry->bans.begin());
        entry->bans.push_back(
            Entry::Ban{target.id, fold_name(kick.target), target.address, name_skeleton(kick.target)});
    }
    Kicked kicked{remove_member(*entry, kick.target, protocol::event_kind::kicked), kick.target};
    // The host stays: the room does too.
    if (!target.id.empty()) record_kick(*entry, target.id, kicked.room);
    return kicked;
}

// Kicks are appended with the current time, so the oldest is at the front and the loop can stop at
// the first one still fresh.
void RoomStore::forget_old_kicks() {
    const Time now = clock_();
    while (!kicks_.empty() && now - kicks_.front().at >= kicked_told_for) kicks_.pop_front();
}

// Remembers a kick for a while so that the player, no longer a member, can still learn of it
// through kicked_events. The caller must have recorded the kicked event just before, as the newest
// kept event is taken to be that one.
void RoomStore::record_kick(const Entry& entry, std::string id, protocol::Room room) {
    forget_old_kicks();
    // A player kicked twice from the same room keeps only the later record, so an old event is not
    // told again.
    std::erase_if(kicks_, [&](const Kick& kick) { return kick.room_id == entry.room.id && kick.id == id; });
    // Kicks come from hosts, a few a minute each: the oldest go first past these.
    constexpr std::size_t kept_kicks = 128;
    if (kicks_.size() >= kept_kicks) kicks_.pop_front();
    // The kicked player gets no ticket of the room's game.
    room.start_payload.reset();
    room.seq = entry.events.newest();
    kicks_.push_back(Kick{entry.room.id, std::move(id), entry.events.kept().back(), std::move(room), clock_()});
}

// Gives null when there is no fresh kick. Age is tested here as well, since old records are
// dropped only when another kick is recorded. The pointer leads into kicks_, so it must not be
// held across a change to that queue.
const RoomStore::Kick* RoomStore::kick_of(std::string_view room_id, std::string_view id) const {
    if (id.empty()) return nullptr;
    const Time now = clock_();
    const auto found = std::find_if(kicks_.rbegin(), kicks_.rend(), [&](const Kick& kick) {
        return kick.room_id == room_id && kick.id == id && now - kick.at < kicked_told_for;
    });
    return found == kicks_.rend() ? nullptr : &*found;
}

// An empty optional means there is no kick to tell of, and the caller goes on as usual. Otherwise
// the player gets the kicked event once: if it has seq 41, a request after 40 receives it with the
// room as it was then, and a request after 41 gets the banned refusal.
std::optional<Outcome<protocol::EventsResponse>> RoomStore::kicked_events(std::string_view room_id,
                                                                          std::string_view player_id,
                                                                          std::uint64_t after) const {
    const Kick* kick = kick_of(room_id, player_id);
    if (kick == nullptr) return std::nullopt;
    if (after >= kick->event.seq) return Outcome<protocol::EventsResponse>(banned());
    protocol::EventsResponse answer;
    answer.seq = kick->event.seq;
    answer.events.push_back(kick->event);
    answer.room = kick->room;
    return Outcome<protocol::EventsResponse>(std::move(answer));
}

// Tells someone recently kicked from someone who was not, so the two get different refusals.
Refusal RoomStore::absent(const Entry& entry, const Requester& requester) const {
    return kick_of(entry.room.id, requester.id) != nullptr ? banned() : not_a_member();
}

// The shared gate for the host's changes: the room must exist, the named player must be in it, be
// the one asking and be its host, and the game must not have started. The pointer is into the
// store, so callers edit the room in place.
Outcome<RoomStore::Entry*> RoomStore::hosted_waiting_room(std::string_view room_id, std::string_view host,
                                                          const Requester& requester, std::string_view only_host,
                                                          std::string_view started) {
    Outcome<Entry*> found = room_for(room_id, host);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    const protocol::Member* member = find_member(entry->room, host);
    if (member == nullptr) return absent(*entry, requester);
    if (auto refused = check_acting(*entry, host, requester)) return *refused;
    if (!member->host) return forbidden(std::string(only_host));
    if (entry->room.state != protocol::room_state_waiting) return conflict(std::string(started));
    return entry;
}

void RoomStore::ask_ready_again(Entry& entry, std::string_view host) {
    // The host made the change and so counts as agreeing to it; everyone else has to declare ready
    // anew.
    for (protocol::Member& member : entry.room.members) member.ready = member.host;
    settle(entry.room);
    touch(entry);
    // Recorded last, so the event follows the cleared ready flags and the settled room.
    record_event(entry, protocol::event_kind::changed, host);
}

Outcome<protocol::Room> RoomStore::set_options(std::string_view room_id, const protocol::OptionsBody& body,
                                               const Requester& requester) {
    Outcome<Entry*> found = hosted_waiting_room(room_id, body.player, requester, "只有房主可以更改游戏设置",
                                                "游戏已开始，不能更改游戏设置");
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    if (auto refused = check_options(entry.room, body.options)) return *refused;
    // Sending the same settings again changes nothing: no event, and nobody loses their ready
    // state.
    if (entry.room.options == body.options) return entry.room;
    entry.room.options = body.options;
    ask_ready_again(entry, body.player);
    return entry.room;
}

Outcome<protocol::Room> RoomStore::set_computers(std::string_view room_id, const protocol::ComputersBody& body,
                                                 const Requester& requester) {
    Outcome<Entry*> found = hosted_waiting_room(room_id, body.player, requester, "只有房主可以设置电脑玩家",
                                                "游戏已开始，不能更改电脑玩家");
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    // The limit depends on the start positions of the room's current map, so the check is made
    // against the room as it is now.
    if (auto refused = check_computers(entry.room, body.computers, start_positions_of(entry.room, start_positions_))) {
        return *refused;
    }
    if (entry.room.computers == body.computers) return entry.room;
    entry.room.computers = body.computers;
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
    // A refused map returns before ask_ready_again, so the members stay ready.
    if (auto refused = apply_map(entry, body.map)) return *refused;
    ask_ready_again(entry, body.player);
    return entry.room;
}

}  // namespace vantorel::server
