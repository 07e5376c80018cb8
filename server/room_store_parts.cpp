// The room store's state as parts kept apart, for a store shared key by key:
// what changed since the parts were last kept, the change undone, and parts
// kept elsewhere taken in. A room's line is the snapshot's own encoding of
// the room (room_store_snapshot.cpp) without its events, which go beside it
// one by one, so that a change of a room writes its line and its new events
// only.
//
//   room:<id>         a room's line; its events beside it
//   closed:<id>       a room closed lately, with its last events
//   hold:<folded>     {"id", "seen_ms", "skeleton"}
//   name:<id>         the folded name the id holds
//   record:<id>       {"games", "wins", "losses", "last"}: the id's games
//   lobby             {"run_tag", "next_room_number", "relays", "kicks",
//                     "games_counted"}
//
// A lobby part kept before records had parts of their own holds them
// ("records", as the snapshot does): they are read from it, and written as
// parts by the next change kept.
//   who:<address>     nothing: changes with a seat or room the address gains
//   who:id:<id>       nothing: changes with a seat or room the id gains

#include <algorithm>
#include <charconv>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "common/json_encoder.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

// apply_parts tells the kinds apart by these prefixes and takes the rest of the name as the key,
// so no prefix may begin another one. Parts already kept under a prefix are no longer recognised
// once it is changed.
constexpr std::string_view room_part = "room:";
constexpr std::string_view closed_part = "closed:";
constexpr std::string_view hold_part = "hold:";
constexpr std::string_view name_part = "name:";
constexpr std::string_view record_part = "record:";
constexpr std::string_view lobby_part = "lobby";

// The typed decoder reads text, so a value already parsed is written out and read a second time.
template <typename Record>
Result<Record> decode_part(const nlohmann::json& value) {
    return json::decode<Record>(value.dump());
}

// Writes one line without spaces. Text that is not valid UTF-8 gets replacement characters where
// the default handler would throw. Object keys come out sorted, so equal values give equal text,
// which the lobby's comparison in changed_parts rests on.
std::string dump(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The number a room id ends with ("<run tag>-<n>"), its place among rooms.
std::uint64_t room_number(std::string_view id) {
    // The last dash counts, so a run tag may hold dashes itself: "a-b-12" gives 12. An id without
    // a dash, without digits after it, or with a number too big for 64 bits gives 0, since
    // from_chars then leaves the number alone.
    const std::size_t dash = id.rfind('-');
    std::uint64_t number = 0;
    if (dash != std::string_view::npos) std::from_chars(id.data() + dash + 1, id.data() + id.size(), number);
    return number;
}

// Called in pairs with the same arguments: the first call takes both logs out, the second puts
// them back. Nothing is copied, but until the second call both values are without their events.
template <typename Value>
void swap_events(Value& a, Value& b, EventLog& a_events, EventLog& b_events) {
    a.events.swap(a_events);
    b.events.swap(b_events);
}

}  // namespace

// The state as it was last kept, against which changed_parts compares and to which drop_changes
// goes back. Holds, names and records are not copied here; their earlier values are noted one by
// one in the *_before_ maps. While parts_ is null nothing is tracked.
struct RoomStore::PartsBaseline {
    std::unordered_map<std::string, Entry> rooms;
    // The ids in the order of entries_ at the last keep. The map above has no order, so
    // drop_changes rebuilds the vector from this one, and each id here needs its entry in rooms.
    std::vector<std::string> order;
    std::unordered_map<std::string, Closed> closed;
    std::vector<std::string> closed_order;
    // The lobby part's text, compared as text with a fresh lobby_line.
    std::string lobby;
    // The rooms operations reached since the parts were kept: only they
    // may differ from the baseline (RoomStore::find, record_event and
    // touch note them).
    std::unordered_set<std::string> reached;
    // What the last changed_parts found, for keep_parts.
    std::vector<std::string> changed_rooms;
    // Set when a room came or went, so that keep_parts rebuilds order only then.
    bool rooms_added_or_gone = false;
    std::vector<std::string> changed_closed;
    bool lobby_changed = false;
    // The lobby part as kept holds the records, and no record has a part.
    bool records_in_lobby = false;
};

