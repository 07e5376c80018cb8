#include "server/room_store.h"

// The store's hold of each keyed player's nickname: one name per id, held
// while the id is a member somewhere and for a while after it was last seen.
// A name is held in its folded form, and its look-alikes by its skeleton.

#include <algorithm>

#include "server/player_names.h"

namespace vantorel::server {

std::optional<Refusal> RoomStore::check_name_hold(std::string_view player, const Requester& requester) {
    const Time now = clock_();
    forget_stale_holds(now);
    const auto held_by_another = [&](const Hold& hold) {
        if (hold.id == requester.id) return false;
        return now - hold.seen < limits_.name_hold || is_member(hold.id);
    };
    const Refusal taken{RefusalKind::conflict, "昵称已被其他玩家使用，请换一个昵称"};
    const auto hold = holds_.find(fold_name(player));
    if (hold != holds_.end()) {
        // The id's own name, in any of its forms.
        if (hold->second.id == requester.id) return std::nullopt;
        if (held_by_another(hold->second)) return taken;
    }
    const std::string skeleton = name_skeleton(player);
    if (skeleton.empty()) return std::nullopt;
    const auto [first, last] = hold_skeletons_.equal_range(skeleton);
    for (auto look_alike = first; look_alike != last; ++look_alike) {
        const auto held = holds_.find(look_alike->second);
        if (held != holds_.end() && held_by_another(held->second)) return taken;
    }
    return std::nullopt;
}

void RoomStore::hold_name(std::string_view player, const Requester& requester) {
    if (requester.id.empty()) return;
    const std::string folded = fold_name(player);
    note_name(requester.id);
    std::string& held = name_of_id_[requester.id];
    // One name at a time: the one the id last used.
    if (!held.empty() && held != folded) {
        const auto old = holds_.find(held);
        if (old != holds_.end() && old->second.id == requester.id) erase_hold(old);
    }
    held = folded;
    put_hold(folded, Hold{requester.id, clock_(), name_skeleton(player)});
}

bool RoomStore::is_member(std::string_view id) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) {
        return std::any_of(entry.seats.begin(), entry.seats.end(),
                           [&](const Entry::Seat& seat) { return seat.added_by.id == id; });
    });
}

// At most once a minute, so that the holds' memory follows the ids seen in
// the last half hour.
void RoomStore::forget_stale_holds(Time now) {
    if (now - holds_swept < std::chrono::minutes(1)) return;
    holds_swept = now;
    for (auto it = holds_.begin(); it != holds_.end();) {
        if (now - it->second.seen < limits_.name_hold || is_member(it->second.id)) {
            ++it;
            continue;
        }
        note_name(it->second.id);
        name_of_id_.erase(it->second.id);
        it = erase_hold(it);
    }
}

void RoomStore::put_hold(const std::string& folded, Hold hold) {
    note_hold(folded);
    const auto [found, added] = holds_.try_emplace(folded, hold);
    if (!added) {
        if (found->second.skeleton == hold.skeleton) {
            found->second = std::move(hold);
            return;
        }
        erase_hold(found);
        holds_.emplace(folded, hold);
    }
    if (!hold.skeleton.empty()) hold_skeletons_.emplace(hold.skeleton, folded);
}

RoomStore::Holds::iterator RoomStore::erase_hold(Holds::iterator hold) {
    note_hold(hold->first);
    const auto [first, last] = hold_skeletons_.equal_range(hold->second.skeleton);
    for (auto look_alike = first; look_alike != last; ++look_alike) {
        if (look_alike->second == hold->first) {
            hold_skeletons_.erase(look_alike);
            break;
        }
    }
    return holds_.erase(hold);
}

// After the holds were read back: the index is not kept.
void RoomStore::index_holds() {
    hold_skeletons_.clear();
    for (const auto& [folded, hold] : holds_) {
        if (!hold.skeleton.empty()) hold_skeletons_.emplace(hold.skeleton, folded);
    }
}

}  // namespace vantorel::server
