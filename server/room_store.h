#pragma once

// The lobby's rooms and their life cycle, free of HTTP so that it can be
// driven and tested on its own. The rooms are kept as the very records the
// client decodes, so what the store holds is what goes on the wire.
//
// Not thread-safe: the HTTP side holds one lock around every call.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"
#include "protocol/lobby_v2.h"
#include "protocol/lobby_values.h"
#include "protocol/request_bodies.h"
#include "protocol/wire_records.h"
#include "server/event_log.h"
#include "server/map_catalogue.h"
#include "server/relay_choice.h"
#include "server/room_password.h"
#include "server/store_vocabulary.h"

namespace vantorel::server {

// The store's clock, a monotonic one; tests give their own.
using StoreClock = std::function<std::chrono::steady_clock::time_point()>;

using protocol::fewest_players;
using protocol::most_players;

// Who makes a request: its client address, as the per-address limits count
// it (empty: no per-address limit), the player id its key gives (empty: a
// request without a key), and whether it speaks version 2.
// Every call names its requester: one left out would count against no limit.
struct Requester {
    explicit Requester(std::string_view address, std::string_view id, bool v2) : address(address), id(id), v2(v2) {}
    // The lobby acting for itself (its sweeps, restores and demo rooms), or
    // a caller that means no per-address or per-id limit to apply: no
    // address, no id, version 1.
    static Requester server_itself() { return Requester({}, {}, false); }
    std::string address;
    std::string id;
    bool v2 = false;

    bool operator==(const Requester&) const = default;
};

// A kick's outcome: the room without the target, and the target's name (for
// whoever tells the room what happened).
struct Kicked {
    protocol::Room room;
    std::string player;
};

struct ReadyChange {
    std::string player;
    bool ready = false;
    std::uint8_t team = 0;
    std::uint8_t side = 0;
    std::uint8_t color = 0;
    // Version 2 rooms: absent leaves the member's value as it is.
    std::optional<std::uint8_t> start;
    std::optional<bool> spectator;
};

// What a join brings of the room's password: the password it was compared
// with outside the store's lock (the copy password_to_check gave; none: the
// join carried no password to compare) and whether it matched. The join
// counts it only if the room's password is still that one.
struct JoinPassword {
    std::optional<PasswordHash> compared;
    bool matched = false;
};

// Feature "results": what one member's report says of its game. The
// winners are the ticket's players (not spectators) whose houses won, in
// house order; a computer's house only tells that a house won. A report
// that names no house that won or drew is silent: it takes no part in the
// vote (a player who left early often saw no end).
struct GameVerdict {
    std::vector<std::string> winners;
    bool house_won = false;
    bool silent = true;
    std::uint32_t duration = 0;  // seconds

    // Two reports agree when they name the same winners, and both or
    // neither a winning house.
    bool agrees_with(const GameVerdict& other) const {
        return winners == other.winners && house_won == other.house_won;
    }
    bool operator==(const GameVerdict&) const = default;
};

// A start decided: what the store checked, and where the game's ids may come
// from, best first. The ids are allocated on a relay outside the store's
// lock; the start is then made with them (RoomStore::start), or refused when
// the room changed meanwhile.
struct StartPlan {
    std::string room_id;
    std::string player;
    // The members when the start was decided, in the ticket's order.
    std::vector<std::string> members;
    std::uint32_t game_id = 0;
    std::vector<RelayEndpoint> relays;
};

// The ids one relay allocated for a start, one per member in the plan's order.
struct RelayIds {
    RelayEndpoint relay;
    std::vector<std::uint16_t> ids;
};

// An auto start the store decided: the room, and its host, as whom the
// start is made (its seat's requester).
struct AutoStart {
    std::string room_id;
    std::string host;
    Requester host_requester;

