// The room store's whole state as one JSON text, and back. The rooms and
// their events are written by their own records' field tables, so that a
// key added to a room is kept without a line here; what the store keeps
// beside them is written here, in one function each way.
//
//   {"format": 1, "run_tag": …, "revision": …, "next_room_number": …,
//    "holds": [{"name", "id", "seen_ms", "skeleton"}],
//    "names": [{"id", "name"}], "relays": [{"heartbeat": Heartbeat, "heard_ms", "signed_s"}],
//    "kicks": [{"room_id", "id", "event": Event, "room": Room, "at_ms"}],
//    "closed": [{"room": Room, "events": [Event], "newest_event": …,
//                "closed_ms": …}],
//    "rooms": [{"room": Room, "events": [Event], "newest_event": …,
//               "finished": […], "owner": …, "owner_id": …,
//               "seats": [{"name", "address", "id", "v2"}],
//               "bans": [{"id", "name", "address", "skeleton"}],
//               "figures": [{"member", "relay", "ms", "loss"}],
//               "touched_ms": …, "started_ms": …,
//               "password": {"salt", "hash", "rounds"},
//               "tries": [{"who", "at_ms"}],
//               "ticket_ids": [{"name", "id"}],
//               "verdicts": [{"player", "winners", "house_won", "silent",
//                             "duration"}]}],
//    "records": [{"id", "games", "wins", "losses", "last"}],
//    "games_counted": …}
//
// A room's password is there as its salt and hash (hex) only, never as the
// text; "password" is left out for a room without one.
//
// Each room, and each closed room, is one line of its own, so that a
// snapshot re-encodes and a restore decodes only the rooms whose line
// changed (JSON texts hold no raw line break):
//
//   {"format":1,…,"run_tag":"…","closed":[
//   {closed room}
//   ,{closed room}
//   ],"rooms":[
//   {room}
//   ,{room}
//   ]}
//
// Steady time points are wall-clock milliseconds there, so that another
// process, with a steady clock of its own, reads the same moments.

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "common/ascii.h"
#include "common/json_encoder.h"
#include "server/player_names.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

// Stored in the head line and compared for equality in restore(), so a state with another number
// is refused whole. The keys that older states lack ("skeleton", "figures", "password", "tries",
// "ticket_ids", "verdicts") are read as optional under this same number.
constexpr std::uint64_t snapshot_format = 1;

// The non-record part of an object, its closing brace left off, so that the
// record-encoded values can follow it.
std::string open_object(const nlohmann::json& fields) {
    // Every text the store keeps was checked to be UTF-8 on its way in.
    std::string text = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // dump() without indent gives one line, whose last character is the object's closing brace.
    // The caller goes on with a comma and a key, so `fields` must hold at least one key: an empty
    // object would leave "{" and then a stray comma.
    text.pop_back();
    return text;
}

// The record decoder takes text, so the parsed value is dumped again for it. A record that doesn't
// fit comes back as a failed Result, while a missing key in the surrounding code throws; callers
// have to deal with both.
template <typename Record>
Result<Record> decode_part(const nlohmann::json& value) {
    return json::decode<Record>(value.dump());
}

// A hold's or ban's skeleton; a state written before skeletons were kept
// has only the folded name to take it from.
std::string stored_skeleton(const nlohmann::json& stored, const std::string& folded) {
    const auto found = stored.find("skeleton");
    return found != stored.end() ? found->get<std::string>() : name_skeleton(folded);
}

// These three markers are written by snapshot() and matched character for character by restore():
// this one ends the first line, rooms_start is a line by itself, and state_end is the last line.
// Changing one makes states already stored unreadable.
constexpr std::string_view closed_start = ",\"closed\":[";
constexpr std::string_view rooms_start = "],\"rooms\":[";
constexpr std::string_view state_end = "]}";

// Appends to `text` and expects the caller to have written the comma before the key. The first
// event is told by its address, so kept() has to hand out the same container on each call within
// the loop.
void write_events(std::string& text, const EventLog& log) {
    text += "\"events\":[";
    for (const protocol::Event& event : log.kept()) {
        if (&event != &log.kept().front()) text += ',';
        text += json::encode(event);
    }
    text += ']';
}

