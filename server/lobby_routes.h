#pragma once

// The HTTP face of the lobby, free of any HTTP library: the routes of the
// client's API, versions 1 and 2, on top of the room store, the checks of a
// request's head made before any body is read, and the answers. Every answer
// is JSON; every refusal is a 4xx status with {"error": "<text shown to the
// player>"}.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "protocol/lobby_relays.h"
#include "protocol/lobby_v2.h"
#include "protocol/relay_signature.h"
#include "protocol/request_bodies.h"
#include "protocol/wire_records.h"
#include "server/bounded_work.h"
#include "server/http_answer.h"
#include "server/identity_limits.h"
#include "server/lobby_answers.h"
#include "server/lobby_metrics.h"
#include "server/request_rate.h"
#include "server/request_replay.h"
#include "server/room_store.h"
#include "server/route_paths.h"
#include "server/store_keeper.h"

namespace vantorel::server {

// What is known of a request once its head has arrived.
struct RequestHead {
    std::string_view method;
    // Request line and header lines, in bytes.
    std::size_t head_bytes = 0;
    bool has_transfer_encoding = false;
    // The Content-Length header's text, when there is one.
    std::optional<std::string_view> content_length;
};

struct HeadLimits {
    std::size_t head_bytes = 8 * 1024;
    // The largest body read and served (413 above it).
    std::size_t body_bytes = 16 * 1024;
    // A body declared longer than this is refused without reading it. Up to
    // it, an oversized body is read and dropped first, so that the client,
    // which sends everything before it reads, gets the 413 rather than a
    // reset.
    std::size_t drained_body_bytes = 1024 * 1024;
};

// What to do with the body of a request whose head passed.
struct BodyPlan {
    std::size_t declared = 0;
    // Read and dropped, then answered with 413.
    bool drain_then_refuse = false;
};

// A refusal of the head (405, 411, 413, 431, 400), or how to read the body.
std::variant<HttpAnswer, BodyPlan> check_request_head(const RequestHead& head, const HeadLimits& limits);

struct HttpRequest {
    std::string_view method;
    // The raw request target: path and query, escapes undecoded.
    std::string_view target;
    std::string_view body;
    // The client's address (the proxy's word for it when it came through
    // the trusted proxy) as the per-address limits count it: see limit_key.
    std::string_view client_address;
    // The If-None-Match header, when there is one.
    std::optional<std::string_view> if_none_match;
    // The version 2 headers (protocol/lobby_v2.h), when there are.
    std::optional<std::string_view> protocol;
    std::optional<std::string_view> authorization;
    std::optional<std::string_view> request_id;
};

// An events request with nothing new to tell yet, as it waits.
struct EventsWait {
    std::string room_id;
    std::uint64_t after = 0;
    // The asking player's id, and its client address as the limits count it.
    std::string player_id;
    std::string address;
    std::chrono::steady_clock::time_point deadline;
};

// Takes an events request to answer later, or gives its answer now (a
// refusal, say). Called under the store's lock.
using EventsHolder = std::function<std::optional<HttpAnswer>(const EventsWait&)>;

// Answers a request that waited, once, from any thread.
using Reply = std::function<void(HttpAnswer)>;

// How the HTTP side lets a request wait for its answer.
struct Waiting {
    EventsHolder events;
    // Suspends the request now and gives what answers it later: for a start
    // whose relay allocation runs elsewhere. Empty: such a request is
    // answered before serve returns.
    std::function<Reply()> later;
};

// Whether the request is a version 2 one (its X-Lobby-Protocol header).
bool is_version_2(const HttpRequest& request);

// Whether an If-None-Match header names the entity tag (or is "*").
bool etag_matches(std::string_view if_none_match, std::string_view etag);

// How often chat lines may come: from one player id, from all players of
// one address, and into one room.
struct ChatRates {
    RateLimit per_player{1, 5};
    RateLimit per_address{20, 20};
    RateLimit per_room{5, 5};
};

// What the service allows beyond the store's limits, and how it describes
// itself in GET /api/server.
struct LobbyPolicy {
    // The state-changing requests one client address may make without a key.
    RateLimit requests_per_address;
    IdentityRates identity;
    ChatRates chat;
    // Room passwords hashed (create, join, the host's change) for one client
    // address, and how many hashes run at once (0: half the processor's
    // threads): each costs tens of milliseconds.
    RateLimit password_hashes_per_address{2, 10};
    unsigned password_hashes_at_once = 0;
    // Version 1 requests that change state are refused.
    bool require_identity = false;
    std::string name = "Vantorel 对战大厅";
    // The relays allowed to announce themselves, each name with its secret
    // (--relay-secrets), and how long a relay may take to allocate a game's
    // ids before the next is tried.
    std::map<std::string, std::string, std::less<>> relay_secrets;
    std::chrono::milliseconds relay_timeout{3000};
    // The relays tried for one start at most: each may take relay_timeout,
    // and the start's answer has to come within the connection's deadline.
    std::size_t relays_per_start = 3;
    // The starts whose ids are being allocated at once, each on a thread off
    // the connections' (the allocation may take relays_per_start times
    // relay_timeout), and how many more may wait for one; a start beyond
    // them is refused (503).
    unsigned allocating_starts = 8;
    std::size_t waiting_starts = 64;
    std::string motd = "欢迎！请文明游戏。";
};

class LobbyService {
public:
    // Without a keeper the state is the store's own, in this process.
    LobbyService(RoomStore store, const protocol::UpdateResponse& update, LobbyPolicy policy = {},
                 std::unique_ptr<StoreKeeper> keeper = nullptr);
    LobbyService(const LobbyService&) = delete;
    LobbyService& operator=(const LobbyService&) = delete;

