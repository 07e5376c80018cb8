#include "server/bounded_work.h"

#include <algorithm>

namespace vantorel::server {

BoundedWork::BoundedWork(unsigned threads, std::size_t waiting)
    : most_threads_(std::max(threads, 1u)), most_waiting_(waiting) {}

BoundedWork::~BoundedWork() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
        jobs_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

bool BoundedWork::try_run(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (ending_ || running_ + jobs_.size() >= most_threads_ + most_waiting_) return false;
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_.size() < most_threads_) threads_.emplace_back([this] { serve(); });
    }
    wake_.notify_one();
    return true;
}

void BoundedWork::serve() {
    std::unique_lock lock(mutex_);
    while (true) {
        ++idle_;
        wake_.wait(lock, [&] { return ending_ || !jobs_.empty(); });
        --idle_;
        if (ending_) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        lock.unlock();
        job();
        // Whatever the job held goes before the next is taken.
        job = nullptr;
        lock.lock();
        --running_;
    }
}

}  // namespace vantorel::server