// The newest event's number is stored beside the events, not taken from the last of them, because
// the list can be empty while the number is not zero, as in the lines of room_line(). Missing keys
// throw, and the callers further up catch that.
Result<EventLog> read_events(const nlohmann::json& stored) {
    std::deque<protocol::Event> events;
    for (const nlohmann::json& stored_event : stored.at("events")) {
        Result<protocol::Event> event = decode_part<protocol::Event>(stored_event);
        if (!event) return fail("a stored event: " + event.error());
        events.push_back(std::move(*event));
    }
    return EventLog::restored(std::move(events), stored.at("newest_event").get<std::uint64_t>());
}

}  // namespace

// The lines of the last snapshot written or read, each with the value it
// stands for.
struct RoomStore::SnapshotCache {
    // `text` is the encoding of `value`, without the comma that may precede it in a snapshot. Both
    // must be replaced together, or a changed room would be written with its old text.
    template <typename Value>
    struct Line {
        Value value;
        std::string text;
        // The generation in which the line was last needed; forget_unused() drops a line whose
        // stamp is not the current one.
        std::uint64_t used = 0;
    };
    // Keyed by room id, so a changed room takes over its old line instead of adding a second one.
    template <typename Value>
    using Lines = std::unordered_map<std::string, Line<Value>>;

    Lines<Entry> rooms;
    Lines<Closed> closed;
    // Raised once at the start of a snapshot, and in a restore once everything has been read,
    // before the first line is stamped. Without that step, lines of rooms now gone would still
    // carry a current stamp and stay in the cache.
    std::uint64_t generation = 0;

    // The line of a value, encoded again only when the value changed.
    template <typename Value, typename Encode>
    const std::string& line_of(Lines<Value>& lines, const std::string& id, const Value& value, Encode encode) {
        // A new line starts with a default value and empty text. `added` is tested as well as the
        // value, because an entry equal to a default one would otherwise be given that empty text.
        auto [found, added] = lines.try_emplace(id);
        Line<Value>& line = found->second;
        // The comparison alone decides whether the text is still good, so the equality of Entry
        // and Closed has to take in each field that the encoders write. A field left out of it
        // would go on being saved with its old value.
        if (added || !(line.value == value)) {
            line.value = value;
            line.text = encode(value);
        }
        // Stamped on reuse too, not only after encoding, since an unchanged room must also survive
        // forget_unused().
        line.used = generation;
        return line.text;
    }
    template <typename Value>
    void forget_unused(Lines<Value>& lines) {
        std::erase_if(lines, [&](const auto& line) { return line.second.used != generation; });
    }
    // The values of the lines known, by their text.
    template <typename Value>
    static std::unordered_map<std::string_view, const Value*> by_text(const Lines<Value>& lines) {
        // The keys are views into the cached texts and the values point into the same lines, so
        // the result holds only until a line is changed or erased. restore() does all its lookups
        // before it touches the cache.
        std::unordered_map<std::string_view, const Value*> known;
        for (const auto& [id, line] : lines) known.emplace(line.text, &line.value);
        return known;
    }