    // Answers at once; an events request that would wait gets the current
    // state, and a start waits for its relay on the calling thread.
    HttpAnswer handle(const HttpRequest& request);
    // As handle, but an events request with nothing new goes to the
    // waiting's holder, and a start, given a way to answer it later, waits
    // for its relay off this thread (none: the request is held, to be
    // answered later).
    std::optional<HttpAnswer> serve(const HttpRequest& request, const Waiting& waiting);

    // Told of every event recorded, under the store's lock.
    void set_event_listener(EventListener listener);
    // The answer to a waiting events request now. Only under the store's
    // lock: from the event listener, a holder, or with_store.
    HttpAnswer events_now(const EventsWait& wait) const;

    // Runs action(RoomStore&) under the store's lock, as one change of the
    // lobby's state, and gives its result. Throws StoreUnavailable (serve
    // answers 503).
    template <typename Action>
    auto with_store(Action&& action) {
        return with_store(std::forward<Action>(action), [](const auto&...) {});
    }
    // As with_store, and kept(result) runs once the change is kept, still
    // under the lock.
    template <typename Action, typename Kept>
    auto with_store(Action&& action, Kept&& kept) {
        std::lock_guard lock(mutex_);
        using Value = std::invoke_result_t<Action, RoomStore&>;
        if constexpr (std::is_void_v<Value>) {
            keeper_->change(store_, [&] { action(store_); });
            kept();
        } else {
            std::optional<Value> value;
            keeper_->change(store_, [&] { value.emplace(action(store_)); });
            kept(*value);
            return std::move(*value);
        }
    }
    // For an action that only reads: the state as kept, due expiry done.
    // Throws StoreUnavailable.
    template <typename Action>
    auto with_current_store(Action&& action) {
        std::lock_guard lock(mutex_);
        keeper_->prepare_read(store_);
        return std::forward<Action>(action)(store_);
    }
    // The store brought up to date as far as the keeper can, never throwing:
    // for answering held requests, which then get 503 if it could not.
    template <typename Action>
    auto with_store_as_known(Action&& action) {
        std::lock_guard lock(mutex_);
        current_ = keeper_->refresh(store_);
        return std::forward<Action>(action)(store_);
    }
    // No callback of the keeper comes once this returns.
    void stop_watching() { keeper_->stop_watching(); }

    // The figures an operator watches (GET /metrics), those of the held
    // requests written by the caller, who holds them.
    void write_metrics(MetricsText& metrics);

private:
    // The room list as encoded for one store revision.
    struct EncodedRooms {
        std::uint64_t revision = 0;
        // As version 1 and version 2 requests see them.
        std::shared_ptr<const std::string> body;
        std::shared_ptr<const std::string> v2_body;
        std::string etag;
    };

    // A request as its route's handler sees it.
    struct Call {
        const HttpRequest& http;
        // The ids its path carries.
        PathIds ids;
        Requester requester;
        const Waiting& waiting;
    };
    // A route's answer; none when the request waits for it.
    using Serve = std::optional<HttpAnswer> (*)(LobbyService&, const Call&);
    // One row of the table. `serve` is made by answer<handler> for a route
    // without a body, and by with_body<decode, handler> for one whose body
    // decode reads: the handler then takes the record decoded, and a body
    // that does not decode is refused before it runs.
    struct Route {
        std::string_view method;
        // Segments; "{room}" stands for a room id, "{map}" for a map id.
        std::string_view pattern;
        // The first version whose requests it serves.
        int since;
        Serve serve;
    };
    static std::span<const Route> routes();
    template <auto handler>
    static std::optional<HttpAnswer> answer(LobbyService& service, const Call& call);
    template <auto decode, auto handler>
    static std::optional<HttpAnswer> with_body(LobbyService& service, const Call& call);

