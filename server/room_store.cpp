#include "server/room_store.h"

#include <algorithm>
#include <optional>

#include "common/text.h"
#include "protocol/game_options.h"
#include "server/player_names.h"
#include "server/room_rules.h"
#include "server/room_slots.h"

namespace vantorel::server {
namespace {

std::uint8_t lowest_free_color(const protocol::Room& room) {
    for (unsigned color = 0;; ++color) {
        const bool taken = std::any_of(room.members.begin(), room.members.end(),
                                       [&](const protocol::Member& member) { return member.color == color; });
        if (!taken) return static_cast<std::uint8_t>(color);  // at most 8 members: found below 9
    }
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

RoomStore::RoomStore(TunnelAddress tunnel, StoreLimits limits, std::uint64_t random_seed, StoreClock clock)
    : limits_(limits),
      clock_(std::move(clock)),
      random_(random_seed),
      catalogue_(builtin_catalogue()),
      start_positions_(positions_in(catalogue_)) {
    // Ids carry a tag of this run, so a client still holding an id from an
    // earlier run of the server cannot act on an unrelated room.
    static constexpr std::string_view alphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    for (int i = 0; i < 6; ++i) run_tag_ += alphabet[random_() % alphabet.size()];
    if (tunnel.port != 0) {
        relays_.statics.push_back({std::string(default_relay), std::move(tunnel.ip), tunnel.port, {}, {}});
    }
}

std::vector<protocol::Room> RoomStore::rooms() const {
    std::vector<protocol::Room> rooms;
    rooms.reserve(entries_.size());
    for (const Entry& entry : entries_) rooms.push_back(entry.room);
    return rooms;
}

bool RoomStore::is_idle(const Entry& entry, Time now) const {
    return entry.room.state == protocol::room_state_waiting && now - entry.touched >= limits_.idle_room_expiry;
}

bool RoomStore::is_overlong(const Entry& entry, Time now) const {
    return entry.room.start_payload && now - entry.started >= limits_.game_time_limit;
}

bool RoomStore::expiry_due() const {
    const Time now = clock_();
    return listing() != settled_listing_ || std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
               return is_idle(entry, now) || is_overlong(entry, now);
           });
}

void RoomStore::expire() {
    const Time now = clock_();
    bool removed = false;
    for (std::size_t i = 0; i < entries_.size();) {
        if (!is_idle(entries_[i], now)) {
            ++i;
            continue;
        }
        // Closed by the server: no player closed it.
        record_event(entries_[i], protocol::event_kind::closed, "");
        keep_closed(entries_[i]);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    if (removed) ++revision_;
    for (Entry& entry : entries_) {
        if (!is_overlong(entry, now)) continue;
        // As if every player had reported: the room is open for the next match.
        end_game(entry);
        settle(entry.room);
        entry.touched = now;
        ++revision_;
        record_event(entry, protocol::event_kind::changed, "");
    }
    settle_relays_of_rooms();
}

Outcome<protocol::Room> RoomStore::create(const protocol::CreateRoomRequest& request, const Requester& requester,
                                          std::optional<PasswordHash> password) {
    expire();
    forget_old_kicks();
    // A version 2 request makes a version 2 room, whose members all have keys.
    if (requester.v2 && requester.id.empty()) return needs_key();
    const std::string& owner = requester.address;
    const std::pair<std::string_view, std::string_view> optional_texts[] = {
        {request.game, "游戏"},     {request.mod_name, "MOD"}, {request.mod_version, "版本"},
        {request.map_name, "地图"}, {request.region, "地区"},
    };
    if (auto refused = check_text(request.name, "房间名称", Blank::refused, limits_)) return *refused;
    if (auto refused = check_text(request.host, "房主昵称", Blank::refused, limits_)) return *refused;
    for (const auto& [text, caption] : optional_texts) {
        if (auto refused = check_text(text, caption, Blank::allowed, limits_)) return *refused;
    }
    if (requester.v2) {
        if (auto refused = check_v2_name(request.name, "房间名称", false)) return *refused;
        if (auto refused = check_v2_name(request.host, "房主昵称", true)) return *refused;
    }
    if (request.max_players < fewest_players || request.max_players > most_players) {
        return invalid("最大人数必须在 " + std::to_string(fewest_players) + " 到 " + std::to_string(most_players) +
                       " 之间");
    }
    if (entries_.size() >= limits_.max_rooms) return conflict("服务器房间数已达上限，请稍后再试");
    if (auto refused = check_rooms_hosted(requester)) return *refused;
    if (auto refused = check_memberships(requester)) return *refused;
    if (auto refused = check_name_hold(request.host, requester)) return *refused;
    // A version 1 room plays the built-in map, whatever the body says.
    const std::optional<std::string> chosen_map = requester.v2 ? request.map : std::nullopt;
    if (chosen_map) {
        if (auto refused = check_map(*chosen_map)) return *refused;
    }

    protocol::Room room;
    room.id = fresh_room_id();
    room.name = request.name;
    room.game = request.game;
    room.mod_name = request.mod_name;
    room.mod_version = request.mod_version;
    room.map_name = request.map_name;
    room.map_file = std::string(protocol::snow_valley_map_file);
    room.host = request.host;
    room.max_players = request.max_players;
    room.region = request.region;
    // A version 1 room has no password: its flag is the host's word alone.
    if (!requester.v2) password.reset();
    room.require_password = requester.v2 ? password.has_value() : request.require_password;
    room.state = std::string(protocol::room_state_waiting);
    // The host has no ready button of its own: it declares itself ready by
    // starting, so it is ready as long as it hosts.
    room.members.push_back(protocol::Member{request.host, 0, 0, 0, true, true});
    if (requester.v2) {
        room.protocol = protocol::protocol_version_2;
        give_v2_slot(room.members.front(), !requester.id.empty());
        room.options = protocol::GameOptions{};
        room.relay = std::string(protocol::relay_auto);
        room.auto_start = false;
    }
    settle(room);
    const Time now = clock_();
    entries_.push_back(Entry{
        room, {}, owner, {{request.host, requester}}, requester.id, {}, {}, now, now, {}, std::move(password), {}});
    if (chosen_map) {
        // One member: every map holds it.
        apply_map(entries_.back(), *chosen_map);
        room = entries_.back().room;
    }
    hold_name(request.host, requester);
    ++revision_;
    record_event(entries_.back(), protocol::event_kind::joined, request.host);
    return room;
}

Outcome<protocol::Room> RoomStore::join(std::string_view room_id, std::string_view player, const Requester& requester,
                                        const JoinPassword& password) {
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    // The try is settled first, whatever else refuses the join.
    const std::optional<Refusal> password_refused = admit_password(*entry, requester, password);
    protocol::Room& room = entry->room;
    if (room.protocol && !requester.v2) return needs_v2_client();
    if (room.protocol && requester.id.empty()) return needs_key();
    if (requester.v2) {
        if (auto refused = check_v2_name(player, "玩家昵称", true)) return *refused;
    }
    if (auto refused = check_name_hold(player, requester)) return *refused;
    if (find_member(room, player) != nullptr) {
        if (auto refused = check_acting(*entry, player, requester)) return *refused;
        return room;
    }
    if (is_banned(*entry, player, requester)) return banned();
    if (password_refused) return *password_refused;
    if (room.state != protocol::room_state_waiting) return conflict("游戏已开始，暂时不能加入");
    if (room.members.size() >= room.max_players || seats_taken(room) >= room.max_players) return conflict("房间已满");
    if (auto refused = check_memberships(requester)) return *refused;
    room.members.push_back(protocol::Member{std::string(player), 0, 0, lowest_free_color(room), false, false});
    if (room.protocol) give_v2_slot(room.members.back(), !requester.id.empty());
    entry->seats.push_back({std::string(player), requester});
    // Back in the room: no longer told of its kick.
    std::erase_if(kicks_, [&](const Kick& kick) { return kick.room_id == room.id && kick.id == requester.id; });
    hold_name(player, requester);
    settle(room);
    touch(*entry);
    record_event(*entry, protocol::event_kind::joined, player);
    return room;
}

bool RoomStore::is_banned(const Entry& entry, std::string_view player, const Requester& requester) const {
    const std::string folded = fold_name(player);
    const std::string skeleton = name_skeleton(player);
    return std::any_of(entry.bans.begin(), entry.bans.end(), [&](const Entry::Ban& ban) {
        return (!ban.id.empty() && ban.id == requester.id) || (!ban.name.empty() && ban.name == folded) ||
               (!ban.skeleton.empty() && ban.skeleton == skeleton) ||
               (!ban.address.empty() && ban.address == requester.address);
    });
}

Outcome<protocol::Room> RoomStore::leave(std::string_view room_id, std::string_view player,
                                         const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    if (find_member(entry->room, player) == nullptr) return absent(*entry, requester);
    if (auto refused = check_acting(*entry, player, requester)) return *refused;
    return remove_member(*entry, player);
}

protocol::Room RoomStore::remove_member(Entry& entry_ref, std::string_view player, std::string_view kind) {
    Entry* entry = &entry_ref;
    protocol::Room& room = entry->room;
    const protocol::Member* member = find_member(room, player);
    const bool was_host = member->host;
    room.members.erase(room.members.begin() + (member - room.members.data()));
    std::erase_if(entry->seats, [&](const Entry::Seat& seat) { return seat.name == player; });
    bool hostless = false;
    if (was_host && !room.members.empty()) {
        if (const std::optional<std::size_t> next = next_host(*entry)) {
            // The host is the first member.
            const auto chosen = room.members.begin() + static_cast<std::ptrdiff_t>(*next);
            std::rotate(room.members.begin(), chosen, chosen + 1);
            protocol::Member& host = room.members.front();
            host.host = true;
            host.ready = true;
            room.host = host.name;
            // The room is the new host's now: its key closes it.
            const auto seat = std::find_if(entry->seats.begin(), entry->seats.end(),
                                           [&](const Entry::Seat& s) { return s.name == host.name; });
            entry->owner_id = seat == entry->seats.end() ? std::string() : seat->added_by.id;
        } else {
            hostless = true;
        }
    }
    // A player who walks out of a running match will never report its end;
    // without this the room would stay "starting" for good.
    if (room.start_payload) record_finished(*entry, player);
    settle(room);
    touch(*entry);
    record_event(*entry, kind, player);
    protocol::Room left = room;
    if (room.members.empty() || hostless) {
        record_event(*entry, protocol::event_kind::closed, "");
        remove(*entry);
    }
    return left;
}

std::optional<std::size_t> RoomStore::next_host(const Entry& entry) const {
    const std::vector<protocol::Member>& members = entry.room.members;
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto seat = std::find_if(entry.seats.begin(), entry.seats.end(),
                                       [&](const Entry::Seat& s) { return s.name == members[i].name; });
        if (seat != entry.seats.end() && !seat->added_by.id.empty()) return i;
    }
    // Nobody owns a keyless member: in a version 1 room anyone may act as
    // any member, so the first hosts as it always did; a version 2 room
    // never gives its host's powers to a member anyone may act as.
    if (!entry.room.protocol && !members.empty()) return 0;
    return std::nullopt;
}

Outcome<protocol::Room> RoomStore::set_ready(std::string_view room_id, const ReadyChange& change,
                                             const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, change.player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    protocol::Room& room = entry->room;
    protocol::Member* member = find_member(room, change.player);
    if (member == nullptr) return absent(*entry, requester);
    if (auto refused = check_acting(*entry, change.player, requester)) return *refused;
    if (room.state != protocol::room_state_waiting) return conflict("游戏已开始，不能更改准备状态");
    // A version 1 room has no start positions nor spectators.
    const bool v2 = room.protocol.has_value();
    const SlotValues wanted{change.team, change.side, change.color,
                            v2 ? change.start.value_or(member->start.value_or(protocol::start_random))
                               : std::uint8_t{0},
                            v2 && change.spectator.value_or(member->spectator.value_or(false))};
    if (auto refused = check_slot(room, change.player, wanted, start_positions_of(room, start_positions_))) {
        return *refused;
    }
    // The host changes its slot here; it stays ready whatever it says. In a
    // version 2 room anyone else who changes a slot has to declare ready
    // again, so that the others see the change before the start; a version 1
    // client sends its slot and its ready state together.
    const bool slot_changed = member->team != wanted.team || member->side != wanted.side ||
                              member->color != wanted.color || member->start != wanted.start ||
                              member->spectator != wanted.spectator;
    member->ready = member->host || (change.ready && !(v2 && slot_changed));
    member->team = wanted.team;
    member->side = wanted.side;
    member->color = wanted.color;
    if (v2) {
        member->start = wanted.start;
        member->spectator = wanted.spectator;
    }
    settle(room);
    touch(*entry);
    record_event(*entry, protocol::event_kind::changed, change.player);
    return room;
}

std::optional<Refusal> RoomStore::check_start(Entry& entry, std::string_view player, const Requester& requester) {
    protocol::Room& room = entry.room;
    const protocol::Member* member = find_member(room, player);
    if (member == nullptr) return absent(entry, requester);
    if (auto refused = check_acting(entry, player, requester)) return *refused;
    if (!member->host) return forbidden("只有房主可以开始游戏");
    if (room.state != protocol::room_state_waiting) return conflict("游戏已经开始");
    // Spectators do not count as players.
    const auto players = std::count_if(room.members.begin(), room.members.end(),
                                       [](const protocol::Member& m) { return !m.spectator.value_or(false); });
    if (static_cast<std::uint64_t>(players) < fewest_players) {
        return conflict("至少需要 " + std::to_string(fewest_players) + " 名玩家才能开始");
    }
    if (!everyone_ready(room)) return conflict("还有玩家没有准备");
    return check_seats(room, start_positions_of(room, start_positions_));
}

Outcome<protocol::Room> RoomStore::report_game_ended(std::string_view room_id, std::string_view player,
                                                     const Requester& requester,
                                                     const std::optional<std::string>& failure,
                                                     const std::optional<protocol::GameResult>& result) {
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    protocol::Room& room = entry->room;
    if (auto refused = check_acting(*entry, player, requester)) return *refused;
    if (!room.start_payload) return conflict("房间没有进行中的游戏");
    const auto& players = room.start_payload->players;
    const bool in_ticket =
        std::any_of(players.begin(), players.end(), [&](const protocol::StartPlayer& p) { return p.name == player; });
    if (!in_ticket) return not_found("玩家不在本局游戏中");
    // The reason goes to the members as an event's text, bounded as a chat line is.
    if (failure && !is_showable_chat(*failure)) return invalid("启动失败原因为空、过长或含有控制字符");
    // A game that could not start has no result; a version 1 room keeps none.
    if (result && !failure && room.protocol) {
        if (auto refused = keep_verdict(*entry, player, *result)) return *refused;
    }
    record_finished(*entry, player);
    settle(room);
    touch(*entry);
    // The room changes for its members when the match is over for all, and
    // they hear at once of a member whose game did not start.
    if (!room.start_payload || failure) {
        record_event(*entry, protocol::event_kind::changed, player, failure.value_or(std::string()));
    }
    return room;
}

Outcome<protocol::Room> RoomStore::close(std::string_view room_id, const Requester& requester) {
    expire();
    Entry* entry = find(room_id);
    if (entry == nullptr) return room_not_found();
    if (entry->room.protocol || !entry->owner_id.empty()) {
        if (entry->owner_id.empty() || entry->owner_id != requester.id) return not_yours();
    } else {
        // A version 1 close names no player: its host, whom anyone may act
        // as, closes from the address that added it.
        const auto host = std::find_if(entry->seats.begin(), entry->seats.end(),
                                       [&](const Entry::Seat& s) { return s.name == entry->room.host; });
        const std::string& address = host == entry->seats.end() ? entry->owner : host->added_by.address;
        if (!address.empty() && !requester.address.empty() && address != requester.address) return not_yours();
    }
    record_event(*entry, protocol::event_kind::closed, entry->room.host);
    protocol::Room closed = entry->room;
    remove(*entry);
    return closed;
}

RoomStore::Entry* RoomStore::find(std::string_view room_id) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.room.id == room_id; });
    if (found == entries_.end()) return nullptr;
    note_room(found->room.id);
    return &*found;
}

