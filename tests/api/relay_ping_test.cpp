// Measuring the relays: stand-ins on loopback that answer as a relay does,
// late, twice, with another nonce, from another port, or not at all.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "api/relay_ping.h"

namespace vantorel::api {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t loopback = 0x7f000001;

enum class Answer { every, none, every_other, wrong_nonce, twice, late, other_port, slow };

// A relay stand-in: answers each 50-byte ping with its first 12 bytes, as
// its behaviour says.
class StandIn {
public:
    explicit StandIn(Answer answer) : answer_(answer) {
        socket_ = platform::DatagramSocket::bind(loopback, 0).value();
        other_ = platform::DatagramSocket::bind(loopback, 0).value();
        thread_ = std::thread([this] { serve(); });
    }
    ~StandIn() {
        stopping_ = true;
        thread_.join();
    }
    platform::Ipv4Endpoint endpoint() const { return {loopback, socket_.port()}; }
    int pings() const { return pings_; }

private:
    void serve() {
        std::vector<platform::DatagramSlot> slots(8);
        struct Due {
            std::chrono::steady_clock::time_point at;
            platform::Ipv4Endpoint to;
            std::string bytes;
        };
        std::vector<Due> due;
        while (!stopping_) {
            const auto count = socket_.receive(slots, 5ms);
            for (std::size_t i = 0; count && i < *count; ++i) {
                if (slots[i].size != 50) continue;
                const int n = pings_++;
                std::string reply(slots[i].bytes.data(), 12);
                const auto now = std::chrono::steady_clock::now();
                switch (answer_) {
                    case Answer::none: break;
                    case Answer::every_other:
                        if (n % 2 == 0) due.push_back({now, slots[i].peer, reply});
                        break;
                    case Answer::wrong_nonce:
                        reply[7] = static_cast<char>(reply[7] ^ 0x55);
                        due.push_back({now, slots[i].peer, reply});
                        break;
                    case Answer::twice:
                        due.push_back({now, slots[i].peer, reply});
                        due.push_back({now + 30ms, slots[i].peer, reply});
                        break;
                    case Answer::late: due.push_back({now + 300ms, slots[i].peer, reply}); break;
                    case Answer::slow: due.push_back({now + 40ms, slots[i].peer, reply}); break;
                    case Answer::other_port:
                    case Answer::every: due.push_back({now, slots[i].peer, reply}); break;
                }
            }
            const auto now = std::chrono::steady_clock::now();
            std::erase_if(due, [&](const Due& d) {
                if (d.at > now) return false;
                (void)(answer_ == Answer::other_port ? other_ : socket_).send_to(d.to, d.bytes);
                return true;
            });
        }
    }

    Answer answer_;
    platform::DatagramSocket socket_;
    platform::DatagramSocket other_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> pings_{0};
    std::thread thread_;
};

TEST(RelayPings, EachRelayCountsOnlyItsOwnTimelyAnswers) {
    const struct {
        const char* what;
        Answer answer;
        std::uint8_t loss;
    } cases[] = {
        {"answers every probe", Answer::every, 0},
        {"answers none", Answer::none, 100},
        {"answers every other", Answer::every_other, 40},
        {"answers with another nonce", Answer::wrong_nonce, 100},
        {"answers each probe twice", Answer::twice, 0},
        {"answers after the wait", Answer::late, 100},
        {"answers from another port", Answer::other_port, 100},
        {"answers 40 ms late", Answer::slow, 0},
    };
    std::vector<std::unique_ptr<StandIn>> stand_ins;
    std::vector<platform::Ipv4Endpoint> relays;
    for (const auto& c : cases) {
        stand_ins.push_back(std::make_unique<StandIn>(c.answer));
        relays.push_back(stand_ins.back()->endpoint());
    }
    const PingPlan plan{5, 20ms, 200ms};
    const Result<std::vector<RelayFigure>> figures = ping_relays(relays, plan);
    ASSERT_TRUE(figures) << figures.error();
    ASSERT_EQ(figures->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(stand_ins[i]->pings(), 5) << "five probes each";
        EXPECT_EQ((*figures)[i].loss, cases[i].loss);
        if (cases[i].loss < 100) {
            EXPECT_LT((*figures)[i].ms, 200u);
        }
    }
    EXPECT_GE((*figures)[7].ms, 40u) << "the slow relay's median includes its delay";
    EXPECT_LT((*figures)[0].ms, (*figures)[7].ms);
}

TEST(RelayPings, NoRelaysNoProbes) {
    const Result<std::vector<RelayFigure>> figures = ping_relays({});
    ASSERT_TRUE(figures);
    EXPECT_TRUE(figures->empty());
}

}  // namespace
}  // namespace vantorel::api