    // Builds the line in two ways: the store's own fields go through a JSON object, and the room
    // and its events are then appended as text their record encoders made. `wall_ms` turns a
    // steady time into the stored number.
    template <typename WallMs>
    static std::string encode_room(const Entry& entry, const WallMs& wall_ms) {
        // "seats" and "bans" are set as arrays even when there are none, because decode_room()
        // reads them with at(), which throws on a missing key.
        nlohmann::json fields = {
            {"finished", entry.finished},           {"owner", entry.owner},
            {"owner_id", entry.owner_id},           {"seats", nlohmann::json::array()},
            {"bans", nlohmann::json::array()},      {"touched_ms", wall_ms(entry.touched)},
            {"started_ms", wall_ms(entry.started)}, {"newest_event", entry.events.newest()},
        };
        for (const Entry::Seat& seat : entry.seats) {
            fields["seats"].push_back({{"name", seat.name},
                                       {"address", seat.added_by.address},
                                       {"id", seat.added_by.id},
                                       {"v2", seat.added_by.v2}});
        }
        for (const Entry::Ban& ban : entry.bans) {
            fields["bans"].push_back(
                {{"id", ban.id}, {"name", ban.name}, {"address", ban.address}, {"skeleton", ban.skeleton}});
        }
        // The two-level map is flattened to one object for each pair: a member with figures for
        // two relays gives two objects with the same "member". With no figures the key is left
        // out, which decode_room() reads as none.
        if (!entry.figures.empty()) fields["figures"] = nlohmann::json::array();
        for (const auto& [member, figures] : entry.figures) {
            for (const auto& [relay, figure] : figures) {
                fields["figures"].push_back(
                    {{"member", member}, {"relay", relay}, {"ms", figure.ms}, {"loss", figure.loss}});
            }
        }
        // Salt and hash go out as hex because JSON text must be UTF-8: open_object() would replace
        // bytes that are not, and the password could no longer be checked after a restore.
        if (entry.password) {
            fields["password"] = {{"salt", to_hex(entry.password->salt)},
                                  {"hash", to_hex(entry.password->hash)},
                                  {"rounds", entry.password->rounds}};
        }
        fields["tries"] = nlohmann::json::array();
        for (const Entry::PasswordTry& tried : entry.tries) {
            fields["tries"].push_back({{"who", tried.who}, {"at_ms", wall_ms(tried.at)}});
        }
        // Left out while no game runs, as a state kept before results has them.
        for (const auto& [name, id] : entry.ticket_ids) fields["ticket_ids"].push_back({{"name", name}, {"id", id}});
        // The key is not set up beforehand; the first push_back turns the null that operator[]
        // creates into an array. With no verdicts the key is therefore absent, and decode_room()
        // falls back to an empty list.
        for (const auto& [player, verdict] : entry.verdicts) {
            fields["verdicts"].push_back({{"player", player},
                                          {"winners", verdict.winners},
                                          {"house_won", verdict.house_won},
                                          {"silent", verdict.silent},
                                          {"duration", verdict.duration}});
        }
        // The pieces must come in this order: the open object, the room after a comma, the events
        // after another, then the brace that open_object() took off. The result has the form
        // {"bans":[],…,"room":{…},"events":[…]}.
        std::string text = open_object(fields) + ",\"room\":" + json::encode(entry.room) + ',';
        write_events(text, entry.events);
        return text + '}';
    }
    // The reverse of encode_room(). Missing or mistyped keys throw a JSON exception, while bad
    // records and bad hex return a failure, so each caller wraps the call in a try block. `steady`
    // turns stored milliseconds into a time of this process.
    template <typename Steady>
    static Result<Entry> decode_room(const nlohmann::json& stored, const Steady& steady) {
        Entry entry;
        Result<protocol::Room> room = decode_part<protocol::Room>(stored.at("room"));
        if (!room) return fail("a stored room: " + room.error());
        entry.room = std::move(*room);
        entry.finished = stored.at("finished").get<std::vector<std::string>>();
        entry.owner = stored.at("owner").get<std::string>();
        entry.owner_id = stored.at("owner_id").get<std::string>();
        for (const nlohmann::json& seat : stored.at("seats")) {
            entry.seats.push_back({seat.at("name").get<std::string>(),
                                   Requester(seat.at("address").get<std::string>(), seat.at("id").get<std::string>(),
                                             seat.at("v2").get<bool>())});
        }
        // The name is read first because it serves twice: as the ban's name and as the source of
        // the skeleton when none is stored.
        for (const nlohmann::json& ban : stored.at("bans")) {
            const std::string name = ban.at("name").get<std::string>();
            entry.bans.push_back({ban.at("id").get<std::string>(), name, ban.at("address").get<std::string>(),
                                  stored_skeleton(ban, name)});
        }
        // A state written before relays were kept has no figures.
        if (const auto figures = stored.find("figures"); figures != stored.end()) {
            for (const nlohmann::json& figure : *figures) {
                // operator[] makes the inner map on a member's first object and finds it again on
                // the next, which groups the flat list by member once more. If a pair appears
                // twice, the later figure stands.
                entry.figures[figure.at("member").get<std::string>()][figure.at("relay").get<std::string>()] =
                    RelayFigure{figure.at("ms").get<std::uint32_t>(), figure.at("loss").get<std::uint8_t>()};
            }
        }
        // A state kept before rooms had passwords has none.
        if (const auto password = stored.find("password"); password != stored.end()) {
            std::optional<std::string> salt = decode_hex(password->at("salt").get<std::string>());
            std::optional<std::string> hash = decode_hex(password->at("hash").get<std::string>());
            // Hex that can't be read refuses the whole room. Going on without it would bring the
            // room back with no password at all.
            if (!salt || !hash) return fail("a stored room's password is no hex");
            entry.password =
                PasswordHash{std::move(*salt), std::move(*hash), password->at("rounds").get<std::uint32_t>()};
        }
        // value() gives the empty array when the key is absent, so the loop simply doesn't run for
        // a state that lacks it; the next two lists are read the same way.
        for (const nlohmann::json& tried : stored.value("tries", nlohmann::json::array())) {
            entry.tries.push_back({tried.at("who").get<std::string>(), steady(tried.at("at_ms").get<std::uint64_t>())});
        }
        for (const nlohmann::json& seat : stored.value("ticket_ids", nlohmann::json::array())) {
            entry.ticket_ids[seat.at("name").get<std::string>()] = seat.at("id").get<std::string>();
        }
        for (const nlohmann::json& verdict : stored.value("verdicts", nlohmann::json::array())) {
            entry.verdicts[verdict.at("player").get<std::string>()] =
                GameVerdict{verdict.at("winners").get<std::vector<std::string>>(), verdict.at("house_won").get<bool>(),
                            verdict.at("silent").get<bool>(), verdict.at("duration").get<std::uint32_t>()};
        }
        entry.touched = steady(stored.at("touched_ms").get<std::uint64_t>());
        entry.started = steady(stored.at("started_ms").get<std::uint64_t>());
        Result<EventLog> events = read_events(stored);
        if (!events) return events.failure();
        entry.events = std::move(*events);
        return entry;
    }