    std::optional<HttpAnswer> serve_route(const HttpRequest& request, const Waiting& waiting);
    // A request's route for the figures: its method and pattern.
    static std::string route_of(const HttpRequest& request);
    void changed_elsewhere(const std::optional<std::vector<std::string>>& rooms);
    std::optional<HttpAnswer> dispatch(const HttpRequest& request, const Requester& requester, const Waiting& waiting);
    HttpAnswer server_info(const Call& call);
    HttpAnswer list_rooms(const Call& call);
    HttpAnswer update(const Call& call);
    HttpAnswer me(const Call& call);
    HttpAnswer create(const Call& call, const protocol::CreateRoomRequest& body);
    HttpAnswer close(const Call& call);
    HttpAnswer join(const Call& call, const protocol::JoinBody& body);
    HttpAnswer leave(const Call& call, const std::string& player);
    HttpAnswer ready(const Call& call, const ReadyChange& change);
    HttpAnswer game_ended(const Call& call, const protocol::GameEndedBody& body);
    HttpAnswer kick(const Call& call, const protocol::KickBody& body);
    HttpAnswer chat(const Call& call, const protocol::ChatBody& line);
    HttpAnswer options(const Call& call, const protocol::OptionsBody& body);
    HttpAnswer computers(const Call& call, const protocol::ComputersBody& body);
    HttpAnswer list_maps(const Call& call);
    HttpAnswer map_file(const Call& call);
    HttpAnswer map_preview(const Call& call);
    HttpAnswer choose_map(const Call& call, const protocol::MapBody& body);
    HttpAnswer set_room_password(const Call& call, const protocol::PasswordBody& body);
    // The events route (lobby_events.cpp): may wait.
    std::optional<HttpAnswer> events(const Call& call);
    // The relays (lobby_relays.cpp).
    HttpAnswer relay_heartbeat(const HttpRequest& request);
    HttpAnswer list_relays(const Call& call);
    HttpAnswer choose_relay(const Call& call, const protocol::RelayChoiceBody& body);
    HttpAnswer relay_pings(const Call& call, const protocol::RelayPingsBody& body);
    // The start: decided under the lock; the ids allocated outside it, on
    // a thread of starts_ when the request may wait; the start made under
    // it again.
    std::optional<HttpAnswer> start(const Call& call, const std::string& player);
    Outcome<protocol::Room> start_with_relay(const StartPlan& plan, const Requester& requester);
    // Auto start: the host's flag, and the starts the store decided during a
    // request, each made after it as the host's start is (start_with_relay,
    // on a thread of starts_ when the request may wait).
    HttpAnswer set_auto_start(const Call& call, const protocol::AutoStartBody& body);
    void run_auto_starts(const Waiting& waiting);
    // A slot for one password hash of the caller's, or the refusal (429, 503).
    std::variant<HashingSlots::Slot, HttpAnswer> hashing_slot(const Call& call);
    // The catalogue map a {map} segment names, or the refusal to answer.
    std::variant<const CatalogueMap*, HttpAnswer> catalogue_map(const Call& call);
    // The store's answer, or the first answer to the request's X-Request-Id.
    template <typename Operation>
    HttpAnswer answered_once(const Call& call, Operation&& operation);
    HttpAnswer rooms_answer(std::optional<std::string_view> if_none_match, bool v2);

    std::mutex mutex_;
    RoomStore store_;
    // The store's, set before it serves: read without the lock.
    std::shared_ptr<const MapCatalogue> maps_;
    const LobbyPolicy policy_;
    RateLimiter requests_;
    IdentityLimits identities_;
    RateLimiter chat_per_player_;
    RateLimiter chat_per_address_;
    RateLimiter chat_per_room_;
    RateLimiter password_hashes_;
    HashingSlots hashing_;
    // Guarded by mutex_.
    RequestReplay replay_;
    // The relays' signed heartbeats seen, under its own lock.
    std::mutex relay_signatures_mutex_;
    protocol::RelaySignatureCheck relay_signatures_;
    const std::shared_ptr<const std::string> server_body_;
    // The newest room list encoded, under its own lock: encoding happens
    // outside the store's lock, from a copy of the rooms.
    std::mutex rooms_mutex_;
    std::shared_ptr<const EncodedRooms> rooms_;
    const std::shared_ptr<const std::string> update_body_;
    // Guarded by mutex_: who hears of events, and whether the store was
    // current at the last refresh.
    EventListener told_;
    bool current_ = true;
    // Guarded by mutex_: the held requests' answers encoded at one store
    // revision, by room and the event asked after.
    struct HeldAnswers {
        std::uint64_t revision = 0;
        std::map<std::pair<std::string, std::uint64_t>, HttpAnswer> answers;
    };
    mutable HeldAnswers held_answers_;
    RequestCounts answered_;
    std::atomic<std::uint64_t> held_total_ = 0;
    // Last: its thread ends before the rest goes.
    std::unique_ptr<StoreKeeper> keeper_;
    // The starts allocating their relays: its threads end before the store
    // and the keeper go.
    BoundedWork starts_;
};

}  // namespace vantorel::server
