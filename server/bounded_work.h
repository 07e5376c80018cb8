#pragma once

// Jobs run off the caller's thread, on a few threads of their own made as
// they are needed, with a few more waiting for one: beyond both a job is
// refused, so that a flood of them makes neither threads nor a queue
// without end.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vantorel::server {

class BoundedWork {
public:
    // threads: jobs running at once (at least 1); waiting: jobs queued
    // besides them.
    BoundedWork(unsigned threads, std::size_t waiting);
    BoundedWork(const BoundedWork&) = delete;
    BoundedWork& operator=(const BoundedWork&) = delete;
    // The jobs still waiting are dropped unrun; the running ones end first.
    ~BoundedWork();

    // False when as many jobs run and wait as the bounds allow.
    bool try_run(std::function<void()> job);

private:
    void serve();

    const unsigned most_threads_;
    const std::size_t most_waiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    unsigned idle_ = 0;
    unsigned running_ = 0;
    bool ending_ = false;
};

}  // namespace vantorel::server