const RoomStore::Entry* RoomStore::find(std::string_view room_id) const {
    return const_cast<RoomStore*>(this)->find(room_id);
}

std::uint64_t RoomStore::record_event(Entry& entry, std::string_view kind, std::string_view player,
                                      std::string_view text) {
    const auto at =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    note_room(entry.room.id);
    const std::uint64_t seq = entry.events.record(kind, player, text, static_cast<std::uint64_t>(at.count()));
    claim_auto_start(entry);
    if (listener_) listener_(entry.room.id);
    return seq;
}

Outcome<protocol::EventsResponse> RoomStore::events_since(std::string_view room_id, std::uint64_t after) const {
    const Entry* entry = find(room_id);
    if (entry == nullptr) return room_not_found();
    return entry->events.since(after, entry->room);
}

Outcome<protocol::EventsResponse> RoomStore::final_events_since(std::string_view room_id, std::uint64_t after) const {
    if (find(room_id) != nullptr) return events_since(room_id, after);
    const auto closed =
        std::find_if(closed_.begin(), closed_.end(), [&](const Closed& room) { return room.room.id == room_id; });
    if (closed == closed_.end()) return room_not_found();
    return closed->events.since(after, closed->room);
}

void RoomStore::keep_closed(const Entry& entry) {
    const Time now = clock_();
    constexpr std::size_t kept = 32;
    constexpr auto kept_for = std::chrono::seconds(protocol::longest_events_wait + 10);
    while (!closed_.empty() && (closed_.size() >= kept || now - closed_.front().at >= kept_for)) closed_.pop_front();
    closed_.push_back(Closed{entry.room, entry.events, now});
}