    bool operator==(const AutoStart&) const = default;
};

// Told the id of a room right after an event was recorded in it, while the
// room is still in the store (a closed room's last event included), under
// the store's lock: it may read the store but not change it.
using EventListener = std::function<void(std::string_view room_id)>;

class RoomStore {
public:
    // The seed drives room ids, game ids and match seeds; the server seeds it
    // from the system's entropy so that ids differ from one run to the next.
    // The tunnel, unless its port is 0, is the stock relay named "default".
    RoomStore(TunnelAddress tunnel, StoreLimits limits, std::uint64_t random_seed,
              StoreClock clock = std::chrono::steady_clock::now);

    // Every room, in creation order.
    std::vector<protocol::Room> rooms() const;
    // Counts every change of the rooms: equal values, equal rooms.
    std::uint64_t revision() const { return revision_; }
    // Six letters and digits of this run, the prefix of its room ids.
    const std::string& run_tag() const { return run_tag_; }

    // Removes the idle waiting rooms and returns overlong games to waiting.
    // Every operation does this first; a reader of rooms() calls it before.
    void expire();
    // Whether expire() would change anything now.
    bool expiry_due() const;

    // A version 2 room has the password whose hash is given (none: no
    // password), and require_password says whether it has one; a version 1
    // room keeps the body's require_password as the flag it always was.
    Outcome<protocol::Room> create(const protocol::CreateRoomRequest& request, const Requester& requester,
                                   std::optional<PasswordHash> password = std::nullopt);
    // A version 2 request opens and joins version 2 rooms with a key only:
    // every member of such a room belongs to a key.
    // Idempotent for a member, whatever the room's state.
    // A room with a password lets in only a join whose password matched it.
    Outcome<protocol::Room> join(std::string_view room_id, std::string_view player, const Requester& requester,
                                 const JoinPassword& password = {});

    // Room passwords (room_passwords.cpp). Before a join: the password to
    // compare the join's with, outside the lock, as one wrong try taken from
    // the requester's share (given back by a join that matched). None when
    // the join needs no comparison (no password, or the player is a member,
    // or join refuses it for another reason). Refused 403 without a password
    // given, and 429 once five tries of the requester's id (its address
    // without a key) on this room in 10 minutes were wrong.
    Outcome<std::optional<PasswordHash>> password_to_check(std::string_view room_id, std::string_view player,
                                                           const Requester& requester, bool password_given);
    // The host of a version 2 room sets its password (none: clears it).
    // check_password_change gives set_password's refusal, if any, before the
    // new password is hashed.
    std::optional<Refusal> check_password_change(std::string_view room_id, std::string_view host,
                                                 const Requester& requester);
    Outcome<protocol::Room> set_password(std::string_view room_id, std::string_view host, const Requester& requester,
                                         std::optional<PasswordHash> password);
    static constexpr std::size_t password_tries = 5;
    // The tries a room keeps at most: past them, in the 10 minutes, every
    // try is refused as one too many (a room under attack waits).
    static constexpr std::size_t kept_password_tries = 256;
    static constexpr std::chrono::seconds password_tries_window{600};
    // Gives the room as it was left, also when that emptied and removed it.
    // The operations below act as a member: one added with a key only for a
    // request with the same key. A request whose id the host moved out of
    // the room lately is told so.
    Outcome<protocol::Room> leave(std::string_view room_id, std::string_view player, const Requester& requester);
    Outcome<protocol::Room> set_ready(std::string_view room_id, const ReadyChange& change, const Requester& requester);
    // The host sets the game's settings of a version 2 room; every other
    // member becomes not ready.
    Outcome<protocol::Room> set_options(std::string_view room_id, const protocol::OptionsBody& body,
                                        const Requester& requester);
    // The host replaces the computer players of a version 2 room; every
    // other member becomes not ready.
    Outcome<protocol::Room> set_computers(std::string_view room_id, const protocol::ComputersBody& body,
                                          const Requester& requester);
    // The host's start, in two steps (room_relays.cpp): checked and decided,
    // then made with the ids a relay allocated, the room checked again; a
    // room whose members changed meanwhile is refused.
    Outcome<StartPlan> plan_start(std::string_view room_id, std::string_view player, const Requester& requester);
    Outcome<protocol::Room> start(const StartPlan& plan, const RelayIds& allocated, const Requester& requester);