// The id is enough, as the baseline holds the whole room. A room changed or removed without being
// noted is passed over by changed_parts, so it would be neither written nor undone.
void RoomStore::note_room(const std::string& id) {
    if (parts_) parts_->reached.insert(id);
}

// Must run before the hold is changed, as it saves the value found now. The first note since the
// last keep wins: a hold changed twice still has its kept value here, not the one in between. An
// empty optional says there was no hold.
void RoomStore::note_hold(const std::string& folded) {
    if (!parts_ || holds_before_.contains(folded)) return;
    const auto held = holds_.find(folded);
    holds_before_.emplace(folded, held == holds_.end() ? std::nullopt : std::optional<Hold>(held->second));
}

// The same rule as note_hold: before the change, and only the first note counts.
void RoomStore::note_name(const std::string& id) {
    if (!parts_ || names_before_.contains(id)) return;
    const auto named = name_of_id_.find(id);
    names_before_.emplace(id, named == name_of_id_.end() ? std::nullopt : std::optional<std::string>(named->second));
}

// The same rule again, for the games counted under an id.
void RoomStore::note_record(const std::string& id) {
    if (!parts_ || records_before_.contains(id)) return;
    const auto kept = records_.find(id);
    records_before_.emplace(id, kept == records_.end() ? std::nullopt : std::optional<KeptRecord>(kept->second));
}

// The id is left out: a part has it in its name, and write_records adds it. The keys must match
// those record_from_json reads.
nlohmann::json RoomStore::record_json(const KeptRecord& kept) {
    return {{"games", kept.record.games},
            {"wins", kept.record.wins},
            {"losses", kept.record.losses},
            {"last", kept.last}};
}

// Throws a json exception when a field is missing or of the wrong type, so callers keep it inside
// a try.
RoomStore::KeptRecord RoomStore::record_from_json(const nlohmann::json& record) {
    return KeptRecord{{record.at("games").get<std::uint64_t>(), record.at("wins").get<std::uint64_t>(),
                       record.at("losses").get<std::uint64_t>()},
                      record.at("last").get<std::uint64_t>()};
}

void RoomStore::write_records(nlohmann::json& state) const {
    // Sorted by id, as the map keeps them.
    state["records"] = nlohmann::json::array();
    for (const auto& [id, kept] : records_) {
        nlohmann::json record = record_json(kept);
        // An array entry has no name to carry the id, so it goes into the record itself.
        record["id"] = id;
        state["records"].push_back(std::move(record));
    }
}

// Three results: a failure, an empty optional when the state has no "records" key, and a map,
// possibly empty, when it has one. lobby_from_line replaces the records only in the last case, so
// the second must not be turned into an empty map.
Result<std::optional<RoomStore::Records>> RoomStore::read_records(const nlohmann::json& state) {
    if (!state.contains("records")) return std::optional<Records>();
    try {
        Records records;
        for (const nlohmann::json& record : state.at("records")) {
            // An id listed twice keeps its last record.
            records[record.at("id").get<std::string>()] = record_from_json(record);
        }
        return std::optional<Records>(std::move(records));
    } catch (const nlohmann::json::exception& broken) {
        return fail(std::string("the stored records are incomplete: ") + broken.what());
    }
}

