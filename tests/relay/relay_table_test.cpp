// The relay's forwarding rules: who may send to whom, byte for byte, and for
// how long.

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "relay/relay_table.h"

namespace vantorel::relay {
namespace {

constexpr Ipv4Endpoint alice{0xC6336401, 40001};  // 198.51.100.1
constexpr Ipv4Endpoint bob{0xC6336402, 40002};
constexpr Ipv4Endpoint carol{0xC6336403, 40003};
constexpr Ipv4Endpoint mallory{0xCB007109, 6666};  // 203.0.113.9

std::string datagram(std::uint16_t from, std::uint16_t to, std::string data = "game data") {
    std::string bytes;
    bytes += static_cast<char>(from >> 8);
    bytes += static_cast<char>(from & 0xff);
    bytes += static_cast<char>(to >> 8);
    bytes += static_cast<char>(to & 0xff);
    return bytes + data;
}

std::string ping(char nonce = 'n') {
    std::string bytes(ping_size, '\0');
    for (std::size_t i = 4; i < 12; ++i) bytes[i] = static_cast<char>(nonce + i);
    return bytes;
}

// Ids handed out in the order given, then counting up from 1000.
struct ScriptedIds {
    std::deque<std::uint16_t> script;
    std::uint16_t next = 1000;
    std::uint16_t operator()() {
        if (script.empty()) return next++;
        const std::uint16_t id = script.front();
        script.pop_front();
        return id;
    }
};

struct Table {
    explicit Table(RelayLimits limits = {}, std::deque<std::uint16_t> script = {})
        : table(limits, ScriptedIds{std::move(script)}) {}
    Verdict send(const Ipv4Endpoint& from, const std::string& bytes, std::uint64_t now = 0) {
        return table.route(from, {bytes.data(), bytes.size()}, now);
    }
    std::vector<std::uint16_t> allocate(std::size_t players, std::uint64_t now = 0) {
        Result<std::vector<std::uint16_t>> ids = table.allocate(7, players, now);
        EXPECT_TRUE(ids) << ids.error();
        return ids ? *ids : std::vector<std::uint16_t>{};
    }
    RelayTable table;
};

void expect_forwarded(const Verdict& verdict, const Ipv4Endpoint& to) {
    ASSERT_EQ(verdict.kind, Verdict::Kind::forward) << drop_name(verdict.drop);
    EXPECT_EQ(verdict.to, to);
}

void expect_dropped(const Verdict& verdict, Drop drop) {
    ASSERT_EQ(verdict.kind, Verdict::Kind::drop);
    EXPECT_EQ(drop_name(verdict.drop), drop_name(drop));
}

TEST(RelayTable, ForwardsBetweenTheIdsOfOneGameOnceBothAreBound) {
    Table t;
    const auto ids = t.allocate(2);
    // Bob is not bound yet: Alice's first datagram binds her, and goes nowhere.
    expect_dropped(t.send(alice, datagram(ids[0], ids[1])), Drop::target_unbound);
    expect_forwarded(t.send(bob, datagram(ids[1], ids[0])), alice);
    expect_forwarded(t.send(alice, datagram(ids[0], ids[1])), bob);
    EXPECT_EQ(t.table.bound_ids(), 2u);
    EXPECT_EQ(t.table.counters().datagrams_forwarded, 2u);
    EXPECT_EQ(t.table.counters().bytes_forwarded, 2 * datagram(1, 2).size());
}

TEST(RelayTable, TwoGamesNeverExchangeADatagramEvenWithKnownIds) {
    Table t;
    const auto first = t.allocate(2);
    const auto second = t.allocate(2);
    expect_dropped(t.send(alice, datagram(first[0], first[1])), Drop::target_unbound);
    expect_forwarded(t.send(bob, datagram(first[1], first[0])), alice);
    expect_dropped(t.send(carol, datagram(second[0], second[1])), Drop::target_unbound);
    // Carol, of the second game, knows the first game's ids.
    expect_dropped(t.send(carol, datagram(second[0], first[0])), Drop::other_game);
    expect_dropped(t.send(carol, datagram(second[0], first[1])), Drop::other_game);
}

TEST(RelayTable, AnIdStaysWithItsFirstEndpoint) {
    Table t;
    const auto ids = t.allocate(2);
    expect_dropped(t.send(alice, datagram(ids[0], ids[1])), Drop::target_unbound);
    expect_forwarded(t.send(bob, datagram(ids[1], ids[0])), alice);
    // Mallory sends as Alice, and so does Alice from another port.
    expect_dropped(t.send(mallory, datagram(ids[0], ids[1])), Drop::wrong_sender);
    expect_dropped(t.send({alice.address, 40009}, datagram(ids[0], ids[1])), Drop::wrong_sender);
    expect_forwarded(t.send(bob, datagram(ids[1], ids[0])), alice);
}

TEST(RelayTable, DropsWhatAStockRelayDrops) {
    Table t;
    const auto ids = t.allocate(2);
    t.send(alice, datagram(ids[0], ids[1]));
    t.send(bob, datagram(ids[1], ids[0]));
    const std::string good = datagram(ids[0], ids[1]);
    const struct {
        const char* what;
        Ipv4Endpoint from;
        std::string bytes;
        Drop drop;
    } cases[] = {
        {"four bytes, no game data", alice, good.substr(0, 4), Drop::too_short},
        {"nothing", alice, "", Drop::too_short},
        {"1029 bytes", alice, datagram(ids[0], ids[1], std::string(1025, 'x')), Drop::too_long},
        {"source port 0", {alice.address, 0}, good, Drop::bad_source},
        {"source 0.0.0.0", {0, 1234}, good, Drop::bad_source},
        {"source 255.255.255.255", {0xffffffff, 1234}, good, Drop::bad_source},
        {"source 127.0.0.1", {0x7f000001, 1234}, good, Drop::bad_source},
        {"source 127.1.2.3", {0x7f010203, 1234}, good, Drop::bad_source},
        {"to itself", alice, datagram(ids[0], ids[0]), Drop::same_id},
        {"from an id never allocated", alice, datagram(4242, ids[1]), Drop::unknown_id},
        {"to an id never allocated", alice, datagram(ids[0], 4242), Drop::unknown_id},
        {"from id 0", alice, datagram(0, ids[1]), Drop::unknown_id},
        {"ids 0 and 0, not 50 bytes", alice, std::string(49, '\0'), Drop::bad_ping},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_dropped(t.send(c.from, c.bytes), c.drop);
    }
    // The largest the game sends goes through.
    expect_forwarded(t.send(alice, datagram(ids[0], ids[1], std::string(1024, 'x'))), bob);
}

TEST(RelayTable, LoopbackSourcesOnlyWhenAllowed) {
    RelayLimits limits;
    limits.allow_loopback = true;
    Table t(limits);
    const auto ids = t.allocate(2);
    const Ipv4Endpoint local_a{0x7f000001, 5000};
    const Ipv4Endpoint local_b{0x7f000001, 5001};
    t.send(local_a, datagram(ids[0], ids[1]));
    expect_forwarded(t.send(local_b, datagram(ids[1], ids[0])), local_a);
}

TEST(RelayTable, AnswersPingsWithinTheirBudgetPerAddress) {
    RelayLimits limits;
    limits.pings_per_window = 3;
    Table t(limits);
    for (int i = 0; i < 3; ++i) {
        const Verdict verdict = t.send({alice.address, static_cast<std::uint16_t>(4000 + i)}, ping(), 1000);
        ASSERT_EQ(verdict.kind, Verdict::Kind::answer_ping);
        EXPECT_EQ(verdict.to.port, 4000 + i);
    }
    // The budget is the address's, whatever the port.
    expect_dropped(t.send({alice.address, 4999}, ping(), 2000), Drop::ping_budget);
    EXPECT_EQ(t.send(bob, ping(), 2000).kind, Verdict::Kind::answer_ping);
    // A minute after the window opened, it opens anew.
    EXPECT_EQ(t.send(alice, ping(), 1000 + 60'000).kind, Verdict::Kind::answer_ping);
    EXPECT_EQ(t.table.counters().pings_answered, 5u);
}

TEST(RelayTable, IdsAreNonZeroAndUniqueAmongLiveGames) {
    // The source repeats itself and gives 0: the table draws again.
    Table t({}, {0, 5, 5, 0, 5, 6, 6, 7});
    const auto first = t.allocate(2);
    const auto second = t.allocate(2);
    EXPECT_EQ(first, (std::vector<std::uint16_t>{5, 6}));
    EXPECT_EQ(second, (std::vector<std::uint16_t>{7, 1000}));
}

TEST(RelayTable, RefusesPastMaxClientsAndOddPlayerCounts) {
    RelayLimits limits;
    limits.max_clients = 5;
    Table t(limits);
    t.allocate(3);
    const Result<std::vector<std::uint16_t>> full = t.table.allocate(1, 3, 0);
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error(), "中继服务器已满");
    EXPECT_EQ(full.refusal_status(), 503);
    EXPECT_TRUE(t.table.allocate(1, 2, 0));
    for (const std::size_t players : {0u, 1u, 9u}) EXPECT_FALSE(Table().table.allocate(1, players, 0));
}

TEST(RelayTable, IdsExpireUnusedIdleAndAtTheGamesEnd) {
    Table t;
    const auto unused = t.allocate(2, 0);
    const auto played = t.allocate(2, 0);
    t.send(alice, datagram(played[0], played[1]), 1000);
    t.send(bob, datagram(played[1], played[0]), 1000);
    for (const std::uint64_t now : {50'000, 100'000}) {
        expect_forwarded(t.send(alice, datagram(played[0], played[1]), now), bob);
        expect_forwarded(t.send(bob, datagram(played[1], played[0]), now), alice);
    }
    // Just before 120 s, the unused game is still there.
    t.table.expire(119'999);
    EXPECT_EQ(t.table.live_allocations(), 2u);
    t.table.expire(120'000);
    EXPECT_EQ(t.table.live_allocations(), 1u);
    expect_dropped(t.send(carol, datagram(unused[0], unused[1]), 120'000), Drop::unknown_id);

    // The played game goes on while datagrams flow, up to its six hours.
    std::uint64_t now = 120'000;
    for (; now < 6ull * 3600 * 1000 - 30'000; now += 30'000) {
        expect_forwarded(t.send(alice, datagram(played[0], played[1]), now), bob);
        expect_forwarded(t.send(bob, datagram(played[1], played[0]), now), alice);
        t.table.expire(now);
    }
    EXPECT_EQ(t.table.live_allocations(), 1u);
    t.table.expire(6ull * 3600 * 1000);
    EXPECT_EQ(t.table.live_allocations(), 0u);
    EXPECT_EQ(t.table.live_ids(), 0u);
}

TEST(RelayTable, ABoundIdSilentForAMinuteIsGone) {
    Table t;
    const auto ids = t.allocate(2);
    t.send(alice, datagram(ids[0], ids[1]), 0);
    t.send(bob, datagram(ids[1], ids[0]), 30'000);
    // Alice fell silent at 0: before any sweep she is already gone.
    expect_dropped(t.send(bob, datagram(ids[1], ids[0]), 60'000), Drop::unknown_id);
    t.table.expire(60'000);
    EXPECT_EQ(t.table.live_ids(), 1u);
    t.table.expire(90'000);
    EXPECT_EQ(t.table.live_allocations(), 0u);
    // Her id is not taken back by someone else either.
    expect_dropped(t.send(mallory, datagram(ids[0], ids[1]), 90'000), Drop::unknown_id);
}

}  // namespace
}  // namespace vantorel::relay