std::optional<std::uint64_t> RoomStore::newest_event(std::string_view room_id) const {
    const Entry* entry = find(room_id);
    if (entry == nullptr) return std::nullopt;
    return entry->events.newest();
}

bool RoomStore::owns_member(std::string_view room_id, std::string_view player_id) const {
    const Entry* entry = find(room_id);
    if (entry == nullptr || player_id.empty()) return false;
    return std::any_of(entry->seats.begin(), entry->seats.end(),
                       [&](const Entry::Seat& seat) { return seat.added_by.id == player_id; });
}

void RoomStore::touch(Entry& entry) {
    note_room(entry.room.id);
    entry.touched = clock_();
    ++revision_;
    settle_relay(entry);
}

void RoomStore::remove(const Entry& entry) {
    keep_closed(entry);
    entries_.erase(entries_.begin() + (&entry - entries_.data()));
    ++revision_;
}

Outcome<RoomStore::Entry*> RoomStore::room_for(std::string_view room_id, std::string_view player) {
    expire();
    if (auto refused = check_player(player, limits_)) return *refused;
    Entry* entry = find(room_id);
    if (entry == nullptr) return room_not_found();
    return entry;
}

std::string RoomStore::fresh_room_id() { return run_tag_ + "-" + std::to_string(next_room_number_++); }

