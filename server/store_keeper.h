#pragma once

// Where the lobby's state is kept between operations: in this process's
// memory (the room store itself), or in Redis, where any number of lobby
// processes share it. The rules stay in the one RoomStore either way; a
// keeper only decides what state the store starts an operation from and
// where the state it ends with goes.
//
// Every call is made under the service's lock, but for watch's callback,
// which comes on a thread of the keeper's own.

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "server/lobby_metrics.h"
#include "server/room_store.h"

namespace vantorel::server {

// The kept state cannot be reached: the request gets 503, the process goes
// on, and a later request tries again.
class StoreUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A change answered once for its request id: the answer it gives is kept
// with the change, and a first answer kept for the same key stands instead
// of the change (first is set, and the change is not made).
struct AnswerOnce {
    std::string key;
    std::chrono::milliseconds kept{60000};
    // The change's answer, encoded, once the operation ran.
    std::function<std::string()> answer;
    std::optional<std::string> first;
};

class StoreKeeper {
public:
    // Rooms that recorded events in another process; none: any room may
    // have (messages may have been missed).
    using ChangedElsewhere = std::function<void(const std::optional<std::vector<std::string>>& rooms)>;

    virtual ~StoreKeeper() = default;

    // The listener to give the store: it tells `told` of each room with a
    // new event once the change that recorded it is kept.
    virtual EventListener listener(EventListener told) = 0;
    // Runs the operation on the store as one change of the lobby's state:
    // it sees every change kept before it, and no other change comes
    // between its start and its end. Throws StoreUnavailable, the operation
    // run or not.
    virtual void change(RoomStore& store, const std::function<void()>& operation) = 0;
    // Whether change(store, operation, once) keeps answers itself;
    // otherwise the caller keeps them, under the lock.
    virtual bool keeps_answers() const { return false; }
    virtual void change(RoomStore& store, const std::function<void()>& operation, AnswerOnce& once) {
        (void)once;
        change(store, operation);
    }
    // Makes the store the state as kept, with its due expiry done, for a
    // read. Throws StoreUnavailable.
    virtual void prepare_read(RoomStore& store) = 0;
    // Brings the store up to the state as kept without changing it; false
    // when that cannot be reached (the store stays as last known).
    virtual bool refresh(RoomStore& store) = 0;
    // Before a room's events are answered from the store: an `after`
    // beyond the room's newest event there may be one another process
    // kept and this one has not heard of yet; the room is then read as
    // kept. Never throws (the store stays as last known).
    virtual void catch_up(RoomStore& store, std::string_view room_id, std::uint64_t after) {
        (void)store;
        (void)room_id;
        (void)after;
    }
    // The keeper's own figures for GET /metrics.
    virtual void write_metrics(MetricsText& metrics) const { (void)metrics; }
    // Starts telling of the changes other processes make.
    virtual void watch(ChangedElsewhere changed) { (void)changed; }
    // Stops telling; no callback runs once this returns.
    virtual void stop_watching() {}
};

// The state is the store's own, in this process.
class MemoryKeeper final : public StoreKeeper {
public:
    EventListener listener(EventListener told) override { return told; }
    void change(RoomStore&, const std::function<void()>& operation) override { operation(); }
    void prepare_read(RoomStore& store) override { store.expire(); }
    bool refresh(RoomStore&) override { return true; }
};

}  // namespace vantorel::server
