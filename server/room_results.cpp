// Feature "results": each game's outcome from its members' reports.
//
// A member's report carries the houses' completion bits from its game's
// statistics file, by house index; the ticket's house order (the spawn
// files' order, protocol/players.h) names the player of each index below
// the number of the ticket's players, and any higher index is a computer.
// Each report is kept as its verdict until the match is over for every
// member of the ticket (each reported, could not start or left) or the game
// limit returned the room to waiting; then the room's outcome is settled
// once:
//
// | reports that are not silent      | outcome                                   |
// |----------------------------------|-------------------------------------------|
// | all agree, or most of them do    | their winners, the longest of their times |
// | the largest shares are equal     | disputed ("结果有争议"), no winners         |
// | none (every report silent)       | no player won, the longest time           |
// | no report with a result at all   | no outcome: last_result is cleared        |
//
// The outcome becomes the room's last_result and a "result" event, whose
// text is "<name>、<name> 获胜", "没有玩家获胜" or "结果有争议". Each player
// of the ticket (spectators aside) with an id counts the game once: a win
// when it is among the winners; a loss when it is not and some house won;
// a disputed game or one no house won is a game only.

#include <algorithm>

#include "protocol/players.h"
#include "server/room_rules.h"
#include "server/room_store.h"

namespace vantorel::server {
namespace {

bool is_spectator(const protocol::StartPlayer& player) { return player.spectator.value_or(false); }

// The houses of a report: each at most once, in order, within the eight.
bool well_formed(const protocol::GameResult& result) {
    for (std::size_t i = 0; i < result.houses.size(); ++i) {
        if (result.houses[i].house >= protocol::max_game_houses) return false;
        if (i > 0 && result.houses[i].house <= result.houses[i - 1].house) return false;
    }
    return true;
}

GameVerdict verdict_of(const protocol::StartPayload& ticket, const protocol::GameResult& result) {
    namespace done = protocol::completion;
    const std::vector<const protocol::StartPlayer*> houses = protocol::players_in_house_order(ticket);
    GameVerdict verdict;
    verdict.duration = result.duration;
    for (const protocol::HouseResult& house : result.houses) {
        const bool won = (house.completion & done::won) != 0;
        if (won || (house.completion & done::draw) != 0) verdict.silent = false;
        if (!won) continue;
        verdict.house_won = true;
        // A computer's house (past the players') wins for no player.
        if (house.house < houses.size() && !is_spectator(*houses[house.house])) {
            verdict.winners.push_back(houses[house.house]->name);
        }
    }
    return verdict;
}

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : std::string(separator)) + name;
    return text;
}

std::string outcome_text(const protocol::LastResult& outcome) {
    if (outcome.disputed) return "结果有争议";
    if (outcome.winners.empty()) return "没有玩家获胜";
    return joined(outcome.winners, "、") + " 获胜";
}

}  // namespace

std::optional<Refusal> RoomStore::keep_verdict(Entry& entry, std::string_view player,
                                               const protocol::GameResult& result) {
    if (result.houses.size() > protocol::max_game_houses || !well_formed(result)) {
        return invalid("对局结果无效: 每个玩家序号须在 0–7 之间、按顺序且只出现一次");
    }
    entry.verdicts[std::string(player)] = verdict_of(*entry.room.start_payload, result);
    return std::nullopt;
}

void RoomStore::remember_ticket_ids(Entry& entry) const {
    entry.ticket_ids.clear();
    entry.verdicts.clear();
    for (const Entry::Seat& seat : entry.seats) {
        if (!seat.added_by.id.empty()) entry.ticket_ids[seat.name] = seat.added_by.id;
    }
}

void RoomStore::settle_outcome(Entry& entry) {
    const std::map<std::string, GameVerdict, std::less<>> verdicts = std::exchange(entry.verdicts, {});
    const std::map<std::string, std::string, std::less<>> ids = std::exchange(entry.ticket_ids, {});
    if (!entry.room.start_payload || !entry.room.protocol) return;
    if (verdicts.empty()) {
        entry.room.last_result.reset();
        return;
    }
    // The verdicts that vote, each with how many agree with it.
    std::vector<std::pair<const GameVerdict*, std::size_t>> shares;
    std::uint32_t longest = 0;
    for (const auto& kept : verdicts) {
        const GameVerdict& verdict = kept.second;
        longest = std::max(longest, verdict.duration);
        if (verdict.silent) continue;
        const auto same = std::find_if(shares.begin(), shares.end(),
                                       [&](const auto& share) { return share.first->agrees_with(verdict); });
        if (same == shares.end()) {
            shares.emplace_back(&verdict, 1);
        } else {
            ++same->second;
        }
    }
    const protocol::StartPayload& ticket = *entry.room.start_payload;
    protocol::LastResult outcome{ticket.game_id, {}, longest, false};
    const GameVerdict* chosen = nullptr;
    if (!shares.empty()) {
        std::stable_sort(shares.begin(), shares.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        if (shares.size() > 1 && shares[0].second == shares[1].second) {
            outcome.disputed = true;
        } else {
            chosen = shares.front().first;
            outcome.winners = chosen->winners;
            outcome.duration = 0;
            for (const auto& [name, verdict] : verdicts) {
                if (!verdict.silent && verdict.agrees_with(*chosen)) {
                    outcome.duration = std::max(outcome.duration, verdict.duration);
                }
            }
        }
    }
    for (const protocol::StartPlayer& player : ticket.players) {
        const auto id = ids.find(player.name);
        if (is_spectator(player) || id == ids.end()) continue;
        const bool won =
            std::find(outcome.winners.begin(), outcome.winners.end(), player.name) != outcome.winners.end();
        count_game(id->second, won, chosen != nullptr && chosen->house_won && !won);
    }
    entry.room.last_result = outcome;
    record_event(entry, protocol::event_kind::result, "", outcome_text(outcome));
}

void RoomStore::count_game(const std::string& id, bool won, bool lost) {
    if (!records_.contains(id) && records_.size() >= kept_records) {
        const auto oldest = std::min_element(records_.begin(), records_.end(), [](const auto& a, const auto& b) {
            return a.second.last < b.second.last;
        });
        note_record(oldest->first);
        records_.erase(oldest);
    }
    note_record(id);
    KeptRecord& kept = records_[id];
    ++kept.record.games;
    if (won) ++kept.record.wins;
    if (lost) ++kept.record.losses;
    kept.last = ++games_counted_;
}

std::optional<protocol::PlayerRecord> RoomStore::record_of(std::string_view player_id) const {
    const auto found = records_.find(player_id);
    if (player_id.empty() || found == records_.end()) return std::nullopt;
    return found->second.record;
}

}  // namespace vantorel::server