// The room numbers, the relays heard, the recent kicks (few and
// short-lived) and the games counted, into the snapshot's head or the
// "lobby" part.
void RoomStore::write_lobby(nlohmann::json& lobby) const {
    lobby["run_tag"] = run_tag_;
    lobby["next_room_number"] = next_room_number_;
    lobby["relays"] = nlohmann::json::array();
    lobby["kicks"] = nlohmann::json::array();
    // Heartbeats, events and rooms have encoders of their own that give text; it is parsed again
    // so that they nest as JSON objects and not as quoted strings. Times go out through wall_ms
    // and come back through steady_of in read_lobby, so the two have to stay a pair.
    for (const auto& [name, heard] : heard_relays_) {
        lobby["relays"].push_back(
            {{"heartbeat", nlohmann::json::parse(protocol::encode_heartbeat_body(heard.heartbeat))},
             {"heard_ms", wall_ms(heard.at)},
             {"signed_s", heard.signed_seconds}});
    }
    for (const Kick& kick : kicks_) {
        lobby["kicks"].push_back({{"room_id", kick.room_id},
                                  {"id", kick.id},
                                  {"event", nlohmann::json::parse(json::encode(kick.event))},
                                  {"room", nlohmann::json::parse(json::encode(kick.room))},
                                  {"at_ms", wall_ms(kick.at)}});
    }
    lobby["games_counted"] = games_counted_;
}

// All or nothing. A state kept before relays or kicks were kept has none.
Status RoomStore::read_lobby(const nlohmann::json& lobby) {
    try {
        // Relays and kicks are gathered in locals first, so one that cannot be read returns with
        // the members untouched.
        std::map<std::string, Heard, std::less<>> heard;
        for (const nlohmann::json& relay : lobby.value("relays", nlohmann::json::array())) {
            Result<protocol::HeartbeatBody> heartbeat = protocol::decode_heartbeat_body(relay.at("heartbeat").dump());
            if (!heartbeat) return fail("a stored relay: " + heartbeat.error());
            // Copied out because the heartbeat it belongs to is moved from in the next statement.
            const std::string name = heartbeat->name;
            // A state kept before the heartbeats' signed times has none.
            heard[name] = Heard{std::move(*heartbeat), steady_of(relay.at("heard_ms").get<std::uint64_t>()),
                                relay.value("signed_s", std::uint64_t{0})};
        }
        std::deque<Kick> kicks;
        for (const nlohmann::json& kick : lobby.value("kicks", nlohmann::json::array())) {
            Result<protocol::Event> event = decode_part<protocol::Event>(kick.at("event"));
            if (!event) return fail("a stored kick: " + event.error());
            Result<protocol::Room> room = decode_part<protocol::Room>(kick.at("room"));
            if (!room) return fail("a stored kick: " + room.error());
            kicks.push_back(Kick{kick.at("room_id").get<std::string>(), kick.at("id").get<std::string>(),
                                 std::move(*event), std::move(*room),
                                 steady_of(kick.at("at_ms").get<std::uint64_t>())});
        }
        std::string run_tag = lobby.at("run_tag").get<std::string>();
        next_room_number_ = lobby.at("next_room_number").get<std::uint64_t>();
        run_tag_ = std::move(run_tag);
        heard_relays_ = std::move(heard);
        kicks_ = std::move(kicks);
        games_counted_ = lobby.value("games_counted", std::uint64_t{0});
    } catch (const nlohmann::json::exception& broken) {
        return fail(std::string("the stored lobby is incomplete: ") + broken.what());
    }
    return {};
}

// Holds no "records" key, whatever the part it replaces held: records go into parts of their own.
std::string RoomStore::lobby_line() const {
    nlohmann::json lobby = nlohmann::json::object();
    write_lobby(lobby);
    return dump(lobby);
}

// Parsing without exceptions gives a discarded value for broken text, so that is checked before
// any field is read. Records are decoded before the lobby is read but stored after it, so a
// failure in either leaves records_ as it was.
Status RoomStore::lobby_from_line(std::string_view line) {
    const nlohmann::json lobby = nlohmann::json::parse(line, nullptr, false);
    if (lobby.is_discarded() || !lobby.is_object()) return fail("the stored lobby is no JSON object");
    Result<std::optional<Records>> records = read_records(lobby);
    if (!records) return records.failure();
    if (Status read = read_lobby(lobby); !read) return read;
    // A lobby part of before records had parts: its records are all there are.
    if (*records) records_ = std::move(**records);
    // Tells changed_parts to give each record its own part, and apply_parts not to take records
    // without a part for deleted ones.
    if (parts_) parts_->records_in_lobby = records->has_value();
    return {};
}