    // Laid out like a room's line but with far fewer fields: the time of closing, the newest
    // event's number, the room and its events.
    template <typename WallMs>
    static std::string encode_closed(const Closed& closed, const WallMs& wall_ms) {
        std::string text = open_object({{"closed_ms", wall_ms(closed.at)}, {"newest_event", closed.events.newest()}}) +
                           ",\"room\":" + json::encode(closed.room) + ',';
        write_events(text, closed.events);
        return text + '}';
    }
    // Fails in the same two ways as decode_room(), by exception or by Result, and needs the same
    // try block around it.
    template <typename Steady>
    static Result<Closed> decode_closed(const nlohmann::json& stored, const Steady& steady) {
        Result<protocol::Room> room = decode_part<protocol::Room>(stored.at("room"));
        if (!room) return fail("a stored room: " + room.error());
        Result<EventLog> events = read_events(stored);
        if (!events) return events.failure();
        return Closed{std::move(*room), std::move(*events), steady(stored.at("closed_ms").get<std::uint64_t>())};
    }
};

// Reads the store's clock and the wall clock together on first use and keeps the pair. Both
// directions of conversion rest on this one pair, so a wall clock set anew while the process runs
// doesn't shift the stored times against each other.
const RoomStore::WallEpoch& RoomStore::wall_epoch() const {
    if (!wall_epoch_) {
        const auto wall =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
        wall_epoch_ = WallEpoch{clock_(), wall.count()};
    }
    return *wall_epoch_;
}