    // The relays beside the default one: the stock relays the operator
    // named, and how long a heartbeat keeps a relay listed.
    void set_relays(RelaySetup setup);
    // Whether any relay is configured: a stock one, or (given) announced ones.
    bool has_static_relays() const { return !relays_.statics.empty(); }
    // A relay's heartbeat, its signature checked, signed at `signed_seconds`
    // (unix time): listed from now while it has room and is not in
    // maintenance. False, and nothing kept, when the last heartbeat taken
    // from that relay was signed in the same second or later: a replay,
    // perhaps to another process of the lobby.
    bool relay_heard(const protocol::HeartbeatBody& heartbeat, std::uint64_t signed_seconds);
    // The relays a game may go through now, by id.
    std::vector<RelayEndpoint> listed_relays() const;
    // The host of a version 2 room pins a listed relay, or "auto".
    Outcome<protocol::Room> set_relay(std::string_view room_id, const protocol::RelayChoiceBody& body,
                                      const Requester& requester);
    // A member's figures for the relays it pinged (only listed relays are
    // kept, each replacing the member's last figure for it).
    Outcome<protocol::Room> set_relay_pings(std::string_view room_id, const protocol::RelayPingsBody& body,
                                            const Requester& requester);
    // Auto start (room_auto_start.cpp). The host of a version 2 room turns
    // it on or off. While it is on, the first event that finds the room
    // waiting, its seats filled and every member ready turns it off and
    // leaves the host's start to make, taken with take_auto_starts: the
    // caller starts each room as its host would, outside the store's lock,
    // and tells auto_start_failed of a start that was refused (the room then
    // hears why, in a changed event).
    Outcome<protocol::Room> set_auto_start(std::string_view room_id, const protocol::AutoStartBody& body,
                                           const Requester& requester);
    std::vector<AutoStart> take_auto_starts() { return std::exchange(auto_starts_, {}); }
    void auto_start_failed(std::string_view room_id, std::string_view reason);
    // The member's game has ended, or (failure) could not be started: either
    // way the room waits for it no longer, and is ready for the next match
    // once no member's game runs. A failure is told to the members at once.
    // Feature "results" (room_results.cpp): a version 2 room keeps the
    // result the member's game recorded, and when the match is over for
    // everyone, the room's outcome from all the results kept (last_result,
    // a "result" event, each player id's record).
    Outcome<protocol::Room> report_game_ended(std::string_view room_id, std::string_view player,
                                              const Requester& requester,
                                              const std::optional<std::string>& failure = std::nullopt,
                                              const std::optional<protocol::GameResult>& result = std::nullopt);
    // The games, wins and losses of a player id; none for an id without a
    // game kept. At most kept_records ids are kept: past them, the id whose
    // last game is oldest goes.
    std::optional<protocol::PlayerRecord> record_of(std::string_view player_id) const;
    static constexpr std::size_t kept_records = 100'000;
    // Gives the room as it was when it was closed. A room whose host has a
    // key (every version 2 room) is closed only by a request with that key;
    // a version 1 host without one closes from its own address.
    Outcome<protocol::Room> close(std::string_view room_id, const Requester& requester);
    // The host of a version 2 room removes a member; with ban, the member's
    // id, folded name and address are refused on every later join of the
    // room. A version 1 room has no kick: its members have no keys.
    Outcome<Kicked> kick(std::string_view room_id, const protocol::KickBody& kick, const Requester& requester);
    // A member's chat line, recorded as a chat event: its number. check_chat
    // gives chat's refusal, if any, without recording.
    std::optional<Refusal> check_chat(std::string_view room_id, const protocol::ChatBody& line,
                                      const Requester& requester);
    Outcome<std::uint64_t> chat(std::string_view room_id, const protocol::ChatBody& line, const Requester& requester);
    // The rooms the requester's id is a member of (none without an id).
    // The rooms the requester's id is a member of, with its name in each.
    protocol::MeResponse rooms_of(const Requester& requester);

