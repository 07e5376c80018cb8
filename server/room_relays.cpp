// The rooms' relays: the relays listed, the host's pick, the members'
// figures, and the start that takes its ids from a relay.

#include <algorithm>
#include <limits>

#include "protocol/lobby_v2.h"
#include "protocol/relay_signature.h"
#include "server/room_rules.h"
#include "server/room_slots.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

Refusal unknown_relay() { return {RefusalKind::not_found, "中继服务器不存在"}; }

constexpr protocol::NetworkSettings network_settings{};

}  // namespace

void RoomStore::set_relays(RelaySetup setup) {
    // The default relay, when there is one, stays first among the stock ones.
    std::vector<StaticRelay> statics;
    for (StaticRelay& relay : relays_.statics) {
        if (relay.name == default_relay) statics.push_back(std::move(relay));
    }
    for (StaticRelay& relay : setup.statics) statics.push_back(std::move(relay));
    relays_.statics = std::move(statics);
    relays_.stale_after = setup.stale_after;
}

bool RoomStore::relay_heard(const protocol::HeartbeatBody& heartbeat, std::uint64_t signed_seconds) {
    const Time now = clock_();
    // A relay's last heartbeat is remembered past its listing, for as long
    // as a header signed no later could still pass the signature's clock
    // check: forgotten sooner, a replay of it would list the relay again.
    const std::chrono::seconds kept_for =
        std::max(relays_.stale_after, std::chrono::seconds(protocol::RelaySignatureCheck::replay_seconds));
    for (auto heard = heard_relays_.begin(); heard != heard_relays_.end();) {
        heard = now - heard->second.at >= kept_for ? heard_relays_.erase(heard) : std::next(heard);
    }
    const auto last = heard_relays_.find(heartbeat.name);
    if (last != heard_relays_.end() && signed_seconds <= last->second.signed_seconds) return false;
    heard_relays_[heartbeat.name] = Heard{heartbeat, now, signed_seconds};
    return true;
}

std::vector<RelayEndpoint> RoomStore::listed_relays() const {
    std::vector<RelayEndpoint> listed;
    for (const StaticRelay& relay : relays_.statics) {
        listed.push_back({relay.name, relay.name, relay.ip, relay.port, relay.region, relay.isp, false, 0});
    }
    const Time now = clock_();
    for (const auto& [relay_name, heard] : heard_relays_) {
        // A name of its own: a lambda may not take a structured binding (C++20, clang).
        const std::string& name = relay_name;
        const protocol::HeartbeatBody& beat = heard.heartbeat;
        if (now - heard.at >= relays_.stale_after || beat.maintenance || beat.clients >= beat.max_clients) continue;
        // A stock relay of the same name is the operator's: it stays.
        if (std::any_of(listed.begin(), listed.end(), [&](const RelayEndpoint& r) { return r.id == name; })) continue;
        listed.push_back({name, name, beat.ip, beat.port, beat.region, beat.isp, true, relay_load(beat)});
    }
    std::sort(listed.begin(), listed.end(), [](const RelayEndpoint& a, const RelayEndpoint& b) { return a.id < b.id; });
    return listed;
}

std::vector<std::string> RoomStore::listing() const {
    std::vector<std::string> ids;
    for (const RelayEndpoint& relay : listed_relays()) ids.push_back(relay.id);
    return ids;
}

// A relay heard anew or gone quiet may change what stands for "auto" in a
// waiting room, and every member's figure for it: the members hear of it.
void RoomStore::settle_relays_of_rooms() {
    std::vector<std::string> now = listing();
    if (now == settled_listing_) return;
    settled_listing_ = std::move(now);
    for (Entry& entry : entries_) {
        if (!entry.room.protocol || entry.room.state != protocol::room_state_waiting) continue;
        const protocol::Room before = entry.room;
        settle_relay(entry);
        if (entry.room == before) continue;
        ++revision_;
        record_event(entry, protocol::event_kind::changed, "");
    }
}

std::vector<RelayEndpoint> RoomStore::ranked_relays(const Entry& entry) const {
    std::vector<const RelayFigures*> members;
    for (const protocol::Member& member : entry.room.members) {
        const auto found = entry.figures.find(member.name);
        members.push_back(found == entry.figures.end() ? nullptr : &found->second);
    }
    // A version 1 room's players report nothing: the default relay first.
    const std::string pinned = entry.room.relay.value_or(std::string(default_relay));
    return rank_relays(listed_relays(), members, pinned);
}

void RoomStore::settle_relay(Entry& entry) const {
    protocol::Room& room = entry.room;
    // Figures of players who left are forgotten.
    for (auto figures = entry.figures.begin(); figures != entry.figures.end();) {
        figures = find_member(room, figures->first) == nullptr ? entry.figures.erase(figures) : std::next(figures);
    }
    if (!room.protocol || !room.relay) return;
    const std::vector<RelayEndpoint> ranked = ranked_relays(entry);
    const bool pinned = *room.relay != protocol::relay_auto;
    const RelayEndpoint* standing = nullptr;
    if (!ranked.empty() && (!pinned || ranked.front().id == *room.relay)) standing = &ranked.front();
    room.relay_name = standing != nullptr ? standing->name : pinned ? *room.relay : std::string();
    for (protocol::Member& member : room.members) {
        member.relay_ms.reset();
        const auto figures = entry.figures.find(member.name);
        if (standing == nullptr || figures == entry.figures.end()) continue;
        const auto figure = figures->second.find(standing->id);
        if (figure != figures->second.end()) member.relay_ms = figure->second.ms;
    }
}

