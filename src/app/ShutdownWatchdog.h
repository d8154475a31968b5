// Bounds the end of a run, which no stop signal cuts short any more (StopSignals.h). Once a stop
// signal came or the shutdown began, the saves must be done within 30 s; after them, the rest of the
// shutdown (joining threads, network requests, devices) within 15 s, and a third stop signal ends
// the process at once. Each such end is logged and leaves with std::_Exit: no destructor runs.
// Owned by the application, declared first so that it watches the destruction of every other member.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace velm {

struct ShutdownBounds {
    std::chrono::milliseconds untilSaved{30000};  // from the first stop signal or the shutdown's start
    std::chrono::milliseconds afterSaved{15000};  // from the end of the saves
};

class ShutdownWatchdog {
public:
    using Clock = std::chrono::steady_clock;
    using Bounds = ShutdownBounds;

    static constexpr int kSignalsToEnd = 3;  // the pair `timeout` sends, then one more
    static constexpr int kExitHung = 1;      // exit code when a bound ran out

    ShutdownWatchdog() = default;
    // Stops watching and joins the watcher; call it at the very end of a run (as the destructor of
    // the application's first member does).
    ~ShutdownWatchdog();
    ShutdownWatchdog(const ShutdownWatchdog&) = delete;
    ShutdownWatchdog& operator=(const ShutdownWatchdog&) = delete;

    // Starts the watcher thread; after stopsignals::install. Once per run.
    void start(Bounds bounds = {});

    // Main thread: the frame loop has ended and the shutdown saves next.
    void shutdownBegins();

    // Main thread: settings and stores are written; what follows may only wait so long.
    void saved();

private:
    void watch(Bounds bounds);

    std::mutex mutex;                  // guards the three below
    std::optional<Clock::time_point> begun;      // the first stop signal or the shutdown's start
    std::optional<Clock::time_point> savedAt;    // the end of the saves
    bool finished = false;             // the run is over: the watcher returns
    std::thread watcher;
};

}  // namespace velm
