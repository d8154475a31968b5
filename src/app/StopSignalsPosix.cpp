#include "app/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <thread>

namespace velm::stopsignals {
namespace {

constexpr std::chrono::milliseconds kNoPipeStep{50};

std::atomic<int> g_received{0};
std::atomic<int> g_last{0};
std::atomic<int> g_count{0};
// The pipe that wakes waitForNews: the handler writes a byte into it (write is safe in a handler).
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the handler uses these");

void poke() {
    const int fd = g_wakeWrite.load(std::memory_order_relaxed);
    if (fd < 0) return;
    const char byte = 1;
    // A full pipe already holds a wake-up; nothing else can go wrong that matters here.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
}

void onStopSignal(int signal) {
    const int savedErrno = errno;
    int none = 0;
    g_received.compare_exchange_strong(none, signal, std::memory_order_relaxed);
    g_last.store(signal, std::memory_order_relaxed);
    g_count.fetch_add(1, std::memory_order_relaxed);
    poke();
    errno = savedErrno;
}

void drain(int fd) {
    char bytes[64];
    while (::read(fd, bytes, sizeof bytes) > 0) {
    }
}

}  // namespace

void install() {
    if (g_wakeRead.load() < 0) {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            g_wakeRead.store(fds[0]);
            g_wakeWrite.store(fds[1]);
        }
    }
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESETHAND: a second signal (the pair `timeout` sends, or an impatient Ctrl+C) must not
    // end the process before the shutdown has saved. SA_RESTART: other threads' blocking calls go on
    // undisturbed.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int received() {
    return g_received.load(std::memory_order_relaxed);
}

int count() {
    return g_count.load(std::memory_order_relaxed);
}

int last() {
    return g_last.load(std::memory_order_relaxed);
}

void waitForNews(std::optional<std::chrono::milliseconds> timeout) {
    const int fd = g_wakeRead.load();
    if (fd < 0) {
        // No pipe (the system had no descriptor left): look again after a short while.
        std::this_thread::sleep_for(std::min(timeout.value_or(kNoPipeStep), kNoPipeStep));
        return;
    }
    int milliseconds = -1;
    if (timeout) milliseconds = static_cast<int>(std::clamp<long long>(timeout->count(), 0, INT_MAX));
    pollfd entry{fd, POLLIN, 0};
    ::poll(&entry, 1, milliseconds);  // an interrupting signal is news as well
    drain(fd);
}

void wake() {
    poke();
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
