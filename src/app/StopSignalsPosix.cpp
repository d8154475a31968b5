#include "app/StopSignals.h"

#include <signal.h>

#include <atomic>

namespace velm::stopsignals {
namespace {

std::atomic<int> g_received{0};
static_assert(std::atomic<int>::is_always_lock_free, "the flag is set from a signal handler");

void onStopSignal(int signal) {
    g_received.store(signal, std::memory_order_relaxed);
}

}  // namespace

void install() {
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the next signal takes the default action; SA_RESTART: other threads' blocking
    // calls go on undisturbed.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int received() {
    return g_received.load(std::memory_order_relaxed);
}

}  // namespace velm::stopsignals

namespace velm::stopsignals {

void ignoreBrokenPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace velm::stopsignals