// When the last player of the ticket is done, the room is ready for the next
// match: no ticket, and everyone but the host has to declare ready again.
void RoomStore::record_finished(Entry& entry, std::string_view player) {
    if (!contains(entry.finished, player)) entry.finished.emplace_back(player);
    const auto& players = entry.room.start_payload->players;
    const bool all_finished = std::all_of(players.begin(), players.end(), [&](const protocol::StartPlayer& p) {
        return contains(entry.finished, p.name);
    });
    if (all_finished) end_game(entry);
}

void RoomStore::end_game(Entry& entry) {
    settle_outcome(entry);
    entry.room.start_payload.reset();
    entry.room.state = std::string(protocol::room_state_waiting);
    entry.finished.clear();
    for (protocol::Member& member : entry.room.members) member.ready = member.host;
}

std::optional<Refusal> RoomStore::check_memberships(const Requester& requester) const {
    const bool keyed = !requester.id.empty();
    std::size_t by_id = 0;
    std::size_t by_address = 0;
    for (const Entry& entry : entries_) {
        for (const Entry::Seat& seat : entry.seats) {
            const Requester& added = seat.added_by;
            if (keyed && added.id == requester.id) ++by_id;
            // Keyed and keyless seats of an address count apart.
            if (!requester.address.empty() && added.address == requester.address && added.id.empty() != keyed) {
                ++by_address;
            }
        }
    }
    if (keyed && limits_.memberships_per_id != 0 && by_id >= limits_.memberships_per_id) {
        return conflict("每位玩家最多同时加入 " + std::to_string(limits_.memberships_per_id) + " 个房间");
    }
    const std::size_t limit = keyed ? limits_.keyed_memberships_per_address : limits_.memberships_per_address;
    if (requester.address.empty() || limit == 0 || by_address < limit) return std::nullopt;
    return conflict("同一地址最多同时加入 " + std::to_string(limit) + " 个房间");
}