// Starts tracking against an empty baseline, so the next changed_parts gives the whole store.
// Until that is kept, the kept state is an empty one: drop_changes would take away the rooms,
// holds, names and records present now.
void RoomStore::track_parts() {
    parts_ = std::make_shared<PartsBaseline>();
    holds_before_.clear();
    names_before_.clear();
    records_before_.clear();
    // Everything is news to an empty baseline.
    for (const Entry& entry : entries_) parts_->reached.insert(entry.room.id);
    // An empty optional means the key was absent at the last keep, which is true of each key here.
    for (const auto& [folded, hold] : holds_) holds_before_.emplace(folded, std::nullopt);
    for (const auto& [id, name] : name_of_id_) names_before_.emplace(id, std::nullopt);
    for (const auto& [id, kept] : records_) records_before_.emplace(id, std::nullopt);
}

// Finds what differs from the baseline and gives it as writes; a write without text removes its
// part. The notes stay, so it can be called again. Once the writes are stored, keep_parts must
// follow before the store changes again, since it works from the lists left here; if they are not
// stored, drop_changes goes back.
std::vector<RoomStore::PartWrite> RoomStore::changed_parts() {
    std::vector<PartWrite> writes;
    if (!parts_) return writes;
    PartsBaseline& base = *parts_;
    // An earlier call may have left its findings without being kept or dropped.
    base.changed_rooms.clear();
    base.changed_closed.clear();
    // Only what raises a count that has a limit: a lower count elsewhere
    // makes a limit here stricter, never looser.
    std::set<std::string> whos;
    // A limit of 0 counts as no limit and gives no part. The id decides which address limit
    // applies: a requester with address A and id 7, per_id 3 and keyed 0, gives only "who:id:7".
    const auto count_who = [&](const Requester& who, std::size_t per_id, std::size_t keyed, std::size_t keyless) {
        const bool has_id = !who.id.empty();
        if (!who.address.empty() && (has_id ? keyed : keyless) != 0) whos.insert("who:" + who.address);
        if (has_id && per_id != 0) whos.insert("who:id:" + who.id);
    };
    const auto count_seat = [&](const Entry::Seat& seat) {
        count_who(seat.added_by, limits_.memberships_per_id, limits_.keyed_memberships_per_address,
                  limits_.memberships_per_address);
    };
    const auto count_room = [&](const Entry& entry) {
        // An owner's seat may count besides the hosting itself. The 1s passed for the owner only
        // mean "not zero"; they are not the limits.
        for (const Entry::Seat& seat : entry.seats) count_seat(seat);
        // Rooms hosted always have a limit; creates meet on "lobby" besides.
        count_who(Requester(entry.owner, entry.owner_id, false), 1, 1, 1);
    };
    base.rooms_added_or_gone = false;
    for (const std::string& id : base.reached) {
        const auto here =
            std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.room.id == id; });
        const auto kept = base.rooms.find(id);
        if (here == entries_.end()) {
            // Opened and gone again between two keeps: no part was written for it, so there is
            // none to remove.
            if (kept == base.rooms.end()) continue;
            writes.push_back({std::string(room_part) + id, std::nullopt, {}});
            base.changed_rooms.push_back(id);
            base.rooms_added_or_gone = true;
            continue;
        }
        Entry& entry = *here;
        // Stays 0 for a room new to the baseline, so its events numbered from 1 are all written.
        std::uint64_t after = 0;
        if (kept == base.rooms.end()) {
            count_room(entry);
            base.rooms_added_or_gone = true;
        } else {
            // Equal but for the events, whose newest number tells whether
            // they changed: compared without copying them.
            EventLog entry_events;
            EventLog kept_events;
            swap_events(entry, kept->second, entry_events, kept_events);
            const bool same = entry == kept->second && entry_events.newest() == kept_events.newest();
            // The logs must be back before the next lines: the room may be left as it is by the
            // continue, and the kept log's newest number is read right after.
            swap_events(entry, kept->second, entry_events, kept_events);
            if (same) continue;
            after = kept->second.events.newest();
            // Only seats the kept room does not have raise a count. A seat that differs in any
            // compared field is counted as a new one.
            for (const Entry::Seat& seat : entry.seats) {
                if (std::find(kept->second.seats.begin(), kept->second.seats.end(), seat) == kept->second.seats.end())
                    count_seat(seat);
            }
        }
        PartWrite write{std::string(room_part) + entry.room.id, room_line(entry), {}};
        for (const protocol::Event& event : entry.events.kept()) {
            // With 7 as the newest kept number and a log of 5 to 9, only 8 and 9 are written.
            if (event.seq > after) write.new_events.push_back(json::encode(event));
        }
        writes.push_back(std::move(write));
        base.changed_rooms.push_back(entry.room.id);
    }
    std::unordered_set<std::string_view> closed_present;
    // Closed rooms are compared whole, one by one, so changes to them need no note.
    for (const Closed& closed : closed_) {
        closed_present.insert(closed.room.id);
        const auto kept = base.closed.find(closed.room.id);
        if (kept != base.closed.end() && kept->second == closed) continue;
        writes.push_back({std::string(closed_part) + closed.room.id, closed_line(closed), {}});
        base.changed_closed.push_back(closed.room.id);
    }
    // What the baseline has and the store no longer does is removed.
    for (const auto& [id, closed] : base.closed) {
        if (closed_present.contains(id)) continue;
        writes.push_back({std::string(closed_part) + id, std::nullopt, {}});
        base.changed_closed.push_back(id);
    }
    // Noted keys are written without comparing them to the value before, so a hold changed and
    // changed back is still written. The value before serves drop_changes alone.
    for (const auto& [folded, before] : holds_before_) {
        const auto held = holds_.find(folded);
        std::optional<std::string> text;
        if (held != holds_.end()) {
            text = dump({{"id", held->second.id},
                         {"seen_ms", wall_ms(held->second.seen)},
                         {"skeleton", held->second.skeleton}});
        }
        writes.push_back({std::string(hold_part) + folded, std::move(text), {}});
    }
    for (const auto& [id, before] : names_before_) {
        const auto named = name_of_id_.find(id);
        std::optional<std::string> text;
        // A name's part is the bare folded name, not JSON, and apply_parts stores it as read.
        if (named != name_of_id_.end()) text = named->second;
        writes.push_back({std::string(name_part) + id, std::move(text), {}});
    }
    const auto write_record = [&](const std::string& id) {
        const auto kept = records_.find(id);
        std::optional<std::string> text;
        if (kept != records_.end()) text = dump(record_json(kept->second));
        writes.push_back({std::string(record_part) + id, std::move(text), {}});
    };
    for (const auto& [id, before] : records_before_) write_record(id);
    // The kept lobby text still has its "records" key while lobby_line writes none, so the lobby
    // part differs too and is written in the same batch. Records noted as changed were written
    // just above and are skipped here, so that no part is written twice.
    if (base.records_in_lobby) {
        // Every record leaves the lobby part for a part of its own.
        for (const auto& [id, kept] : records_) {
            if (!records_before_.contains(id)) write_record(id);
        }
    }
    std::string lobby = lobby_line();
    base.lobby_changed = lobby != base.lobby;
    if (base.lobby_changed) writes.push_back({std::string(lobby_part), std::move(lobby), {}});
    // A change that wrote something of an address's or id's counts.
    if (!writes.empty()) {
        // The text is empty but present, as a write without text would remove the part. Two
        // changes that raise the same count thus write the same name.
        for (const std::string& who : whos) writes.push_back({who, std::string(), {}});
    }
    return writes;
}

