#pragma once

// The progress of one background task: written by the task's thread, read
// once per frame by the interface thread. Both fields change
// together under the mutex, so a reader never sees half an update.

#include <cstdint>
#include <mutex>
#include <string>

namespace vantorel {

struct ProgressSnapshot {
    std::uint8_t percent = 0;
    std::string message;
};

class TaskProgress {
public:
    TaskProgress(std::uint8_t percent, std::string message) : state_{percent, std::move(message)} {}

    void set_progress(std::uint8_t percent, std::string message) {
        std::lock_guard lock(mutex_);
        state_.percent = percent;
        state_.message = std::move(message);
    }

    ProgressSnapshot read_progress() const {
        std::lock_guard lock(mutex_);
        return state_;
    }

private:
    mutable std::mutex mutex_;
    ProgressSnapshot state_;
};

}  // namespace vantorel