    // The maps rooms may play: the built-in one alone until a catalogue is
    // set (before the first room is opened). The catalogue also tells the
    // start positions of each room's map.
    void set_catalogue(std::shared_ptr<const MapCatalogue> catalogue);
    const std::shared_ptr<const MapCatalogue>& catalogue() const { return catalogue_; }
    // The host of a version 2 room picks a catalogue map: the other members
    // are no longer ready, and a start position the map lacks becomes
    // random. Refused while more players than the map's starts play.
    Outcome<protocol::Room> set_map(std::string_view room_id, const protocol::MapBody& body,
                                    const Requester& requester);

    // Where the store learns how many start positions a room's map has
    // (the catalogue's until set).
    void set_start_positions(StartPositions lookup) { start_positions_ = std::move(lookup); }

    // Version 2's waiting room events.
    void set_event_listener(EventListener listener) { listener_ = std::move(listener); }
    // The events after `after` and the room as it is now (its seq set).
    Outcome<protocol::EventsResponse> events_since(std::string_view room_id, std::uint64_t after) const;
    // As events_since, and for a room closed in the last half minute its
    // last events: what a request held on the room is told when the room is
    // gone before its answer is made (a change kept by another process).
    Outcome<protocol::EventsResponse> final_events_since(std::string_view room_id, std::uint64_t after) const;
    // The room's newest event, none for an unknown room.
    std::optional<std::uint64_t> newest_event(std::string_view room_id) const;
    // Whether a request with this player id added a member of the room.
    bool owns_member(std::string_view room_id, std::string_view player_id) const;
    // What an id the host moved out of the room is told for kicked_told_for
    // after, whether or not it heard its kick in time: its kicked event and
    // the room as the kick left it, for an `after` before that event; the
    // refusal that says it was moved out, from then on. None for an id the
    // host did not move out lately (and once it joined again).
    std::optional<Outcome<protocol::EventsResponse>> kicked_events(std::string_view room_id, std::string_view player_id,
                                                                   std::uint64_t after) const;
    static constexpr std::chrono::seconds kicked_told_for{120};

    // The whole state as one JSON text, and the state set from one: what a
    // store shared by several processes keeps between operations
    // (room_store_snapshot.cpp). The limits, the relay, the clock, the
    // random generator and the listener stay this store's own. Equal states
    // give equal texts.
    std::string snapshot() const;
    Status restore(std::string_view snapshot);

    // The state as parts kept apart, for a store shared key by key
    // (room_store_parts.cpp): "room:<id>" (a room, its events beside it),
    // "closed:<id>", "hold:<folded name>", "name:<id>", "record:<id>" (an
    // id's games), "lobby" (the room numbers, relays heard, kicks and the
    // games counted), and "who:<address>" / "who:id:<id>",
    // which hold nothing but change with every seat or room that address
    // or id gains under a limit, so that two changes that count the same
    // requester's rooms meet. The store tells what changed since the parts
    // were last kept, and takes parts kept elsewhere.
    struct PartWrite {
        std::string name;
        // None: the part is gone.
        std::optional<std::string> text;
        // A room's events recorded since the room was last kept, encoded.
        std::vector<std::string> new_events;
    };
    struct PartRead {
        std::string name;
        // None: there is no such part.
        std::optional<std::string> text;
        // A room's kept events, oldest first, encoded: all of them, or
        // those after events_after, which the store holds.
        std::vector<std::string> events;
        std::uint64_t events_after = 0;
    };
    // From now on the store notes what changes (it does not before: a store
    // of its own has nothing to tell).
    void track_parts();
    // The parts that differ from those last kept, "who:" parts included.
    std::vector<PartWrite> changed_parts();
    // What changed_parts told is kept: it is the baseline now.
    void keep_parts();
    // Back to the parts as last kept, every change since undone.
    void drop_changes();
    // Parts as kept elsewhere become the store's and the baseline; with
    // every_part, what the list lacks is gone. Only between changes.
    Status apply_parts(const std::vector<PartRead>& parts, bool every_part = false);
    // The shared change counter, for the ETag: never goes back.
    void raise_revision(std::uint64_t revision) { revision_ = std::max(revision_, revision); }

private:
    using Time = std::chrono::steady_clock::time_point;