std::optional<Refusal> RoomStore::check_rooms_hosted(const Requester& requester) const {
    const bool keyed = !requester.id.empty();
    std::size_t by_id = 0;
    std::size_t by_address = 0;
    for (const Entry& entry : entries_) {
        if (keyed && entry.owner_id == requester.id) ++by_id;
        if (!requester.address.empty() && entry.owner == requester.address && entry.owner_id.empty() != keyed) {
            ++by_address;
        }
    }
    if (keyed && by_id >= limits_.rooms_per_id) {
        return conflict("每位玩家最多同时开 " + std::to_string(limits_.rooms_per_id) + " 个房间");
    }
    std::size_t limit = limits_.rooms_per_address;
    if (keyed) {
        limit = limits_.keyed_rooms_per_address != 0
                    ? limits_.keyed_rooms_per_address
                    : std::max<std::size_t>(1, std::min<std::size_t>(25, limits_.max_rooms / 20));
    }
    if (requester.address.empty() || by_address < limit) return std::nullopt;
    return conflict("同一地址最多同时开 " + std::to_string(limit) + " 个房间");
}

std::optional<Refusal> RoomStore::check_acting(const Entry& entry, std::string_view player,
                                               const Requester& requester) {
    const auto seat =
        std::find_if(entry.seats.begin(), entry.seats.end(), [&](const Entry::Seat& s) { return s.name == player; });
    if (seat == entry.seats.end()) return std::nullopt;
    // A keyless member of a version 1 room is anyone's to act as; in a
    // version 2 room, which adds members with keys only, nobody's.
    if (seat->added_by.id.empty()) return entry.room.protocol ? std::optional<Refusal>(not_yours()) : std::nullopt;
    if (seat->added_by.id != requester.id) return not_yours();
    // The id is seen: its nickname stays held.
    if (const auto name = name_of_id_.find(requester.id); name != name_of_id_.end()) {
        if (const auto hold = holds_.find(name->second); hold != holds_.end()) hold->second.seen = clock_();
    }
    return std::nullopt;
}

