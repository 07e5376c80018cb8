#include "server/room_store.h"

#include <algorithm>
#include <optional>

#include "common/text.h"

namespace vantorel::server {
namespace {

Refusal invalid(std::string message) { return {RefusalKind::invalid, std::move(message)}; }
Refusal not_found(std::string message) { return {RefusalKind::not_found, std::move(message)}; }
Refusal forbidden(std::string message) { return {RefusalKind::forbidden, std::move(message)}; }
Refusal conflict(std::string message) { return {RefusalKind::conflict, std::move(message)}; }

Refusal room_not_found() { return not_found("房间不存在"); }
Refusal not_a_member() { return not_found("玩家不在房间中"); }

std::size_t count_code_points(std::string_view utf8) {
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

enum class Blank : bool { allowed, refused };

std::optional<Refusal> check_text(std::string_view text, std::string_view caption, Blank blank,
                                  const StoreLimits& limits) {
    const std::string what(caption);
    if (!is_valid_utf8(text)) return invalid(what + "不是有效的 UTF-8 文本");
    if (blank == Blank::refused && trim_unicode_whitespace(text).empty()) return invalid(what + "不能为空");
    if (count_code_points(text) > limits.max_text_length) {
        return invalid(what + "过长，最多 " + std::to_string(limits.max_text_length) + " 个字符");
    }
    // Every text goes into the room list that every client polls: its size
    // follows the bytes, not the characters.
    if (text.size() > limits.max_text_bytes) {
        return invalid(what + "过长，最多 " + std::to_string(limits.max_text_bytes) + " 个字节");
    }
    // C0, DEL and C1: names and map names end up as lines of the game's INI
    // files on every member's machine, so a line break in one would let a
    // player write settings into the others' games.
    if (has_control_character(text, ControlCharacters::ascii_and_c1)) return invalid(what + "含有控制字符");
    return std::nullopt;
}

std::optional<Refusal> check_player(std::string_view player, const StoreLimits& limits) {
    return check_text(player, "玩家昵称", Blank::refused, limits);
}

protocol::Member* find_member(protocol::Room& room, std::string_view player) {
    const auto found = std::find_if(room.members.begin(), room.members.end(),
                                    [&](const protocol::Member& member) { return member.name == player; });
    return found == room.members.end() ? nullptr : &*found;
}

// The fields that follow from the others: recomputed after every change so
// that they can never drift.
void settle(protocol::Room& room) {
    room.players = room.members.size();
    room.status = room.state == protocol::room_state_starting ? "游戏中" : "等待中";
}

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
    : tunnel_(std::move(tunnel)), limits_(limits), clock_(std::move(clock)), random_(random_seed) {
    // Ids carry a tag of this run, so a client still holding an id from an
    // earlier run of the server cannot act on an unrelated room.
    static constexpr std::string_view alphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    for (int i = 0; i < 6; ++i) run_tag_ += alphabet[random_() % alphabet.size()];
    // Clients never start the same game id twice in one run of theirs, which
    // may outlive a run of the server: start somewhere random. Below 2^53 so
    // that any JSON reader keeps it exact.
    next_game_id_ = 1 + random_() % (std::uint64_t{1} << 52);
}

std::vector<protocol::Room> RoomStore::rooms() const {
    std::vector<protocol::Room> rooms;
    rooms.reserve(entries_.size());
    for (const Entry& entry : entries_) rooms.push_back(entry.room);
    return rooms;
}

void RoomStore::expire() {
    const Time now = clock_();
    const auto idle = [&](const Entry& entry) {
        return entry.room.state == protocol::room_state_waiting && now - entry.touched >= limits_.idle_room_expiry;
    };
    bool removed = false;
    for (std::size_t i = 0; i < entries_.size();) {
        if (!idle(entries_[i])) {
            ++i;
            continue;
        }
        // Closed by the server: no player closed it.
        record_event(entries_[i], protocol::event_kind::closed, "");
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
    }
    if (removed) ++revision_;
    for (Entry& entry : entries_) {
        if (!entry.room.start_payload || now - entry.started < limits_.game_time_limit) continue;
        // As if every player had reported: the room is open for the next match.
        end_game(entry);
        settle(entry.room);
        entry.touched = now;
        ++revision_;
        record_event(entry, protocol::event_kind::changed, "");
    }
}

Outcome<protocol::Room> RoomStore::create(const protocol::CreateRoomRequest& request, const Requester& requester) {
    expire();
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
    if (request.max_players < fewest_players || request.max_players > most_players) {
        return invalid("最大人数必须在 " + std::to_string(fewest_players) + " 到 " + std::to_string(most_players) +
                       " 之间");
    }
    if (entries_.size() >= limits_.max_rooms) return conflict("服务器房间数已达上限，请稍后再试");
    const auto owned = std::count_if(entries_.begin(), entries_.end(),
                                     [&](const Entry& entry) { return !owner.empty() && entry.owner == owner; });
    if (static_cast<std::size_t>(owned) >= limits_.rooms_per_address) {
        return conflict("同一地址最多同时开 " + std::to_string(limits_.rooms_per_address) + " 个房间");
    }
    if (auto refused = check_memberships(owner)) return *refused;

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
    room.require_password = request.require_password;
    room.state = std::string(protocol::room_state_waiting);
    // The host has no ready button of its own: it declares itself ready by
    // starting, so it is ready as long as it hosts.
    room.members.push_back(protocol::Member{request.host, 0, 0, 0, true, true});
    settle(room);
    const Time now = clock_();
    entries_.push_back(Entry{room, {}, owner, {{request.host, requester}}, now, now, {}});
    ++revision_;
    record_event(entries_.back(), protocol::event_kind::joined, request.host);
    return room;
}

Outcome<protocol::Room> RoomStore::join(std::string_view room_id, std::string_view player, const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    protocol::Room& room = entry->room;
    if (find_member(room, player) != nullptr) return room;
    if (room.state != protocol::room_state_waiting) return conflict("游戏已开始，暂时不能加入");
    if (room.members.size() >= room.max_players) return conflict("房间已满");
    if (auto refused = check_memberships(requester.address)) return *refused;
    room.members.push_back(protocol::Member{std::string(player), 0, 0, lowest_free_color(room), false, false});
    entry->seats.push_back({std::string(player), requester});
    settle(room);
    touch(*entry);
    record_event(*entry, protocol::event_kind::joined, player);
    return room;
}

Outcome<protocol::Room> RoomStore::leave(std::string_view room_id, std::string_view player) {
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    protocol::Room& room = entry->room;
    const protocol::Member* member = find_member(room, player);
    if (member == nullptr) return not_a_member();
    const bool was_host = member->host;
    room.members.erase(room.members.begin() + (member - room.members.data()));
    std::erase_if(entry->seats, [&](const Entry::Seat& seat) { return seat.name == player; });
    if (was_host && !room.members.empty()) {
        room.members.front().host = true;
        room.members.front().ready = true;
        room.host = room.members.front().name;
    }
    // A player who walks out of a running match will never report its end;
    // without this the room would stay "starting" for good.
    if (room.start_payload) record_finished(*entry, player);
    settle(room);
    touch(*entry);
    record_event(*entry, protocol::event_kind::left, player);
    protocol::Room left = room;
    if (room.members.empty()) {
        record_event(*entry, protocol::event_kind::closed, "");
        remove(*entry);
    }
    return left;
}

Outcome<protocol::Room> RoomStore::set_ready(std::string_view room_id, const ReadyChange& change) {
    Outcome<Entry*> found = room_for(room_id, change.player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    protocol::Room& room = entry->room;
    protocol::Member* member = find_member(room, change.player);
    if (member == nullptr) return not_a_member();
    if (room.state != protocol::room_state_waiting) return conflict("游戏已开始，不能更改准备状态");
    // The host changes its slot here; it stays ready whatever it says.
    member->ready = member->host || change.ready;
    member->team = change.team;
    member->side = change.side;
    member->color = change.color;
    settle(room);
    touch(*entry);
    record_event(*entry, protocol::event_kind::changed, change.player);
    return room;
}

Outcome<protocol::Room> RoomStore::start(std::string_view room_id, std::string_view player) {
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    protocol::Room& room = entry->room;
    const protocol::Member* member = find_member(room, player);
    if (member == nullptr) return not_a_member();
    if (!member->host) return forbidden("只有房主可以开始游戏");
    if (room.state != protocol::room_state_waiting) return conflict("游戏已经开始");
    if (room.members.size() < fewest_players) {
        return conflict("至少需要 " + std::to_string(fewest_players) + " 名玩家才能开始");
    }
    const bool all_ready =
        std::all_of(room.members.begin(), room.members.end(), [](const protocol::Member& m) { return m.host || m.ready; });
    if (!all_ready) return conflict("还有玩家没有准备");

    protocol::StartPayload ticket;
    ticket.game_id = next_game_id_++;
    ticket.tunnel_ip = tunnel_.ip;
    ticket.tunnel_port = tunnel_.port;
    ticket.seed = static_cast<std::uint32_t>(random_());
    ticket.map_name = room.map_name;
    ticket.map_file = room.map_file;
    std::uint16_t tunnel_id = 1;
    for (const protocol::Member& m : room.members) {
        ticket.players.push_back(protocol::StartPlayer{m.name, tunnel_id++, m.side, m.color, m.host});
    }
    room.start_payload = std::move(ticket);
    room.state = std::string(protocol::room_state_starting);
    entry->finished.clear();
    settle(room);
    touch(*entry);
    entry->started = entry->touched;
    record_event(*entry, protocol::event_kind::starting, player);
    return room;
}

Outcome<protocol::Room> RoomStore::report_game_ended(std::string_view room_id, std::string_view player) {
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry* entry = found.value();
    protocol::Room& room = entry->room;
    if (!room.start_payload) return conflict("房间没有进行中的游戏");
    const auto& players = room.start_payload->players;
    const bool in_ticket =
        std::any_of(players.begin(), players.end(), [&](const protocol::StartPlayer& p) { return p.name == player; });
    if (!in_ticket) return not_found("玩家不在本局游戏中");
    record_finished(*entry, player);
    settle(room);
    touch(*entry);
    // The room changes for its members only when the match is over for all.
    if (!room.start_payload) record_event(*entry, protocol::event_kind::changed, player);
    return room;
}

Outcome<protocol::Room> RoomStore::close(std::string_view room_id) {
    expire();
    Entry* entry = find(room_id);
    if (entry == nullptr) return room_not_found();
    record_event(*entry, protocol::event_kind::closed, entry->room.host);
    protocol::Room closed = std::move(entry->room);
    remove(*entry);
    return closed;
}

RoomStore::Entry* RoomStore::find(std::string_view room_id) {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.room.id == room_id; });
    return found == entries_.end() ? nullptr : &*found;
}

const RoomStore::Entry* RoomStore::find(std::string_view room_id) const {
    return const_cast<RoomStore*>(this)->find(room_id);
}

std::uint64_t RoomStore::record_event(Entry& entry, std::string_view kind, std::string_view player,
                                      std::string_view text) {
    const auto at =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    const std::uint64_t seq = entry.events.record(kind, player, text, static_cast<std::uint64_t>(at.count()));
    if (listener_) listener_(entry.room.id);
    return seq;
}

Outcome<protocol::EventsResponse> RoomStore::events_since(std::string_view room_id, std::uint64_t after) const {
    const Entry* entry = find(room_id);
    if (entry == nullptr) return room_not_found();
    return entry->events.since(after, entry->room);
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
    entry.touched = clock_();
    ++revision_;
}

void RoomStore::remove(const Entry& entry) {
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
    const bool all_finished = std::all_of(players.begin(), players.end(),
                                          [&](const protocol::StartPlayer& p) { return contains(entry.finished, p.name); });
    if (all_finished) end_game(entry);
}

void RoomStore::end_game(Entry& entry) {
    entry.room.start_payload.reset();
    entry.room.state = std::string(protocol::room_state_waiting);
    entry.finished.clear();
    for (protocol::Member& member : entry.room.members) member.ready = member.host;
}

std::optional<Refusal> RoomStore::check_memberships(std::string_view address) const {
    const std::size_t limit = limits_.memberships_per_address;
    if (address.empty() || limit == 0) return std::nullopt;
    std::size_t held = 0;
    for (const Entry& entry : entries_) {
        held += static_cast<std::size_t>(std::count_if(entry.seats.begin(), entry.seats.end(), [&](const Entry::Seat& seat) {
            return seat.added_by.address == address;
        }));
    }
    if (held < limit) return std::nullopt;
    return conflict("同一地址最多同时加入 " + std::to_string(limit) + " 个房间");
}

}  // namespace vantorel::server