// Takes the findings of the last changed_parts into the baseline and forgets the notes. A room
// first reached after that call would lose its note here without being written, so nothing may
// change in between.
void RoomStore::keep_parts() {
    if (!parts_) return;
    PartsBaseline& base = *parts_;
    for (const std::string& id : base.changed_rooms) {
        // A room no longer found was removed, so it leaves the baseline as well.
        const Entry* entry = find(id);
        if (entry != nullptr) {
            base.rooms.insert_or_assign(id, *entry);
        } else {
            base.rooms.erase(id);
        }
    }
    if (base.rooms_added_or_gone) {
        base.order.clear();
        for (const Entry& entry : entries_) base.order.push_back(entry.room.id);
    }
    // Cleared after the loop above, because find notes each id it is asked for as reached.
    base.reached.clear();
    base.rooms_added_or_gone = false;
    for (const std::string& id : base.changed_closed) {
        const auto closed =
            std::find_if(closed_.begin(), closed_.end(), [&](const Closed& room) { return room.room.id == id; });
        if (closed != closed_.end()) {
            base.closed.insert_or_assign(id, *closed);
        } else {
            base.closed.erase(id);
        }
    }
    if (!base.changed_closed.empty()) {
        base.closed_order.clear();
        for (const Closed& closed : closed_) base.closed_order.push_back(closed.room.id);
    }
    if (base.lobby_changed) base.lobby = lobby_line();
    base.changed_rooms.clear();
    base.changed_closed.clear();
    base.lobby_changed = false;
    // The lobby part written last has no records, and each record has its own part from here on.
    base.records_in_lobby = false;
    holds_before_.clear();
    names_before_.clear();
    records_before_.clear();
}

