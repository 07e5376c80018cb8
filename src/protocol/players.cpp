#include "protocol/players.h"

#include <algorithm>

#include "common/text.h"

namespace vantorel::protocol {
namespace {

template <typename Entry>
const Entry* find_named(const std::vector<Entry>& entries, std::string_view nickname) {
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const Entry& entry) { return is_same_player(nickname, entry.name); });
    return found == entries.end() ? nullptr : &*found;
}

}  // namespace

bool is_same_player(std::string_view nickname, std::string_view name) {
    return trim_unicode_whitespace(nickname) == name;
}

const Member* find_member(const Room& room, std::string_view nickname) { return find_named(room.members, nickname); }

const StartPlayer* find_start_player(const StartPayload& ticket, std::string_view nickname) {
    return find_named(ticket.players, nickname);
}

std::vector<const protocol::StartPlayer*> players_in_house_order(const protocol::StartPayload& ticket) {
    std::vector<const protocol::StartPlayer*> houses;
    for (const protocol::StartPlayer& player : ticket.players) houses.push_back(&player);
    std::stable_sort(houses.begin(), houses.end(), [](const protocol::StartPlayer* a, const protocol::StartPlayer* b) {
        return a->color < b->color;
    });
    return houses;
}

}  // namespace vantorel::protocol
