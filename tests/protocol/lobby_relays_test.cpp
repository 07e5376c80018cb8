// The relays' records between the lobby and its clients: the pings body,
// read by its own reader, and the ticket's new keys, left out when empty.

#include <gtest/gtest.h>

#include <string>

#include "common/json_encoder.h"
#include "protocol/lobby_relays.h"
#include "protocol/wire_records.h"

namespace vantorel::protocol {
namespace {

TEST(RelayPingsBody, ReadsEachRelaysFiguresAndSkipsKeysItDoesNotKnow) {
    const auto read = decode_relay_pings_body(
        R"({"player":"甲","later":{"x":[1,{"y":2}]},"pings":{"east-1":{"ms":38,"loss":0,"jitter":[4]},)"
        R"("south":{"loss":20,"ms":999999}}})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->player, "甲");
    EXPECT_EQ(read->pings, (std::vector<RelayPing>{{"east-1", 38, 0}, {"south", relay_ms_limit, 20}}));
    const auto round_trip = decode_relay_pings_body(encode_relay_pings_body(*read));
    ASSERT_TRUE(round_trip) << round_trip.error();
    EXPECT_EQ(*round_trip, *read);
}

TEST(RelayPingsBody, RefusesWhatTheRecordsWouldRefuse) {
    std::string many = R"({"player":"甲","pings":{)";
    for (std::size_t i = 0; i <= relay_pings_limit; ++i) {
        many += (i ? "," : "") + std::string(R"("r)") + std::to_string(i) + R"(":{"ms":1,"loss":0})";
    }
    many += "}}";
    const struct {
        const char* what;
        std::string body;
        std::string error;
    } cases[] = {
        {"no player", R"({"pings":{}})", "missing key \"player\""},
        {"no pings", R"({"player":"甲"})", "missing key \"pings\""},
        {"no loss", R"({"player":"甲","pings":{"a":{"ms":1}}})", "missing key \"loss\""},
        {"a loss past 100", R"({"player":"甲","pings":{"a":{"ms":1,"loss":101}}})", "\"loss\" must be 0..100"},
        {"a negative ms", R"({"player":"甲","pings":{"a":{"ms":-1,"loss":0}}})",
         "unexpected a negative number for \"ms\""},
        {"a text for ms", R"({"player":"甲","pings":{"a":{"ms":"1","loss":0}}})", "unexpected a text for \"ms\""},
        {"a duplicate relay", R"({"player":"甲","pings":{"a":{"ms":1,"loss":0},"a":{"ms":2,"loss":0}}})",
         "duplicate key \"a\""},
        {"a duplicate player", R"({"player":"甲","player":"乙","pings":{}})", "duplicate key \"player\""},
        {"no relay id", R"({"player":"甲","pings":{"East":{"ms":1,"loss":0}}})", "\"East\" is no relay id"},
        {"pings as a list", R"({"player":"甲","pings":[]})", "unexpected array"},
        {"a figure as a number", R"({"player":"甲","pings":{"a":5}})", "unexpected a number for \"a\""},
        {"a list at the root", R"([])", "unexpected array"},
        {"too many relays", many, "more than 32 relays"},
        {"trailing text", R"({"player":"甲","pings":{}} x)", "not JSON (at byte 29)"},
    };
    for (const auto& row : cases) {
        const auto read = decode_relay_pings_body(row.body);
        ASSERT_FALSE(read) << row.what;
        EXPECT_EQ(read.error(), row.error) << row.what;
    }
}

TEST(StartPayloadRelays, TheRelayKeysAreLeftOutOfATicketWithoutThem) {
    StartPayload ticket;
    ticket.game_id = 7;
    const std::string without = json::encode(ticket);
    EXPECT_EQ(without.find("relay"), std::string::npos) << without;
    EXPECT_EQ(without.find("network"), std::string::npos) << without;
    ticket.relay = "east-1";
    ticket.relay_name = "east-1";
    ticket.network = NetworkSettings{};
    const std::string with = json::encode(ticket);
    EXPECT_NE(with.find(R"("relay":"east-1","relay_name":"east-1","network":{"protocol":0,"frame_send_rate":2,)"
                        R"("max_latency_level":4,"reconnect_timeout":1400})"),
              std::string::npos)
        << with;
}

}  // namespace
}  // namespace vantorel::protocol