// Goes back to the baseline. changed_parts is run for its lists alone and its writes are thrown
// away; what it finds unchanged is left in place.
void RoomStore::drop_changes() {
    if (!parts_) return;
    (void)changed_parts();
    PartsBaseline& base = *parts_;
    if (!base.changed_rooms.empty()) {
        const std::unordered_set<std::string_view> changed(base.changed_rooms.begin(), base.changed_rooms.end());
        std::unordered_map<std::string_view, Entry*> current;
        for (Entry& entry : entries_) current.emplace(entry.room.id, &entry);
        std::vector<Entry> entries;
        entries.reserve(base.order.size());
        // Walking the kept order restores both places and membership: rooms added since are not in
        // it and fall away, removed ones are copied back. Unchanged rooms are moved over, which
        // spares copying their events.
        for (const std::string& id : base.order) {
            const auto here = current.find(id);
            if (changed.contains(id) || here == current.end()) {
                entries.push_back(base.rooms.at(id));
            } else {
                entries.push_back(std::move(*here->second));
            }
        }
        entries_ = std::move(entries);
        // The rooms change once more here, so the revision goes up and not back to an earlier
        // number.
        ++revision_;
    }
    if (!base.changed_closed.empty()) {
        closed_.clear();
        for (const std::string& id : base.closed_order) closed_.push_back(base.closed.at(id));
    }
    // Comes before the records below, since a lobby text with "records" replaces the whole map.
    if (base.lobby_changed) (void)lobby_from_line(base.lobby);
    // Moved out first, so the loops walk maps of their own whatever is noted while holds are put
    // back. Such notes are cleared at the end.
    auto holds = std::move(holds_before_);
    auto names = std::move(names_before_);
    auto records = std::move(records_before_);
    for (auto& [folded, before] : holds) {
        if (before) {
            put_hold(folded, *before);
        } else if (const auto held = holds_.find(folded); held != holds_.end()) {
            erase_hold(held);
        }
    }
    for (auto& [id, before] : names) {
        if (before) {
            name_of_id_[id] = *before;
        } else {
            name_of_id_.erase(id);
        }
    }
    for (auto& [id, before] : records) {
        if (before) {
            records_[id] = *before;
        } else {
            records_.erase(id);
        }
    }
    base.changed_rooms.clear();
    base.changed_closed.clear();
    base.lobby_changed = false;
    base.reached.clear();
    base.rooms_added_or_gone = false;
    holds_before_.clear();
    names_before_.clear();
    records_before_.clear();
}