Outcome<protocol::Room> RoomStore::set_relay(std::string_view room_id, const protocol::RelayChoiceBody& body,
                                             const Requester& requester) {
    Outcome<Entry*> found = hosted_waiting_room(room_id, body.player, requester, "只有房主可以选择中继服务器",
                                                "游戏已开始，不能更换中继服务器");
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    if (!entry.room.protocol) return needs_v2_client();
    if (body.relay != protocol::relay_auto) {
        const std::vector<RelayEndpoint> listed = listed_relays();
        if (std::none_of(listed.begin(), listed.end(), [&](const RelayEndpoint& r) { return r.id == body.relay; })) {
            return unknown_relay();
        }
    }
    if (entry.room.relay == body.relay) return entry.room;
    entry.room.relay = body.relay;
    settle(entry.room);
    touch(entry);
    record_event(entry, protocol::event_kind::changed, body.player);
    return entry.room;
}

Outcome<protocol::Room> RoomStore::set_relay_pings(std::string_view room_id, const protocol::RelayPingsBody& body,
                                                   const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, body.player);
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    if (find_member(entry.room, body.player) == nullptr) return not_a_member();
    if (auto refused = check_acting(entry, body.player, requester)) return *refused;
    if (!entry.room.protocol) return needs_v2_client();
    const std::vector<RelayEndpoint> listed = listed_relays();
    RelayFigures& figures = entry.figures[body.player];
    const RelayFigures before = figures;
    for (const protocol::RelayPing& ping : body.pings) {
        const bool known =
            std::any_of(listed.begin(), listed.end(), [&](const RelayEndpoint& r) { return r.id == ping.relay; });
        if (known) figures[ping.relay] = RelayFigure{ping.ms, ping.loss};
    }
    if (figures == before) return entry.room;
    const std::vector<protocol::Member> members = entry.room.members;
    const std::optional<std::string> relay_name = entry.room.relay_name;
    touch(entry);
    // The others hear of it when a figure they see changed.
    if (entry.room.members != members || entry.room.relay_name != relay_name) {
        record_event(entry, protocol::event_kind::changed, body.player);
    }
    return entry.room;
}

std::uint32_t RoomStore::draw_positive() {
    constexpr std::uint64_t most = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::uint32_t>(1 + random_() % most);
}

Outcome<StartPlan> RoomStore::plan_start(std::string_view room_id, std::string_view player,
                                         const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    if (auto refused = check_start(entry, player, requester)) return *refused;
    StartPlan plan;
    plan.room_id = std::string(room_id);
    plan.player = std::string(player);
    for (const protocol::Member& member : entry.room.members) plan.members.push_back(member.name);
    plan.game_id = draw_positive();
    plan.relays = ranked_relays(entry);
    // A pinned relay no longer listed leaves the choice to the ranking.
    return plan;
}

Outcome<protocol::Room> RoomStore::start(const StartPlan& plan, const RelayIds& allocated, const Requester& requester) {
    Outcome<Entry*> found = room_for(plan.room_id, plan.player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    protocol::Room& room = entry->room;
    if (auto refused = check_start(*entry, plan.player, requester)) return *refused;
    // Someone joined or left while the ids were allocated: the ids were
    // for the room as it was.
    const bool same_members =
        std::equal(room.members.begin(), room.members.end(), plan.members.begin(), plan.members.end(),
                   [](const protocol::Member& member, const std::string& name) { return member.name == name; });
    if (!same_members || allocated.ids.size() != plan.members.size()) {
        return conflict("房间成员有变化，请重新开始游戏");
    }
    const std::uint8_t positions = start_positions_of(room, start_positions_);

    protocol::StartPayload ticket;
    ticket.game_id = plan.game_id;
    ticket.tunnel_ip = allocated.relay.ip;
    ticket.tunnel_port = allocated.relay.port;
    ticket.seed = draw_positive();
    ticket.map_name = room.map_name;
    ticket.map_file = room.map_file;
    ticket.map_id = room.map_id;
    for (std::size_t i = 0; i < room.members.size(); ++i) {
        const protocol::Member& m = room.members[i];
        ticket.players.push_back(protocol::StartPlayer{m.name, allocated.ids[i], m.side, m.color, m.host});
    }
    // A version 1 ticket stays as version 1 clients read it: their own
    // clients resolve nothing and know no more keys.
    if (room.protocol) {
        resolve_slots(ticket, room, positions);
        ticket.relay = allocated.relay.id;
        ticket.relay_name = allocated.relay.name;
        ticket.network = network_settings;
    }
    room.start_payload = std::move(ticket);
    room.state = std::string(protocol::room_state_starting);
    entry->finished.clear();
    remember_ticket_ids(*entry);
    settle(room);
    touch(*entry);
    entry->started = entry->touched;
    record_event(*entry, protocol::event_kind::starting, plan.player);
    return room;
}

}  // namespace vantorel::server
