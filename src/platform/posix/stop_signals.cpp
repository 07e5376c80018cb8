#include "platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>

namespace vantorel::platform {
namespace {

sigset_t stop_signal_set() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

void block_stop_signals() {
    const sigset_t signals = stop_signal_set();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void wait_for_stop_signal() {
    const sigset_t signals = stop_signal_set();
    int signal_number = 0;
    sigwait(&signals, &signal_number);
}

void wake_stop_signal_waiter(std::thread& waiter) { pthread_kill(waiter.native_handle(), SIGTERM); }

void ignore_broken_pipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace vantorel::platform