// Takes parts read from elsewhere into the store and the baseline alike, so they do not come back
// as changes. The notes are cleared at the end, so own changes must be kept or dropped beforehand.
// Names of no known kind, such as "who:", are passed over.
Status RoomStore::apply_parts(const std::vector<PartRead>& parts, bool every_part) {
    if (!parts_) track_parts();
    PartsBaseline& base = *parts_;
    std::unordered_set<std::string> listed;
    bool rooms_changed = false;
    bool rooms_added_or_gone = false;
    bool closed_changed = false;
    for (const PartRead& part : parts) {
        listed.insert(part.name);
        const std::string_view name = part.name;
        if (name.starts_with(room_part)) {
            const std::string id(name.substr(room_part.size()));
            const auto here =
                std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.room.id == id; });
            rooms_changed = true;
            // No text means the part was removed.
            if (!part.text) {
                if (here != entries_.end()) entries_.erase(here);
                base.rooms.erase(id);
                rooms_added_or_gone = true;
                continue;
            }
            Result<Entry> entry = room_from_line(*part.text, {});
            if (!entry) return entry.failure();
            std::deque<protocol::Event> events;
            // Zero means the part brings the room's events itself. Otherwise it brings only those
            // after that number and the earlier ones come from the log here: with events_after 7,
            // a log of 5 to 8 and 8 and 9 read, the result is 5, 6, 7, 8, 9, the 8 being the one
            // read.
            if (part.events_after != 0) {
                // If the log here ends at 6 and the events read begin after 7, event 7 would be
                // lost without notice, so the part is refused.
                if (here == entries_.end() || here->events.newest() < part.events_after) {
                    return fail("a room's events before the ones read are missing");
                }
                for (const protocol::Event& event : here->events.kept()) {
                    if (event.seq <= part.events_after) events.push_back(event);
                }
            }
            for (const std::string& text : part.events) {
                Result<protocol::Event> event = json::decode<protocol::Event>(text);
                if (!event) return fail("a stored event: " + event.error());
                events.push_back(std::move(*event));
            }
            while (events.size() > protocol::kept_events) events.pop_front();
            // The newest number comes from the room's line, not from the events gathered, and is
            // read before the log is replaced.
            entry->events = EventLog::restored(std::move(events), entry->events.newest());
            // The baseline gets its copy first, as the entry is moved from below.
            base.rooms.insert_or_assign(id, *entry);
            if (here != entries_.end()) {
                *here = std::move(*entry);
            } else {
                // A new room goes before the first with a higher number, which keeps the rooms in
                // order of number: "x-7" among 3, 5 and 9 lands before 9. Numbers are compared and
                // not text, so 10 comes after 9.
                const auto place = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& other) {
                    return room_number(other.room.id) > room_number(id);
                });
                entries_.insert(place, std::move(*entry));
                rooms_added_or_gone = true;
            }
        } else if (name.starts_with(closed_part)) {
            const std::string id(name.substr(closed_part.size()));
            closed_changed = true;
            // Taken out even when a new version follows, as its time may differ and with it its
            // place.
            std::erase_if(closed_, [&](const Closed& closed) { return closed.room.id == id; });
            base.closed.erase(id);
            if (!part.text) continue;
            Result<Closed> closed = closed_from_line(*part.text);
            if (!closed) return closed.failure();
            base.closed.insert_or_assign(id, *closed);
            // Keeps the earliest closed first; one closed at the same time as another goes after
            // it.
            const auto place = std::find_if(closed_.begin(), closed_.end(),
                                            [&](const Closed& other) { return other.at > closed->at; });
            closed_.insert(place, std::move(*closed));
        } else if (name.starts_with(hold_part)) {
            const std::string folded(name.substr(hold_part.size()));
            // The old hold leaves through erase_hold even when another replaces it, so put_hold
            // finds the name free.
            if (const auto held = holds_.find(folded); held != holds_.end()) erase_hold(held);
            if (!part.text) continue;
            const nlohmann::json hold = nlohmann::json::parse(*part.text, nullptr, false);
            if (hold.is_discarded() || !hold.is_object()) return fail("a stored hold is no JSON object");
            try {
                put_hold(folded,
                         Hold{hold.at("id").get<std::string>(), steady_of(hold.at("seen_ms").get<std::uint64_t>()),
                              hold.at("skeleton").get<std::string>()});
            } catch (const nlohmann::json::exception& broken) {
                return fail(std::string("a stored hold is incomplete: ") + broken.what());
            }
        } else if (name.starts_with(name_part)) {
            const std::string id(name.substr(name_part.size()));
            if (part.text) {
                name_of_id_[id] = *part.text;
            } else {
                name_of_id_.erase(id);
            }
        } else if (name.starts_with(record_part)) {
            const std::string id(name.substr(record_part.size()));
            if (!part.text) {
                records_.erase(id);
                continue;
            }
            const nlohmann::json record = nlohmann::json::parse(*part.text, nullptr, false);
            if (record.is_discarded() || !record.is_object()) return fail("a stored record is no JSON object");
            try {
                records_[id] = record_from_json(record);
            } catch (const nlohmann::json::exception& broken) {
                return fail(std::string("a stored record is incomplete: ") + broken.what());
            }
        } else if (name == lobby_part && part.text) {
            if (Status read = lobby_from_line(*part.text); !read) return read;
            // Kept as read, not encoded anew: a part that still holds records then differs from
            // lobby_line, and the next change writes it without them.
            base.lobby = *part.text;
        }
    }
    // The parts given are the whole state, so what they do not name no longer exists and leaves
    // the store and the baseline. Without this flag, unnamed parts are simply unchanged.
    if (every_part) {
        const auto unlisted = [&](std::string_view kind, const std::string& id) {
            return !listed.contains(std::string(kind) + id);
        };
        // Or-ed in, so that a room added or removed by the loop above still counts when nothing is
        // erased here.
        rooms_added_or_gone |=
            std::erase_if(entries_, [&](const Entry& entry) { return unlisted(room_part, entry.room.id); }) > 0;
        rooms_changed |= rooms_added_or_gone;
        std::erase_if(base.rooms, [&](const auto& kept) { return unlisted(room_part, kept.first); });
        closed_changed |=
            std::erase_if(closed_, [&](const Closed& closed) { return unlisted(closed_part, closed.room.id); }) > 0;
        std::erase_if(base.closed, [&](const auto& kept) { return unlisted(closed_part, kept.first); });
        for (auto held = holds_.begin(); held != holds_.end();) {
            // erase_hold gives the iterator after the erased one, so the walk goes on without a
            // step of its own.
            held = unlisted(hold_part, held->first) ? erase_hold(held) : std::next(held);
        }
        std::erase_if(name_of_id_, [&](const auto& named) { return unlisted(name_part, named.first); });
        // The records a lobby part of before their parts held are all there are.
        if (!base.records_in_lobby) {
            std::erase_if(records_, [&](const auto& kept) { return unlisted(record_part, kept.first); });
        }
    }
    // Raised once however many rooms were read, and not at all for parts of other kinds.
    if (rooms_changed) ++revision_;
    if (rooms_added_or_gone) {
        base.order.clear();
        for (const Entry& entry : entries_) base.order.push_back(entry.room.id);
    }
    if (closed_changed) {
        base.closed_order.clear();
        for (const Closed& closed : closed_) base.closed_order.push_back(closed.room.id);
    }
    // The store now stands as it was read, so a note left over would send parts just read out
    // again as changes.
    base.reached.clear();
    holds_before_.clear();
    names_before_.clear();
    records_before_.clear();
    return {};
}

}  // namespace vantorel::server