// Whole milliseconds from the epoch's reading: a time read back from a
// snapshot writes the same number again.
std::uint64_t RoomStore::wall_ms(Time time) const {
    // With an epoch of wall_ms 1000000, a time 2500 ms before its steady reading gives 1000000 -
    // 2500 = 997500.
    const WallEpoch& epoch = wall_epoch();
    const std::int64_t ms =
        epoch.wall_ms + std::chrono::duration_cast<std::chrono::milliseconds>(time - epoch.steady).count();
    // A moment before the wall clock's zero is stored as 0; cast to unsigned as it is, it would
    // become a huge number far in the future.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The inverse of wall_ms(): with an epoch of 1000000, a stored 997500 gives the steady reading
// less 2500 ms. The cast to signed comes before the subtraction, since times before the epoch need
// a negative difference.
RoomStore::Time RoomStore::steady_of(std::uint64_t ms) const {
    const WallEpoch& epoch = wall_epoch();
    return epoch.steady + std::chrono::milliseconds(static_cast<std::int64_t>(ms) - epoch.wall_ms);
}

// One room's line with "events" left empty, for keeping its events apart from it. It works on a
// copy and goes past the snapshot cache; room_from_line() puts the two together again.
std::string RoomStore::room_line(const Entry& entry) const {
    Entry without_events = entry;
    // The emptied log keeps the newest event's number, so that the line still tells how far the
    // room's events had come.
    without_events.events = EventLog::restored({}, entry.events.newest());
    return SnapshotCache::encode_room(without_events, [this](Time time) { return wall_ms(time); });
}

Result<RoomStore::Entry> RoomStore::room_from_line(std::string_view line,
                                                   const std::vector<std::string>& events) const {
    // With exceptions turned off here, broken text gives a discarded value, which is tested
    // instead of caught.
    nlohmann::json stored = nlohmann::json::parse(line, nullptr, false);
    if (stored.is_discarded() || !stored.is_object()) return fail("a stored room is no JSON object");
    // Whatever "events" the line holds is replaced by the events handed in, in the order given.
    // Each of them is the JSON text of one event.
    stored["events"] = nlohmann::json::array();
    for (const std::string& event : events) {
        nlohmann::json parsed = nlohmann::json::parse(event, nullptr, false);
        if (parsed.is_discarded()) return fail("a stored event is no JSON");
        stored["events"].push_back(std::move(parsed));
    }
    // The parse calls above don't throw, but decode_room() does on a missing or mistyped key; here
    // that becomes a failed Result like the others.
    try {
        return SnapshotCache::decode_room(stored, [this](std::uint64_t ms) { return steady_of(ms); });
    } catch (const nlohmann::json::exception& broken) {
        return fail(std::string("a stored room is incomplete: ") + broken.what());
    }
}

// Unlike room_line(), this keeps the events inside the line, so closed_from_line() needs nothing
// besides the text.
std::string RoomStore::closed_line(const Closed& closed) const {
    return SnapshotCache::encode_closed(closed, [this](Time time) { return wall_ms(time); });
}

Result<RoomStore::Closed> RoomStore::closed_from_line(std::string_view line) const {
    const nlohmann::json stored = nlohmann::json::parse(line, nullptr, false);
    if (stored.is_discarded() || !stored.is_object()) return fail("a stored closed room is no JSON object");
    try {
        return SnapshotCache::decode_closed(stored, [this](std::uint64_t ms) { return steady_of(ms); });
    } catch (const nlohmann::json::exception& broken) {
        return fail(std::string("a stored closed room is incomplete: ") + broken.what());
    }
}

// Writes the head line, then one line for each closed room and each room, taking unchanged ones
// from the cache. The method is const for the store's state but does update the cache, so two
// calls must not overlap without a lock.
std::string RoomStore::snapshot() const {
    const auto wall_ms = [this](Time time) { return this->wall_ms(time); };
    if (!snapshot_cache_.cache) snapshot_cache_.cache = std::make_shared<SnapshotCache>();
    SnapshotCache& cache = *snapshot_cache_.cache;
    ++cache.generation;

    nlohmann::json state = {
        {"format", snapshot_format},
        {"run_tag", run_tag_},
        {"revision", revision_},
        {"next_room_number", next_room_number_},
        {"holds", nlohmann::json::array()},
        {"names", nlohmann::json::array()},
    };
    // Both add their keys to `state`, so they have to run before open_object() turns it into the
    // head line.
    write_lobby(state);
    write_records(state);
    // Sorted, so that equal states give equal texts.
    const std::map<std::string_view, const Hold*> holds = [&] {
        std::map<std::string_view, const Hold*> sorted;
        for (const auto& [name, hold] : holds_) sorted.emplace(name, &hold);
        return sorted;
    }();
    for (const auto& [name, hold] : holds) {
        state["holds"].push_back(
            {{"name", name}, {"id", hold->id}, {"seen_ms", wall_ms(hold->seen)}, {"skeleton", hold->skeleton}});
    }
    // The views point into name_of_id_, which stays untouched while the snapshot is written;
    // sorting by id makes the order independent of the hash map's.
    const std::map<std::string_view, std::string_view> names(name_of_id_.begin(), name_of_id_.end());
    for (const auto& [id, name] : names) state["names"].push_back({{"id", id}, {"name", name}});

    std::string text = open_object(state);
    text += closed_start;
    text += '\n';
    for (const Closed& closed : closed_) {
        // The comma opens a line instead of ending the one before, and is not part of the cached
        // text. A room therefore keeps the same text when it moves to or from the first place: two
        // rooms give "{…}" and ",{…}".
        if (&closed != &closed_.front()) text += ',';
        // The line is copied into `text` at once, so the reference into the cache isn't held while
        // later calls add or change lines.
        text += cache.line_of(cache.closed, closed.room.id, closed,
                              [&](const Closed& value) { return SnapshotCache::encode_closed(value, wall_ms); });
        text += '\n';
    }
    text += rooms_start;
    text += '\n';
    for (const Entry& entry : entries_) {
        if (&entry != &entries_.front()) text += ',';
        text += cache.line_of(cache.rooms, entry.room.id, entry,
                              [&](const Entry& value) { return SnapshotCache::encode_room(value, wall_ms); });
        text += '\n';
    }
    text += state_end;
    // Only after both loops have stamped their lines; earlier, lines still to be used in this
    // snapshot would be thrown away and encoded again.
    cache.forget_unused(cache.closed);
    cache.forget_unused(cache.rooms);
    return text;
}

// Decodes into local values first and replaces the rooms, holds and names only when the whole text
// has been read, so a bad line leaves those as they were. The lines are views into `snapshot`,
// which must outlive the call.
Status RoomStore::restore(std::string_view snapshot) {
    std::vector<std::string_view> lines;
    // The last piece has no line break after it: find() gives npos, substr() takes the rest and
    // the loop ends. A break at the very end of the text would add an empty last line, which the
    // check below refuses.
    for (std::string_view rest = snapshot;;) {
        const std::size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // Three lines are the least there can be: the head, the rooms marker and the end, for a store
    // with neither rooms nor closed rooms.
    if (lines.size() < 3 || !lines.front().ends_with(closed_start) || lines.back() != state_end) {
        return fail("the stored state is no snapshot of the lobby");
    }
    // Cuts the marker off and puts back the brace that open_object() removed, so the head parses
    // as an object by itself, without the rooms.
    const std::string_view head = lines.front().substr(0, lines.front().size() - closed_start.size());
    const nlohmann::json state = nlohmann::json::parse(std::string(head) + "}", nullptr, false);
    if (state.is_discarded() || !state.is_object()) return fail("the stored state is no JSON object");
    const auto steady = [this](std::uint64_t ms) { return steady_of(ms); };
    if (!snapshot_cache_.cache) snapshot_cache_.cache = std::make_shared<SnapshotCache>();
    SnapshotCache& cache = *snapshot_cache_.cache;
    try {
        // Checked before anything else is read, so that another format is named as the reason and
        // not reported as some missing key.
        if (state.at("format").get<std::uint64_t>() != snapshot_format) {
            return fail("the stored state has format " + state.at("format").dump() + ", not " +
                        std::to_string(snapshot_format));
        }
        // The lines as they are, each decoded unless the last snapshot had it.
        const auto known_closed = SnapshotCache::by_text(cache.closed);
        const auto known_rooms = SnapshotCache::by_text(cache.rooms);
        std::deque<Closed> closed;
        std::vector<std::string_view> closed_lines;
        std::vector<Entry> entries;
        std::vector<std::string_view> room_lines;
        bool in_rooms = false;
        // Leaves out the head and the end line. For the head, one closed room, the rooms marker,
        // two rooms and the end, that is six lines, and i runs from 1 to 4, with the marker at 2.
        for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
            if (!in_rooms && lines[i] == rooms_start) {
                in_rooms = true;
                continue;
            }
            std::string_view line = lines[i];
            // Whether a line is first is counted within its own list, so the first room after the
            // marker has no comma even when closed rooms came before it.
            const bool first = in_rooms ? room_lines.empty() : closed_lines.empty();
            if (!first) {
                if (!line.starts_with(',')) return fail("the stored state is no snapshot of the lobby");
                line.remove_prefix(1);
            }
            if (in_rooms) {
                // Each line either adds to both room_lines and entries or ends the restore, so the
                // two keep the same indexes; the cache update below relies on that. The closed
                // rooms follow the same rule.
                room_lines.push_back(line);
                if (const auto known = known_rooms.find(line); known != known_rooms.end()) {
                    entries.push_back(*known->second);
                    continue;
                }
                const nlohmann::json stored = nlohmann::json::parse(line, nullptr, false);
                // Valid JSON that is not an object passes this test, but at() in decode_room()
                // throws on it and the catch below turns that into a failure.
                if (stored.is_discarded()) return fail("a stored room is no JSON object");
                Result<Entry> entry = SnapshotCache::decode_room(stored, steady);
                if (!entry) return entry.failure();
                entries.push_back(std::move(*entry));
            } else {
                closed_lines.push_back(line);
                if (const auto known = known_closed.find(line); known != known_closed.end()) {
                    closed.push_back(*known->second);
                    continue;
                }
                const nlohmann::json stored = nlohmann::json::parse(line, nullptr, false);
                if (stored.is_discarded()) return fail("a stored closed room is no JSON object");
                Result<Closed> room = SnapshotCache::decode_closed(stored, steady);
                if (!room) return room.failure();
                closed.push_back(std::move(*room));
            }
        }
        // Without the marker, room lines would have been taken for closed rooms.
        if (!in_rooms) return fail("the stored state has no rooms");
        std::unordered_map<std::string, Hold> holds;
        for (const nlohmann::json& hold : state.at("holds")) {
            const std::string name = hold.at("name").get<std::string>();
            holds.emplace(name, Hold{hold.at("id").get<std::string>(), steady(hold.at("seen_ms").get<std::uint64_t>()),
                                     stored_skeleton(hold, name)});
        }
        std::unordered_map<std::string, std::string> names;
        for (const nlohmann::json& name : state.at("names")) {
            names.emplace(name.at("id").get<std::string>(), name.at("name").get<std::string>());
        }
        // Read into a local because at() may throw; revision_ itself is set only after the last
        // step that can fail.
        const std::uint64_t revision = state.at("revision").get<std::uint64_t>();
        // A state kept before results has no records.
        Result<std::optional<Records>> records = read_records(state);
        if (!records) return records.failure();
        // The last step that can return a failure. From here on the store's own members are
        // replaced one after another, so a new check belongs above this line.
        if (Status read = read_lobby(state); !read) return read;
        // A state without records empties the store's records; the ones held before the restore
        // are not kept.
        records_ = std::move(*records).value_or(Records{});
        revision_ = revision;
        // The next snapshot knows these lines.
        ++cache.generation;
        // The cache may change only now, as the lookups through known_rooms and known_closed are
        // over. The values are copied into it, so this has to come before `entries` is moved away.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto& line = cache.rooms[entries[i].room.id];
            // A line with the same text keeps its cached value. Otherwise text and decoded value
            // are stored together, and the next snapshot() writes the text just as it was read
            // until the room changes.
            if (line.text != room_lines[i]) line = {entries[i], std::string(room_lines[i]), 0};
            line.used = cache.generation;
        }
        for (std::size_t i = 0; i < closed.size(); ++i) {
            auto& line = cache.closed[closed[i].room.id];
            if (line.text != closed_lines[i]) line = {closed[i], std::string(closed_lines[i]), 0};
            line.used = cache.generation;
        }
        // Drops the lines of rooms that were cached before but are not in the restored state.
        cache.forget_unused(cache.rooms);
        cache.forget_unused(cache.closed);
        entries_ = std::move(entries);
        closed_ = std::move(closed);
        holds_ = std::move(holds);
        name_of_id_ = std::move(names);
        // Runs after holds_ has been replaced, so that the index is made from the restored holds
        // and not from the old ones.
        index_holds();
    } catch (const nlohmann::json::exception& broken) {
        return fail(std::string("the stored state is incomplete: ") + broken.what());
    }
    return {};
}

}  // namespace vantorel::server
