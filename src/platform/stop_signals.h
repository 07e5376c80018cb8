#pragma once

// A server's stop requests (SIGINT and SIGTERM on POSIX), taken by one
// waiting thread instead of ending the process, and peers that hang up
// while they are written to. For the servers, which are Linux programs: no
// Windows source.

#include <thread>

namespace vantorel::platform {

// Holds the stop requests back from the calling thread and every thread it
// starts afterwards: call it before any thread exists, so that only
// wait_for_stop_signal() ever takes them.
void block_stop_signals();

// Blocks until a stop request arrives.
void wait_for_stop_signal();

// Ends a thread's wait_for_stop_signal() with a stop request of its own
// (when the server ended by itself).
void wake_stop_signal_waiter(std::thread& waiter);

// A peer that goes away before its answer is written fails that write
// instead of ending the whole process.
void ignore_broken_pipes();

}  // namespace vantorel::platform
