#include "server/redis_keeper.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <random>

#include "server/redis_scripts.h"

namespace vantorel::server {
namespace {

std::string random_token() {
    std::random_device device;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::uint64_t number_of(std::string_view text) {
    std::uint64_t number = 0;
    std::from_chars(text.data(), text.data() + text.size(), number);
    return number;
}

void sleep_unless(const std::atomic<bool>& stopping, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (!stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

constexpr std::string_view room_prefix = "room:";
// A change that meets others' this many times in a row is given up (503).
constexpr int change_tries = 16;

}  // namespace

RedisKeeper::RedisKeeper(RedisStoreOptions options)
    : options_(std::move(options)),
      channel_(options_.prefix + "changes"),
      token_(random_token()),
      commands_(options_.address, options_.timeout) {}

RedisKeeper::~RedisKeeper() { stop_watching(); }

Result<std::unique_ptr<RedisKeeper>> RedisKeeper::open(RedisStoreOptions options, RoomStore& store) {
    const std::string where = options.address.describe();
    std::unique_ptr<RedisKeeper> keeper(new RedisKeeper(std::move(options)));
    if (Status connected = keeper->commands_.connect(); !connected) {
        return fail("cannot reach Redis at " + where + ": " + connected.error());
    }
    store.track_parts();
    for (int tries = 0; tries < change_tries; ++tries) {
        Result<Fetched> stored = keeper->fetch(keeper->commands_, {});
        if (!stored) return fail("cannot reach Redis at " + where + ": " + stored.error());
        const bool has_lobby = std::any_of(stored->parts.begin(), stored->parts.end(),
                                           [](const RoomStore::PartRead& part) { return part.name == "lobby"; });
        if (has_lobby) {
            if (Status taken = keeper->take(store, *stored); !taken) {
                return fail("the lobby's state in Redis at " + where + " cannot be read: " + taken.error());
            }
            return keeper;
        }
        // Nothing stored yet: this store's state becomes the shared one,
        // unless another process's came first.
        std::vector<std::pair<std::string, std::uint64_t>> stale;
        try {
            const Committed committed = keeper->commit(store, store.changed_parts(), nullptr, stale);
            if (committed == Committed::kept) return keeper;
        } catch (const StoreUnavailable& failed) {
            return fail("cannot reach Redis at " + where + ": " + failed.what());
        }
    }
    return fail("Redis at " + where + " changes too fast to be read");
}

EventListener RedisKeeper::listener(EventListener told) {
    told_ = std::move(told);
    return [this](std::string_view room_id) {
        if (changing_) {
            if (std::find(pending_rooms_.begin(), pending_rooms_.end(), room_id) == pending_rooms_.end()) {
                pending_rooms_.emplace_back(room_id);
            }
        } else if (told_) {
            told_(room_id);
        }
    };
}

Result<RedisReply> RedisKeeper::counted(RedisConnection& connection, const RedisScript& script,
                                        const std::vector<std::string_view>& arguments) {
    ++figures_.round_trips;
    Result<RedisReply> reply = connection.run(script, {}, arguments);
    if (!reply || reply->is_error()) ++figures_.failures;
    return reply;
}

Result<RedisKeeper::Fetched> RedisKeeper::fetch(RedisConnection& connection, const std::vector<std::string>& names) {
    std::vector<std::string_view> arguments{options_.prefix};
    std::vector<std::string> haves;
    haves.reserve(names.size());
    {
        std::lock_guard lock(newest_mutex_);
        for (const std::string& name : names) {
            const auto held = newest_held_.find(name);
            haves.push_back(std::to_string(held == newest_held_.end() ? 0 : held->second));
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        arguments.push_back(names[i]);
        arguments.push_back(haves[i]);
    }
    Result<RedisReply> reply = counted(connection, fetch_script, arguments);
    if (!reply) return reply.failure();
    if (reply->is_error()) return fail(reply->text);
    if (reply->kind != RedisReply::Kind::array || reply->items.empty()) return fail("an answer of the wrong kind");
    Fetched fetched;
    fetched.every_part = names.empty();
    fetched.counter = number_of(reply->items[0].text);
    if (fetched.every_part) fetched.heard = fetched.counter;
    for (std::size_t i = 1; i < reply->items.size(); ++i) {
        const RedisReply& item = reply->items[i];
        if (item.items.size() != 5) return fail("an answer of the wrong kind");
        RoomStore::PartRead part{item.items[0].text, std::nullopt, {}, number_of(item.items[4].text)};
        const std::uint64_t version = number_of(item.items[1].text);
        if (version != 0 && !part.name.starts_with("who:")) part.text = item.items[2].text;
        for (const RedisReply& event : item.items[3].items) part.events.push_back(event.text);
        fetched.parts.push_back(std::move(part));
        fetched.versions.push_back(version);
    }
    return fetched;
}

Status RedisKeeper::take(RoomStore& store, const Fetched& fetched) {
    // A part this process wrote after the parts were read stays as it is.
    std::vector<RoomStore::PartRead> parts;
    for (std::size_t i = 0; i < fetched.parts.size(); ++i) {
        const auto known = known_.find(fetched.parts[i].name);
        if (known != known_.end() && known->second > fetched.counter) continue;
        parts.push_back(fetched.parts[i]);
    }
    if (fetched.every_part) {
        for (const auto& [name, version] : known_) {
            // Read anew later: every part must be read at one counter.
            if (version > fetched.counter) return {};
        }
    }
    std::vector<RoomStore::PartRead> store_parts;
    for (const RoomStore::PartRead& part : parts) {
        if (!part.name.starts_with("who:")) store_parts.push_back(part);
    }
    if (Status applied = store.apply_parts(store_parts, fetched.every_part); !applied) return applied;
    if (fetched.every_part) {
        std::erase_if(known_, [](const auto& known) { return !known.first.starts_with("who:"); });
    }
    for (std::size_t i = 0; i < fetched.parts.size(); ++i) {
        const std::string& name = fetched.parts[i].name;
        auto known = known_.find(name);
        if (known != known_.end() && known->second > fetched.counter) continue;
        if (fetched.versions[i] == 0) {
            if (known != known_.end()) known_.erase(known);
        } else {
            known_[name] = fetched.versions[i];
        }
    }
    note_newest(store, store_parts, fetched.every_part);
    store.raise_revision(fetched.counter);
    applied_ = std::max(applied_, fetched.heard);
    return {};
}

void RedisKeeper::note_newest(const RoomStore& store, const std::vector<RoomStore::PartRead>& parts, bool every_part) {
    std::lock_guard lock(newest_mutex_);
    if (every_part) newest_held_.clear();
    for (const RoomStore::PartRead& part : parts) {
        if (!part.name.starts_with(room_prefix)) continue;
        const std::optional<std::uint64_t> newest =
            store.newest_event(std::string_view(part.name).substr(room_prefix.size()));
        if (newest) {
            newest_held_[part.name] = *newest;
        } else {
            newest_held_.erase(part.name);
        }
    }
}

bool RedisKeeper::confirm_current(RoomStore& store) {
    ++figures_.round_trips;
    Result<RedisReply> reply = commands_.command({"GET", options_.prefix + "counter"});
    if (!reply || reply->is_error()) {
        ++figures_.failures;
        unavailable(!reply ? reply.error() : reply->text);
    }
    const std::uint64_t counter = number_of(reply->text);
    if (applied_ >= counter) return true;
    {
        std::unique_lock lock(fetched_mutex_);
        fetched_more_.wait_for(lock, std::chrono::milliseconds(200), [&] { return fetched_heard_ >= counter; });
    }
    if (!refresh(store)) unavailable("the lobby's state cannot be read");
    if (applied_ < counter) {
        // Not heard in time: everything read anew.
        read_everything_ = true;
        if (!refresh(store)) unavailable("the lobby's state cannot be read");
    }
    return false;
}

void RedisKeeper::unavailable(const std::string& why) {
    note_unreachable(why);
    throw StoreUnavailable(why);
}

void RedisKeeper::note_unreachable(const std::string& why) {
    if (reachable_) {
        std::fprintf(stderr, "vantorel-lobby: Redis at %s: %s; answering 503 until it is back\n",
                     options_.address.describe().c_str(), why.c_str());
        std::fflush(stderr);
    }
    reachable_ = false;
}

void RedisKeeper::reached() {
    if (!reachable_) {
        std::fprintf(stderr, "vantorel-lobby: Redis at %s is back\n", options_.address.describe().c_str());
        std::fflush(stderr);
    }
    reachable_ = true;
}

std::optional<std::uint64_t> RedisKeeper::settle(const std::string& change_id) {
    ++figures_.settled;
    const auto give_up = std::chrono::steady_clock::now() + options_.settle;
    std::string why = "the change's outcome is unknown";
    while (std::chrono::steady_clock::now() < give_up) {
        Result<RedisReply> reply = counted(commands_, settle_script, {options_.prefix, change_id});
        if (reply && reply->kind == RedisReply::Kind::text) {
            if (reply->text == "abandoned") return std::nullopt;
            return number_of(reply->text);
        }
        if (!reply) why = reply.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Kept or not: the copy here may differ from the state kept.
    read_everything_ = true;
    unavailable(why);
}

RedisKeeper::Committed RedisKeeper::commit(RoomStore& store, const std::vector<RoomStore::PartWrite>& writes,
                                           AnswerOnce* once,
                                           std::vector<std::pair<std::string, std::uint64_t>>& stale) {
    const std::string change_id = token_ + "-" + std::to_string(++changes_made_);
    const std::string answer = once != nullptr ? once->answer() : std::string();
    const std::string answer_ms = once != nullptr ? std::to_string(once->kept.count()) : std::string();
    const std::string kept_events = std::to_string(protocol::kept_events);
    const std::string count = std::to_string(writes.size());
    std::vector<std::string> expected;
    std::vector<std::string> event_counts;
    expected.reserve(writes.size());
    event_counts.reserve(writes.size());
    std::vector<std::string_view> arguments{options_.prefix,
                                            token_,
                                            change_id,
                                            once != nullptr ? std::string_view(once->key) : std::string_view(),
                                            answer,
                                            answer_ms,
                                            kept_events,
                                            count};
    for (const RoomStore::PartWrite& write : writes) {
        const auto known = known_.find(write.name);
        expected.push_back(std::to_string(known == known_.end() ? 0 : known->second));
        event_counts.push_back(std::to_string(write.new_events.size()));
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const RoomStore::PartWrite& write = writes[i];
        arguments.push_back(write.name);
        arguments.push_back(expected[i]);
        arguments.push_back(write.name.starts_with("who:") ? "w" : write.text ? "s" : "d");
        arguments.push_back(write.text ? std::string_view(*write.text) : std::string_view());
        arguments.push_back(event_counts[i]);
        for (const std::string& event : write.new_events) arguments.push_back(event);
    }
    Result<RedisReply> reply = counted(commands_, commit_script, arguments);
    std::uint64_t counter = 0;
    if (!reply) {
        // Sent, perhaps run: known before anyone is answered.
        const std::optional<std::uint64_t> kept = settle(change_id);
        if (!kept) return Committed::abandoned;
        counter = *kept;
    } else if (reply->is_error() || reply->kind != RedisReply::Kind::array || reply->items.empty()) {
        unavailable(reply->is_error() ? reply->text : "an answer of the wrong kind");
    } else {
        const std::string& said = reply->items[0].text;
        if (said == "replayed" && once != nullptr && reply->items.size() == 2) {
            once->first = reply->items[1].text;
            return Committed::replayed;
        }
        if (said == "stale") {
            ++figures_.conflicts;
            for (std::size_t i = 1; i + 1 < reply->items.size(); i += 2) {
                stale.emplace_back(reply->items[i].text, number_of(reply->items[i + 1].text));
            }
            return Committed::stale;
        }
        if (said == "abandoned") return Committed::abandoned;
        if (said != "kept" || reply->items.size() != 2) unavailable("an answer of the wrong kind");
        counter = number_of(reply->items[1].text);
    }
    reached();
    for (const RoomStore::PartWrite& write : writes) {
        if (write.text) {
            known_[write.name] = counter;
        } else {
            known_.erase(write.name);
        }
    }
    // The versions of addresses and ids seen, forgotten past a bound: one
    // forgotten is learnt again from the change it meets.
    constexpr std::size_t known_at_most = 200000;
    if (known_.size() > known_at_most) {
        std::erase_if(known_, [](const auto& known) { return known.first.starts_with("who:"); });
    }
    store.keep_parts();
    store.raise_revision(counter);
    std::vector<RoomStore::PartRead> rooms;
    for (const RoomStore::PartWrite& write : writes) {
        if (write.name.starts_with(room_prefix)) rooms.push_back({write.name, std::nullopt, {}, 0});
    }
    note_newest(store, rooms, false);
    return Committed::kept;
}

void RedisKeeper::change_once(RoomStore& store, const std::function<void()>& operation, AnswerOnce* once) {
    if (!refresh(store)) unavailable("the lobby's state cannot be read");
    for (int tries = 0; tries < change_tries; ++tries) {
        changing_ = true;
        pending_rooms_.clear();
        try {
            operation();
        } catch (...) {
            changing_ = false;
            store.drop_changes();
            throw;
        }
        changing_ = false;
        const std::vector<RoomStore::PartWrite> writes = store.changed_parts();
        if (writes.empty()) {
            // A refusal, or nothing to change, said from the copy alone:
            // said again if the copy was behind.
            bool current = false;
            try {
                current = confirm_current(store);
            } catch (...) {
                store.drop_changes();
                throw;
            }
            if (!current) {
                store.drop_changes();
                continue;
            }
            if (once == nullptr) {
                store.keep_parts();
                return;
            }
        }
        std::vector<std::pair<std::string, std::uint64_t>> stale;
        Committed committed;
        try {
            committed = commit(store, writes, once, stale);
        } catch (...) {
            store.drop_changes();
            throw;
        }
        if (committed == Committed::kept) {
            const std::vector<std::string> rooms = std::move(pending_rooms_);
            pending_rooms_.clear();
            if (told_) {
                for (const std::string& room : rooms) told_(room);
            }
            return;
        }
        store.drop_changes();
        if (committed == Committed::replayed) return;
        if (committed == Committed::abandoned) unavailable("the change was not kept");
        // Written elsewhere since: the newer parts, and the operation again.
        // A count of an address's or id's rooms changed: every part anew.
        std::vector<std::string> names;
        bool counts = false;
        for (const auto& [name, version] : stale) {
            names.push_back(name);
            counts |= name.starts_with("who:");
        }
        Result<Fetched> newer = fetch(commands_, counts ? std::vector<std::string>{} : names);
        if (!newer) unavailable(newer.error());
        if (Status taken = take(store, *newer); !taken) unavailable(taken.error());
        for (const auto& [name, version] : stale) {
            if (name.starts_with("who:") && version <= newer->counter) {
                if (version == 0) {
                    known_.erase(name);
                } else {
                    known_[name] = version;
                }
            }
        }
    }
    unavailable("the change met others' too often");
}

void RedisKeeper::change(RoomStore& store, const std::function<void()>& operation) {
    change_once(store, operation, nullptr);
}

void RedisKeeper::change(RoomStore& store, const std::function<void()>& operation, AnswerOnce& once) {
    change_once(store, operation, &once);
}

bool RedisKeeper::refresh(RoomStore& store) {
    std::vector<Fetched> fetched;
    {
        std::lock_guard lock(fetched_mutex_);
        fetched.swap(fetched_);
    }
    for (const Fetched& batch : fetched) {
        if (Status taken = take(store, batch); !taken) {
            note_unreachable("the stored state cannot be read: " + taken.error());
            read_everything_ = true;
            return false;
        }
    }
    if (listening_ && !read_everything_) return true;
    // Nobody hears the others' changes: the copy is as fresh as a read.
    Result<Fetched> stored = fetch(commands_, {});
    if (!stored) {
        note_unreachable(stored.error());
        return false;
    }
    if (Status taken = take(store, *stored); !taken) {
        note_unreachable("the stored state cannot be read: " + taken.error());
        return false;
    }
    read_everything_ = false;
    reached();
    return true;
}

void RedisKeeper::catch_up(RoomStore& store, std::string_view room_id, std::uint64_t after) {
    const std::optional<std::uint64_t> newest = store.newest_event(room_id);
    if (newest && *newest >= after) return;
    Result<Fetched> room = fetch(commands_, {std::string(room_prefix) + std::string(room_id)});
    if (room) (void)take(store, *room);
}

void RedisKeeper::prepare_read(RoomStore& store) {
    if (!refresh(store)) throw StoreUnavailable("the lobby's state cannot be read");
    if (store.expiry_due()) change(store, [&] { store.expire(); });
}

void RedisKeeper::write_metrics(MetricsText& metrics) const {
    metrics.add("vantorel_lobby_redis_round_trips_total", "counter", "Scripts run on Redis.", figures_.round_trips);
    metrics.add("vantorel_lobby_redis_failures_total", "counter",
                "Round trips to Redis that failed: no answer in time, a lost connection or an error.",
                figures_.failures);
    metrics.add("vantorel_lobby_redis_conflicts_total", "counter",
                "Changes that met another process's change of the same parts and ran again.", figures_.conflicts);
    metrics.add("vantorel_lobby_redis_settled_total", "counter",
                "Changes whose answer from Redis was lost, asked after before the player was answered.",
                figures_.settled);
    metrics.add("vantorel_lobby_redis_listening", "gauge",
                "1 while this process hears the other processes' changes, else 0.", listening_ ? 1 : 0);
}

void RedisKeeper::watch(ChangedElsewhere changed) {
    stop_watching();
    changed_ = std::move(changed);
    stopping_ = false;
    subscriber_ = std::thread([this] { subscribe_loop(); });
    teller_ = std::thread([this] { tell_loop(); });
}

void RedisKeeper::tell_changed(std::optional<std::vector<std::string>> rooms) {
    std::lock_guard lock(tell_mutex_);
    if (!rooms) {
        to_tell_every_ = true;
    } else {
        to_tell_.insert(to_tell_.end(), rooms->begin(), rooms->end());
    }
    tell_more_.notify_all();
}

// The service's lock is taken here, never on the subscriber's thread: a
// change that waits, under that lock, for the subscriber to hear of others'
// changes does not wait for itself.
void RedisKeeper::tell_loop() {
    while (true) {
        std::optional<std::vector<std::string>> rooms;
        {
            std::unique_lock lock(tell_mutex_);
            tell_more_.wait(lock, [&] { return stopping_ || to_tell_every_ || !to_tell_.empty(); });
            if (stopping_) return;
            if (!to_tell_every_) {
                std::sort(to_tell_.begin(), to_tell_.end());
                to_tell_.erase(std::unique(to_tell_.begin(), to_tell_.end()), to_tell_.end());
                rooms = std::move(to_tell_);
            }
            to_tell_.clear();
            to_tell_every_ = false;
        }
        changed_(rooms);
    }
}

void RedisKeeper::stop_watching() {
    {
        std::lock_guard lock(tell_mutex_);
        stopping_ = true;
        tell_more_.notify_all();
    }
    if (subscriber_.joinable()) subscriber_.join();
    if (teller_.joinable()) teller_.join();
    listening_ = false;
}

void RedisKeeper::subscribe_loop() {
    RedisConnection listening(options_.address, options_.timeout);
    RedisConnection reading(options_.address, options_.timeout);
    bool subscribed = false;
    std::uint64_t heard = 0;
    const auto pass_on = [&](Fetched fetched) {
        std::lock_guard lock(fetched_mutex_);
        fetched_heard_ = std::max(fetched_heard_, fetched.heard);
        fetched_.push_back(std::move(fetched));
        fetched_more_.notify_all();
    };
    const auto read_parts = [&](const std::vector<std::string>& names, std::uint64_t counter) {
        Result<Fetched> fetched = fetch(reading, names);
        if (!fetched) return false;
        if (!names.empty()) fetched->heard = counter;
        pass_on(std::move(*fetched));
        return true;
    };
    while (!stopping_) {
        if (!subscribed || read_everything_) {
            if (!subscribed) {
                if (Status connected = listening.connect(); connected) {
                    Result<RedisReply> reply = listening.command({"SUBSCRIBE", channel_});
                    subscribed = reply && !reply->is_error();
                }
            }
            // Changes made while nobody listened went unheard.
            if (!subscribed || !read_parts({}, 0)) {
                listening.disconnect();
                subscribed = false;
                sleep_unless(stopping_, std::chrono::milliseconds(200));
                continue;
            }
            read_everything_ = false;
            listening_ = true;
            heard = 0;
            tell_changed(std::nullopt);
            continue;
        }
        // Short, so that stopping never waits long.
        Result<std::optional<RedisReply>> push = listening.next_push(std::chrono::milliseconds(50));
        if (!push) {
            subscribed = false;
            listening_ = false;
            continue;
        }
        if (!*push) continue;
        const RedisReply& message = **push;
        if (message.kind != RedisReply::Kind::array || message.items.size() != 3 ||
            message.items[0].text != "message") {
            continue;
        }
        // "<token>\n<counter>\n<part>…"
        std::vector<std::string> lines = split_lines(message.items[2].text);
        if (lines.size() < 2) continue;
        const std::uint64_t counter = number_of(lines[1]);
        // A message missed: every part is read again.
        const bool missed = heard != 0 && counter != heard + 1;
        heard = counter;
        if (missed) {
            read_everything_ = true;
            continue;
        }
        if (lines[0] == token_) {
            // This process's own change, in the copy already.
            Fetched own;
            own.counter = counter;
            own.heard = counter;
            pass_on(std::move(own));
            continue;
        }
        const std::vector<std::string> names(lines.begin() + 2, lines.end());
        if (!read_parts(names, counter)) {
            read_everything_ = true;
            continue;
        }
        std::vector<std::string> rooms;
        for (const std::string& name : names) {
            if (name.starts_with(room_prefix)) rooms.push_back(name.substr(room_prefix.size()));
        }
        tell_changed(std::move(rooms));
    }
}

}  // namespace vantorel::server
