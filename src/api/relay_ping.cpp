#include "api/relay_ping.h"

#include <algorithm>
#include <cstring>

#include "platform/random.h"

namespace vantorel::api {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t ping_size = 50;
constexpr std::size_t answer_size = 12;
constexpr std::size_t nonce_at = 4;
constexpr std::size_t nonce_size = 8;

struct Probe {
    std::size_t relay = 0;
    std::string nonce;
    Clock::time_point sent;
    bool answered = false;
};

std::uint32_t median_ms(std::vector<std::uint32_t> trips) {
    std::sort(trips.begin(), trips.end());
    const std::size_t middle = trips.size() / 2;
    return trips.size() % 2 == 1 ? trips[middle] : (trips[middle - 1] + trips[middle]) / 2;
}

}  // namespace

Result<std::vector<RelayFigure>> ping_relays(std::span<const platform::Ipv4Endpoint> relays, const PingPlan& plan) {
    std::vector<RelayFigure> figures(relays.size(), RelayFigure{0, 100});
    if (relays.empty() || plan.probes <= 0) return figures;
    Result<platform::DatagramSocket> socket = platform::DatagramSocket::bind(0, 0);
    if (!socket) return fail("无法测量到中继的延迟: " + socket.error());

    std::vector<Probe> probes;
    std::vector<std::vector<std::uint32_t>> trips(relays.size());
    std::vector<platform::DatagramSlot> received(16);
    const auto take_answers = [&](Clock::time_point until) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
            const Result<std::size_t> count = socket->receive(received, std::max(left, std::chrono::milliseconds(0)));
            const Clock::time_point now = Clock::now();
            if (count) {
                for (std::size_t i = 0; i < *count; ++i) {
                    const platform::DatagramSlot& answer = received[i];
                    if (answer.size != answer_size || answer.truncated) continue;
                    const std::string_view nonce(answer.bytes.data() + nonce_at, nonce_size);
                    for (Probe& probe : probes) {
                        // From the relay it was sent to, with its nonce, once, in time.
                        if (probe.answered || probe.nonce != nonce || relays[probe.relay] != answer.peer) continue;
                        if (now - probe.sent > plan.wait) break;
                        probe.answered = true;
                        trips[probe.relay].push_back(static_cast<std::uint32_t>(
                            std::chrono::duration_cast<std::chrono::milliseconds>(now - probe.sent).count()));
                        break;
                    }
                }
            }
            if (now >= until) return;
            if (!count) return;  // the socket failed: the rest count as lost
        }
    };

    Clock::time_point next = Clock::now();
    for (int round = 0; round < plan.probes; ++round) {
        take_answers(next);
        for (std::size_t relay = 0; relay < relays.size(); ++relay) {
            Result<std::string> nonce = platform::random_bytes(nonce_size);
            if (!nonce) return fail("无法测量到中继的延迟: " + nonce.error());
            std::string ping(ping_size, '\0');
            std::memcpy(ping.data() + nonce_at, nonce->data(), nonce_size);
            const Clock::time_point sent = Clock::now();
            // A probe the system refuses to send is a lost probe.
            (void)socket->send_to(relays[relay], ping);
            probes.push_back({relay, std::move(*nonce), sent});
        }
        next += plan.apart;
    }
    take_answers(probes.back().sent + plan.wait);

    for (std::size_t relay = 0; relay < relays.size(); ++relay) {
        const std::size_t answered = trips[relay].size();
        const auto sent = static_cast<std::size_t>(plan.probes);
        figures[relay].loss = static_cast<std::uint8_t>((sent - answered) * 100 / sent);
        if (answered > 0) figures[relay].ms = median_ms(trips[relay]);
    }
    return figures;
}

}  // namespace vantorel::api
