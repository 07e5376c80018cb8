// Room passwords: who may try one, how often, and the host's change of it.
// The hashes are made and compared by the caller, outside the store's lock
// (room_password.h); the store keeps them and counts the tries.

#include <algorithm>

#include "server/room_rules.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

// Tries count per player id; a request without a key per address.
std::string who_tries(const Requester& requester) {
    return requester.id.empty() ? "address " + requester.address : "id " + requester.id;
}

}  // namespace

void RoomStore::forget_old_tries(Entry& entry) const {
    const Time now = clock_();
    std::erase_if(entry.tries,
                  [&](const Entry::PasswordTry& tried) { return now - tried.at >= password_tries_window; });
}

Outcome<std::optional<PasswordHash>> RoomStore::password_to_check(std::string_view room_id, std::string_view player,
                                                                  const Requester& requester, bool password_given) {
    using Check = std::optional<PasswordHash>;
    Outcome<Entry*> found = room_for(room_id, player);
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    // What join refuses anyway is not worth a hash: it refuses it itself.
    if (!entry.password) return Check{};
    if (entry.room.protocol && (!requester.v2 || requester.id.empty())) return Check{};
    if (find_member(entry.room, player) != nullptr || is_banned(entry, player, requester)) return Check{};
    if (!password_given) return wrong_password();
    forget_old_tries(entry);
    const std::string who = who_tries(requester);
    const auto tried = std::count_if(entry.tries.begin(), entry.tries.end(),
                                     [&](const Entry::PasswordTry& one) { return one.who == who; });
    if (static_cast<std::size_t>(tried) >= password_tries || entry.tries.size() >= kept_password_tries) {
        return too_many_password_tries();
    }
    // Taken before the comparison, so that tries made at once are counted
    // at once: no more than five hashes run for one requester and room.
    entry.tries.push_back({who, clock_()});
    return Check{*entry.password};
}

std::optional<Refusal> RoomStore::admit_password(Entry& entry, const Requester& requester,
                                                 const JoinPassword& password) {
    // Compared with a password the room no longer has: the host changed it
    // meanwhile, and the try says nothing of the new one.
    const bool stale = password.compared && password.compared != entry.password;
    if (password.compared && (password.matched || stale)) {
        const std::string who = who_tries(requester);
        const auto last = std::find_if(entry.tries.rbegin(), entry.tries.rend(),
                                       [&](const Entry::PasswordTry& one) { return one.who == who; });
        if (last != entry.tries.rend()) entry.tries.erase(std::next(last).base());
    }
    if (!entry.password) return std::nullopt;
    if (!password.compared || stale || !password.matched) return wrong_password();
    return std::nullopt;
}

std::optional<Refusal> RoomStore::check_password_change(std::string_view room_id, std::string_view host,
                                                        const Requester& requester) {
    Outcome<Entry*> found = room_for(room_id, host);
    if (!found) return found.refusal();
    Entry& entry = *found.value();
    const protocol::Member* member = find_member(entry.room, host);
    if (member == nullptr) return absent(entry, requester);
    if (auto refused = check_acting(entry, host, requester)) return refused;
    if (!member->host) return forbidden("只有房主可以设置房间密码");
    // A version 1 client could never send it: its rooms keep the flag alone.
    if (!entry.room.protocol) return conflict("此房间不支持设置密码");
    return std::nullopt;
}

Outcome<protocol::Room> RoomStore::set_password(std::string_view room_id, std::string_view host,
                                                const Requester& requester, std::optional<PasswordHash> password) {
    if (auto refused = check_password_change(room_id, host, requester)) return *refused;
    Entry& entry = *find(room_id);
    if (!entry.password && !password) return entry.room;
    entry.password = std::move(password);
    // The wrong tries were tries of another password.
    entry.tries.clear();
    entry.room.require_password = entry.password.has_value();
    settle(entry.room);
    touch(entry);
    record_event(entry, protocol::event_kind::changed, host);
    return entry.room;
}

}  // namespace vantorel::server