    struct Entry {
        protocol::Room room;
        // Players of the current ticket whose game is over (or who left).
        std::vector<std::string> finished;
        // The client address that opened the room.
        std::string owner;
        // Each member's name, and who added it.
        struct Seat {
            std::string name;
            Requester added_by;

            bool operator==(const Seat&) const = default;
        };
        std::vector<Seat> seats;
        // The id of the request that opened the room (empty: none).
        std::string owner_id;
        // Who the host banned: ids, folded names (and their skeletons) and
        // addresses.
        struct Ban {
            std::string id;
            std::string name;
            std::string address;
            std::string skeleton;

            bool operator==(const Ban&) const = default;
        };
        std::vector<Ban> bans;
        // Each member's figures for the relays, by member name.
        std::map<std::string, RelayFigures, std::less<>> figures;
        // The last request on this room, and the start of its game.
        Time touched;
        Time started;
        EventLog events;
        // The room's password, as its salted hash only (none: no password).
        std::optional<PasswordHash> password;
        // The wrong passwords of the last 10 minutes, by who tried (its id,
        // or its address without one), and each try that is being compared.
        struct PasswordTry {
            std::string who;
            Time at;

            bool operator==(const PasswordTry&) const = default;
        };
        std::vector<PasswordTry> tries;
        // Feature "results": the id of each player of the current ticket, by
        // name, taken at the start (a player who leaves keeps its game), and
        // what each member's report of the game said, by name.
        std::map<std::string, std::string, std::less<>> ticket_ids;
        std::map<std::string, GameVerdict, std::less<>> verdicts;

        bool operator==(const Entry&) const = default;
    };

    Entry* find(std::string_view room_id);
    const Entry* find(std::string_view room_id) const;
    // What expire() removes, and what it returns to waiting.
    bool is_idle(const Entry& entry, Time now) const;
    bool is_overlong(const Entry& entry, Time now) const;
    // Records an event of the room, after the change it tells of, and tells
    // the listener. Every change a member sees in the room is one.
    std::uint64_t record_event(Entry& entry, std::string_view kind, std::string_view player,
                               std::string_view text = {});
    // A request changed the room: it is not idle, and the change is counted.
    void touch(Entry& entry);
    // The refusal of a start by this player now, if any.
    std::optional<Refusal> check_start(Entry& entry, std::string_view player, const Requester& requester);
    // Turns the room's auto start off and keeps its start for
    // take_auto_starts, when it is due (record_event asks after each event).
    void claim_auto_start(Entry& entry);
    // The room's relay as it stands and each member's figure for it
    // (version 2 rooms), after every change of the room.
    void settle_relay(Entry& entry) const;
    // The relays in the order this room's game would try them.
    std::vector<RelayEndpoint> ranked_relays(const Entry& entry) const;
    // A number in 1..2^31-1, as the game reads game ids and seeds.
    std::uint32_t draw_positive();
    // The room of a request made by a player: the name checked, the room found.
    Outcome<Entry*> room_for(std::string_view room_id, std::string_view player);
    std::string fresh_room_id();
    void record_finished(Entry& entry, std::string_view player);
    // The match is over for everyone: back to waiting, without a ticket.
    void end_game(Entry& entry);
    // Feature "results" (room_results.cpp): what a member's result says of
    // the room's ticket, and the room's outcome once its game is over.
    std::optional<Refusal> keep_verdict(Entry& entry, std::string_view player, const protocol::GameResult& result);
    void settle_outcome(Entry& entry);
    void count_game(const std::string& id, bool won, bool lost);
    void remember_ticket_ids(Entry& entry) const;
    // Whether a ban of the room holds the player or the requester.
    bool is_banned(const Entry& entry, std::string_view player, const Requester& requester) const;
    // What a join counts of its password: a refusal, or none to go on.
    std::optional<Refusal> admit_password(Entry& entry, const Requester& requester, const JoinPassword& password);
    void forget_old_tries(Entry& entry) const;
    // A refusal when the requester holds its share of memberships already.
    std::optional<Refusal> check_memberships(const Requester& requester) const;
    std::optional<Refusal> check_rooms_hosted(const Requester& requester) const;
    // A refusal when the request may not act as that member of the room.
    std::optional<Refusal> check_acting(const Entry& entry, std::string_view player, const Requester& requester);
    // A refusal of a nickname another id holds; or the hold taken for the
    // requester's id.
    std::optional<Refusal> check_name_hold(std::string_view player, const Requester& requester);
    void hold_name(std::string_view player, const Requester& requester);
    bool is_member(std::string_view id) const;
    void forget_stale_holds(Time now);
    // Takes the member out of the room; the room goes when it is empty.
    protocol::Room remove_member(Entry& entry, std::string_view player,
                                 std::string_view kind = protocol::event_kind::left);
    void remove(const Entry& entry);
    // The room of a change only its host makes, while it waits: the refusals
    // say what only the host may do and what a started game no longer allows.
    Outcome<Entry*> hosted_waiting_room(std::string_view room_id, std::string_view host, const Requester& requester,
                                        std::string_view only_host, std::string_view started);
    // The host changed what the others agreed to: they declare ready again.
    void ask_ready_again(Entry& entry, std::string_view host);
    // Puts a catalogue map into the room: its id, name and file.
    std::optional<Refusal> apply_map(Entry& entry, std::string_view map_id);
    // A refusal of a map the catalogue does not hold.
    std::optional<Refusal> check_map(std::string_view map_id) const;
    // The start positions of a room's map: the catalogue's map it names, or
    // the built-in map's.
    static StartPositions positions_in(std::shared_ptr<const MapCatalogue> catalogue);
    // Keeps the last events of a room that goes.
    void keep_closed(const Entry& entry);
    // The refusal of a request that acts as a player the room does not have:
    // for an id the host moved out lately, the kick's own text.
    Refusal absent(const Entry& entry, const Requester& requester) const;
    // The member that hosts once the host is gone: the first with a key; in
    // a version 1 room, the first at all when none has one. None: the room
    // closes.
    std::optional<std::size_t> next_host(const Entry& entry) const;

