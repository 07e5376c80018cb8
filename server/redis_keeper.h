#pragma once

// The lobby's state in Redis, shared by every lobby process that names the
// same server and prefix, a key per part of the state (RoomStore's parts:
// a room, a closed room, a name hold, an id's name, an id's record, the
// lobby's numbers and relays, and a version alone per address and id that
// counts rooms):
//
//   PREFIX part:<name>    a part's text
//   PREFIX events:<room>  a room's events, the newest kept ones
//   PREFIX versions       each part's version: the counter of the change
//                         that last wrote it
//   PREFIX parts          the names of the parts there are
//   PREFIX who:…          an address's or id's version, expiring
//   PREFIX counter        counts every change kept (the ETag's counter)
//   PREFIX done:<change>  the counter a change was kept at, or "abandoned"
//   PREFIX answer:<key>   the first answer to a request id, expiring
//   PREFIX changes        the channel each change is told on, with the
//                         parts it wrote
//
// A change runs on this process's copy of the state; the parts it changed
// are then written by one script, only if none of them was written
// elsewhere since the copy had it (else the copy takes the newer parts and
// the change runs again). Changes of different rooms go on side by side.
// A subscriber thread hears the others' changes and reads the parts they
// name on a connection of its own, so that the copy, and every read made
// from it, is fresh without a round trip under the service's lock.
//
// A change whose answer is lost is settled before the player is answered:
// the process marks the change abandoned unless it was kept, and the script
// does not keep a change so marked.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/result.h"
#include "server/redis_connection.h"
#include "server/store_keeper.h"

namespace vantorel::server {

struct RedisStoreOptions {
    RedisAddress address;
    // Every key and the channel begin with it.
    std::string prefix = "vantorel-lobby:";
    // One round trip's time limit.
    std::chrono::milliseconds timeout{2000};
    // How long a change whose answer was lost is asked after.
    std::chrono::milliseconds settle{6000};
};

// What the keeper did, for the operator.
struct RedisFigures {
    std::atomic<std::uint64_t> round_trips = 0;
    std::atomic<std::uint64_t> failures = 0;
    std::atomic<std::uint64_t> conflicts = 0;
    std::atomic<std::uint64_t> settled = 0;
};

class RedisKeeper final : public StoreKeeper {
public:
    // Connects, and makes the store's state the shared one: the store's own
    // when Redis holds none yet (its rooms, demo rooms say, become
    // everyone's), Redis's otherwise. A failure when Redis cannot be reached
    // or its state cannot be read.
    static Result<std::unique_ptr<RedisKeeper>> open(RedisStoreOptions options, RoomStore& store);
    ~RedisKeeper() override;

    EventListener listener(EventListener told) override;
    void change(RoomStore& store, const std::function<void()>& operation) override;
    bool keeps_answers() const override { return true; }
    void change(RoomStore& store, const std::function<void()>& operation, AnswerOnce& once) override;
    void prepare_read(RoomStore& store) override;
    bool refresh(RoomStore& store) override;
    void catch_up(RoomStore& store, std::string_view room_id, std::uint64_t after) override;
    void watch(ChangedElsewhere changed) override;
    void stop_watching() override;
    void write_metrics(MetricsText& metrics) const override;

    const RedisFigures& figures() const { return figures_; }

private:
    explicit RedisKeeper(RedisStoreOptions options);

    // Parts read from Redis at one counter.
    struct Fetched {
        std::uint64_t counter = 0;
        // Every change up to this counter is in the copy once it is taken.
        std::uint64_t heard = 0;
        std::vector<RoomStore::PartRead> parts;
        std::vector<std::uint64_t> versions;
        bool every_part = false;
    };
    enum class Committed { kept, replayed, stale, abandoned };

    Result<Fetched> fetch(RedisConnection& connection, const std::vector<std::string>& names);
    // Takes parts read into the store, those the store knows newer left out.
    Status take(RoomStore& store, const Fetched& fetched);
    void change_once(RoomStore& store, const std::function<void()>& operation, AnswerOnce* once);
    // Writes the store's changed parts; stale: the names written elsewhere.
    Committed commit(RoomStore& store, const std::vector<RoomStore::PartWrite>& writes, AnswerOnce* once,
                     std::vector<std::pair<std::string, std::uint64_t>>& stale);
    // Whether a change whose answer was lost was kept: its counter, or none
    // when it was not (and now never is). Throws when that cannot be known.
    std::optional<std::uint64_t> settle(const std::string& change_id);
    Result<RedisReply> counted(RedisConnection& connection, const RedisScript& script,
                               const std::vector<std::string_view>& arguments);
    [[noreturn]] void unavailable(const std::string& why);
    void note_unreachable(const std::string& why);
    void reached();
    void subscribe_loop();

    const RedisStoreOptions options_;
    const std::string channel_;
    // This process on the channel: its own messages are not news to it.
    const std::string token_;
    RedisFigures figures_;

    // Under the service's lock.
    RedisConnection commands_;
    std::unordered_map<std::string, std::uint64_t> known_;
    std::uint64_t changes_made_ = 0;
    bool changing_ = false;
    std::vector<std::string> pending_rooms_;
    EventListener told_;
    bool reachable_ = true;

    // Every change up to this counter is in the copy (under the service's
    // lock).
    std::uint64_t applied_ = 0;
    // Whether the copy holds every change kept so far: when not, waits a
    // little for the subscriber to hear of them and takes what it read.
    // For a change that wrote nothing, whose answer came from the copy
    // alone.
    bool confirm_current(RoomStore& store);

    // Each room's newest event in the copy, so that a read of the room
    // brings only the events after it; under its own lock.
    void note_newest(const RoomStore& store, const std::vector<RoomStore::PartRead>& parts, bool every_part);
    std::mutex newest_mutex_;
    std::unordered_map<std::string, std::uint64_t> newest_held_;

    // What the subscriber read, for the next refresh, under its own lock;
    // told when more comes.
    std::mutex fetched_mutex_;
    std::condition_variable fetched_more_;
    std::uint64_t fetched_heard_ = 0;
    std::vector<Fetched> fetched_;
    // Set when a refresh could not take what was read: read every part anew.
    std::atomic<bool> read_everything_ = false;
    // Whether the subscriber hears every change, its copy read after it
    // subscribed.
    std::atomic<bool> listening_ = false;

    // The rooms the subscriber heard of, told by a thread of their own.
    void tell_changed(std::optional<std::vector<std::string>> rooms);
    void tell_loop();
    std::mutex tell_mutex_;
    std::condition_variable tell_more_;
    std::vector<std::string> to_tell_;
    bool to_tell_every_ = false;

    ChangedElsewhere changed_;
    std::atomic<bool> stopping_ = false;
    std::thread subscriber_;
    std::thread teller_;
};

}  // namespace vantorel::server
