/*
 * Checks how a Follow runs one piece of work on another thread and passes its values back through
 * a channel. The work gets a stop flag and a sender; the test's side receives the values and stops
 * the work. As a stop does not wait for the work to end, promises the work sets afterwards are
 * held by shared pointer, and the tests wait on their futures with a limit.
 */
#include "common/follow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// Takes values until n have come or ten seconds pass.
template <typename T>
std::vector<T> take(Follow<T>& follow, std::size_t n) {
    std::vector<T> values;
    // One deadline for all values together; if it passes, the shorter list fails the comparison
    // and the test does not hang.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (values.size() < n) {
        std::optional<T> value = follow.receive_until(deadline);
        if (!value) break;
        values.push_back(*value);
    }
    return values;
}

TEST(Follow, SendsValuesInOrderUntilStoppedAndStoppingNeverWaits) {
    Follow<int> follow;
    EXPECT_FALSE(follow.running());
    EXPECT_FALSE(follow.try_receive());
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    ASSERT_TRUE(follow.start([ended](const StopFlag& stop, Sender<int>& out) {
        for (int i = 0; !stop.stopped(); ++i) {
            (void)out.send(i);
            stop.pause(5ms);
        }
        ended->set_value();
    }));
    EXPECT_TRUE(follow.running());
    // Refused while the first work runs, and that work goes on: the values taken below are its
    // own.
    EXPECT_FALSE(follow.start([](const StopFlag&, Sender<int>&) {})) << "one at a time";
    EXPECT_EQ(take(follow, 3), (std::vector<int>{0, 1, 2}));

    const auto asked = std::chrono::steady_clock::now();
    follow.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 50ms);
    EXPECT_FALSE(follow.running());
    // The work may have sent more than the three values taken; after a stop they can no longer be
    // received.
    EXPECT_FALSE(follow.try_receive()) << "what it sent is dropped";
    EXPECT_EQ(end.wait_for(10s), std::future_status::ready) << "the work heard the stop";
}

// A stop cuts a long pause short: the work never sleeps out its retry.
TEST(Follow, APauseEndsAtTheStop) {
    Follow<int> follow;
    std::promise<void> pausing;
    auto paused_for = std::make_shared<std::promise<std::chrono::steady_clock::duration>>();
    std::future<std::chrono::steady_clock::duration> paused = paused_for->get_future();
    ASSERT_TRUE(follow.start([&pausing, paused_for](const StopFlag& stop, Sender<int>&) {
        const auto from = std::chrono::steady_clock::now();
        pausing.set_value();
        stop.pause(60s);
        paused_for->set_value(std::chrono::steady_clock::now() - from);
    }));
    // Waits until the work is about to pause, so that the stop meets work that has already
    // started.
    pausing.get_future().wait();
    follow.stop();
    ASSERT_EQ(paused.wait_for(10s), std::future_status::ready);
    EXPECT_LT(paused.get(), 5s);
}

// Waiting for a value ends at the deadline, and at once for a follow that
// never started; a follow over a test's channel gives what was sent.
TEST(Follow, AWaitEndsAtItsDeadline) {
    Follow<int> never;
    EXPECT_FALSE(never.receive_until(std::chrono::steady_clock::now() + 10s));

    auto [sender, receiver] = make_channel<int>();
    // Made from a receiver, it counts as running without a start, and the test sends the values
    // itself.
    Follow<int> fed(std::move(receiver));
    EXPECT_TRUE(fed.running());
    const auto begun = std::chrono::steady_clock::now();
    EXPECT_FALSE(fed.receive_until(begun + 100ms));
    const auto waited = std::chrono::steady_clock::now() - begun;
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 2s);
    sender.send(7);
    EXPECT_EQ(fed.receive_until(std::chrono::steady_clock::now() + 10s), 7);
}

// A follow moved over another stops the one it replaces.
TEST(Follow, ReplacedWorkIsStopped) {
    Follow<int> follow;
    std::promise<void> started;
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> end = ended->get_future();
    ASSERT_TRUE(follow.start([&started, ended](const StopFlag& stop, Sender<int>&) {
        started.set_value();
        stop.pause(60s);
        ended->set_value();
    }));
    started.get_future().wait();
    auto [sender, receiver] = make_channel<int>();
    follow = Follow<int>(std::move(receiver));
    // The old work would pause for 60 s, so its end within 10 s shows that the assignment stopped
    // it.
    EXPECT_EQ(end.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace vantorel