std::optional<Refusal> RoomStore::check_chat(std::string_view room_id, const protocol::ChatBody& line,
                                             const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, line.player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    if (find_member(entry->room, line.player) == nullptr) return absent(*entry, requester);
    if (auto refused = check_acting(*entry, line.player, requester)) return *refused;
    if (!is_showable_chat(line.text)) return invalid("消息为空或过长");
    return std::nullopt;
}

Outcome<std::uint64_t> RoomStore::chat(std::string_view room_id, const protocol::ChatBody& line,
                                       const Requester& requester) {
    if (auto refused = check_chat(room_id, line, requester)) return *refused;
    Entry* entry = find(room_id);
    // A line keeps the room from going idle; the room list does not change.
    entry->touched = clock_();
    return record_event(*entry, protocol::event_kind::chat, line.player, line.text);
}

protocol::MeResponse RoomStore::rooms_of(const Requester& requester) {
    expire();
    protocol::MeResponse mine;
    if (requester.id.empty()) return mine;
    for (const Entry& entry : entries_) {
        const auto seat = std::find_if(entry.seats.begin(), entry.seats.end(),
                                       [&](const Entry::Seat& seat) { return seat.added_by.id == requester.id; });
        if (seat == entry.seats.end()) continue;
        mine.rooms.push_back(entry.room);
        mine.players.push_back(seat->name);
    }
    mine.record = record_of(requester.id);
    return mine;
}

}  // namespace vantorel::server
