#pragma once

// Long-lived work on a thread of its own that sends values as they come:
// the API worker's answers, the waiting room's events. Beside
// BackgroundTask (common/background_task.h), which gives one outcome, a
// Follow gives any number, and ends when it is told to stop.
//
// The interface thread starts it and takes its values once per frame; it
// never waits for it. Stopping never waits either: the work is told to
// stop, what it sent and will send is dropped, and its thread, which holds
// only what the work captured by value, runs out on its own (a request
// under way ends with its own time-out).

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/channel.h"
#include "common/result.h"

namespace vantorel {

// What the work reads to learn that it is to stop.
class StopFlag {
public:
    StopFlag() : stop_(std::make_shared<std::atomic<bool>>(false)) {}

    bool stopped() const { return stop_->load(); }
    void stop() const { stop_->store(true); }

    // Sleeps up to the pause, in short steps, while not stopped.
    void pause(std::chrono::milliseconds pause) const {
        constexpr std::chrono::milliseconds step{50};
        for (std::chrono::milliseconds slept{0}; slept < pause && !stopped(); slept += step) {
            std::this_thread::sleep_for(step);
        }
    }

private:
    std::shared_ptr<std::atomic<bool>> stop_;
};

template <typename T>
class Follow {
public:
    Follow() = default;
    // Values from a sender held elsewhere, with no thread of its own: a
    // test's stand-in for the work.
    explicit Follow(Receiver<T> values) : values_(std::move(values)), started_(true) {}
    Follow(Follow&& other) noexcept
        : values_(std::move(other.values_)),
          stop_(std::move(other.stop_)),
          started_(std::exchange(other.started_, false)) {}
    Follow& operator=(Follow&& other) noexcept {
        if (this != &other) {
            stop();
            values_ = std::move(other.values_);
            stop_ = std::move(other.stop_);
            started_ = std::exchange(other.started_, false);
        }
        return *this;
    }
    Follow(const Follow&) = delete;
    Follow& operator=(const Follow&) = delete;
    ~Follow() { stop(); }

    // Runs work(const StopFlag&, Sender<T>&) on a new thread. The work keeps
    // what it uses: it captures everything by value (it may be move-only).
    // The failure is the system's reason when no thread could be started;
    // nothing runs then. Work that still runs is not replaced.
    template <typename Work>
    Status start(Work work) {
        if (running()) return fail("already running");
        StopFlag stop;
        auto [sender, receiver] = make_channel<T>();
        try {
            std::thread([work = std::move(work), stop, sender = std::move(sender)]() mutable {
                work(stop, sender);
            }).detach();
        } catch (const std::system_error& error) {
            return fail(error.what());
        }
        values_ = std::move(receiver);
        stop_ = std::move(stop);
        started_ = true;
        return {};
    }

    // Started and not stopped.
    bool running() const { return started_; }

    // The next value if one has come; never blocks.
    std::optional<T> try_receive() { return values_.try_receive(); }

    // The next value, waiting for it no later than the deadline: for the
    // one moment that may wait, the window's close.
    std::optional<T> receive_until(std::chrono::steady_clock::time_point deadline) {
        return values_.receive_until(deadline);
    }

    // Tells the work to stop and drops its values; never waits.
    void stop() {
        if (!started_) return;
        if (stop_) stop_->stop();
        stop_.reset();
        values_ = Receiver<T>();
        started_ = false;
    }

private:
    Receiver<T> values_;
    std::optional<StopFlag> stop_;
    bool started_ = false;
};

}  // namespace vantorel