    struct Hold {
        std::string id;
        Time seen;
        // The held name's skeleton (name_skeleton).
        std::string skeleton;
    };
    using Holds = std::unordered_map<std::string, Hold>;
    // The holds with their index by skeleton.
    void put_hold(const std::string& folded, Hold hold);
    Holds::iterator erase_hold(Holds::iterator hold);
    void index_holds();

    // Each player id's games, with the number of the game that last counted
    // it (the oldest goes first past kept_records).
    struct KeptRecord {
        protocol::PlayerRecord record;
        std::uint64_t last = 0;

        bool operator==(const KeptRecord&) const = default;
    };
    std::map<std::string, KeptRecord, std::less<>> records_;
    std::uint64_t games_counted_ = 0;
    // A record's text, its part's and the snapshot's (without the id), and
    // back.
    static nlohmann::json record_json(const KeptRecord& kept);
    static KeptRecord record_from_json(const nlohmann::json& record);

    StoreLimits limits_;
    StoreClock clock_;
    std::uint64_t revision_ = 0;
    std::mt19937_64 random_;
    std::string run_tag_;
    std::uint64_t next_room_number_ = 1;
    // The relays configured, and the announced ones by name with their last
    // heartbeat.
    RelaySetup relays_;
    struct Heard {
        protocol::HeartbeatBody heartbeat;
        Time at;
        // The unix seconds its signature carried (0: kept before they were).
        std::uint64_t signed_seconds = 0;

