#pragma once

// One piece of work on a thread of its own, with one outcome: the thread,
// the receiving end of the outcome and the progress record the work writes,
// owned together. The interface thread starts it, reads its progress and
// picks up the outcome once per frame; it never waits for it.
//
// The work keeps what it uses: it is given the progress record and captures
// everything else by value. So when the task is dropped while the work still
// runs (the window closed during a download), the thread is detached and
// goes on with its own objects only, and ends with the process.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "common/channel.h"
#include "common/result.h"
#include "common/task_progress.h"

namespace vantorel {

template <typename T>
class BackgroundTask {
public:
    using Work = std::function<T(TaskProgress& progress)>;

    BackgroundTask() = default;
    BackgroundTask(BackgroundTask&&) noexcept = default;
    BackgroundTask& operator=(BackgroundTask&& other) noexcept {
        if (this != &other) {
            release();
            outcome_ = std::move(other.outcome_);
            progress_ = std::move(other.progress_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;
    ~BackgroundTask() { release(); }

    // Runs the work on a new thread, the progress record first set to the
    // given values. The failure is the system's reason when no thread could
    // be started; nothing runs then. A task that still runs is not replaced.
    Status start(Work work, std::uint8_t percent = 0, std::string message = {}) {
        if (running()) return fail("already running");
        release();
        auto progress = std::make_shared<TaskProgress>(percent, std::move(message));
        auto [sender, receiver] = make_channel<T>();
        try {
            thread_ = std::thread([work = std::move(work), sender = std::move(sender), progress]() mutable {
                sender.send(work(*progress));
            });
        } catch (const std::system_error& error) {
            return fail(error.what());
        }
        outcome_ = std::move(receiver);
        progress_ = std::move(progress);
        return {};
    }

    // Started and its outcome not yet taken.
    bool running() const { return thread_.joinable(); }

    // The outcome, once, when the work has given it; the thread, which has
    // nothing left to do, is joined.
    std::optional<T> take_outcome() {
        if (!running()) return std::nullopt;
        std::optional<T> outcome = outcome_.try_receive();
        if (outcome) thread_.join();
        return outcome;
    }

    // What the work last reported; the starting values before it reports.
    ProgressSnapshot progress() const { return progress_ ? progress_->read_progress() : ProgressSnapshot{}; }

private:
    void release() {
        if (!thread_.joinable()) return;
        // Finished work is joined; running work is left to its own objects.
        if (outcome_.try_receive()) {
            thread_.join();
        } else {
            thread_.detach();
        }
    }

    Receiver<T> outcome_;
    std::shared_ptr<TaskProgress> progress_;
    std::thread thread_;
};

}  // namespace vantorel