        bool operator==(const Heard&) const = default;
    };
    std::map<std::string, Heard, std::less<>> heard_relays_;
    // The relays listed when the rooms' relays were last settled: a relay
    // heard anew or gone stale settles them again (expire()).
    std::vector<std::string> settled_listing_;
    std::vector<std::string> listing() const;
    void settle_relays_of_rooms();
    std::vector<Entry> entries_;
    // Folded nickname to the id holding it, and each id's folded nickname.
    Holds holds_;
    std::unordered_map<std::string, std::string> name_of_id_;
    // Each hold's skeleton to its folded nickname: look-alikes are held too.
    std::unordered_multimap<std::string, std::string> hold_skeletons_;
    // The rooms closed lately, oldest first, with their last events.
    struct Closed {
        protocol::Room room;
        EventLog events;
        Time at;

        bool operator==(const Closed&) const = default;
    };
    std::deque<Closed> closed_;
    // The ids moved out of their rooms lately, oldest first: what each is
    // told (kicked_events).
    struct Kick {
        std::string room_id;
        std::string id;
        protocol::Event event;
        protocol::Room room;
        Time at;

        bool operator==(const Kick&) const = default;
    };
    std::deque<Kick> kicks_;
    const Kick* kick_of(std::string_view room_id, std::string_view id) const;
    void record_kick(const Entry& entry, std::string id, protocol::Room room);
    void forget_old_kicks();
    Time holds_swept{};
    EventListener listener_;
    // The auto starts decided and not yet taken: this process's own, never
    // in a snapshot (the room's flag, turned off, is).
    std::vector<AutoStart> auto_starts_;
    std::shared_ptr<const MapCatalogue> catalogue_;
    StartPositions start_positions_;
    // Steady time points are kept as wall-clock milliseconds in a snapshot,
    // through one reading of both clocks taken at the first conversion.
    struct WallEpoch {
        Time steady;
        std::int64_t wall_ms = 0;
    };
    const WallEpoch& wall_epoch() const;
    mutable std::optional<WallEpoch> wall_epoch_;
    // Each room's text in the last snapshot written or read, so that a
    // snapshot encodes, and a restore decodes, only the rooms that changed.
    // A copy of the store starts without it.
    struct SnapshotCache;
    struct SnapshotCachePointer {
        SnapshotCachePointer() = default;
        SnapshotCachePointer(const SnapshotCachePointer&) {}
        SnapshotCachePointer(SnapshotCachePointer&&) = default;
        SnapshotCachePointer& operator=(const SnapshotCachePointer&) {
            cache.reset();
            return *this;
        }
        SnapshotCachePointer& operator=(SnapshotCachePointer&&) = default;
        std::shared_ptr<SnapshotCache> cache;
    };
    mutable SnapshotCachePointer snapshot_cache_;
    // The parts as last kept, and the holds and names changed since, each
    // with its value then (none: absent), while parts are tracked.
    struct PartsBaseline;
    std::shared_ptr<PartsBaseline> parts_;
    std::unordered_map<std::string, std::optional<Hold>> holds_before_;
    std::unordered_map<std::string, std::optional<std::string>> names_before_;
    std::unordered_map<std::string, std::optional<KeptRecord>> records_before_;
    // A room an operation reached, and may have changed.
    void note_room(const std::string& id);
    void note_hold(const std::string& folded);
    void note_name(const std::string& id);
    void note_record(const std::string& id);
    // Wall-clock milliseconds for a steady time point, and back.
    std::uint64_t wall_ms(Time time) const;
    Time steady_of(std::uint64_t wall_ms) const;
    // A room's line without its events, and a room from one and its events.
    std::string room_line(const Entry& entry) const;
    Result<Entry> room_from_line(std::string_view line, const std::vector<std::string>& events) const;
    std::string closed_line(const Closed& closed) const;
    Result<Closed> closed_from_line(std::string_view line) const;
    std::string lobby_line() const;
    Status lobby_from_line(std::string_view line);
    void write_lobby(nlohmann::json& lobby) const;
    Status read_lobby(const nlohmann::json& lobby);
    // The records as the snapshot keeps them (its "records"), and back:
    // none when the object holds no records.
    using Records = std::map<std::string, KeptRecord, std::less<>>;
    void write_records(nlohmann::json& state) const;
    static Result<std::optional<Records>> read_records(const nlohmann::json& state);
};

}  // namespace vantorel::server
