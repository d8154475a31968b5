/*
 * Runs a thread that ends the process when the shutdown takes too long or stop signals keep coming
 * after the saves. The main thread only records what happened under the mutex and wakes the
 * watcher. On each pass the watcher works out its deadline afresh from those records and the
 * signal count, then waits for the deadline or the next wake. Apart from ending the process,
 * finished is its only way out of the loop.
 */
#include "app/ShutdownWatchdog.h"

#include <cstdlib>

#include "app/StopSignals.h"
#include "core/Log.h"

namespace velm {
namespace {

constexpr int kSignalExitBase = 128;  // the exit code of an end by signal n is 128 + n, as shells report it

long long wholeSeconds(std::chrono::milliseconds duration) {
    return std::chrono::duration_cast<std::chrono::seconds>(duration).count();
}

}  // namespace

ShutdownWatchdog::~ShutdownWatchdog() {
    {
        std::lock_guard lock(mutex);
        finished = true;
    }
    // Woken after the lock is released and before the join, so a watcher waiting without a
    // deadline gets to see finished.
    stopsignals::wake();
    if (watcher.joinable()) watcher.join();
}

void ShutdownWatchdog::start(Bounds bounds) {
    // Assigning to a thread that is still joinable would terminate the program, so a second call
    // changes nothing and the first bounds stay.
    if (watcher.joinable()) return;
    watcher = std::thread([this, bounds] { watch(bounds); });
}

void ShutdownWatchdog::shutdownBegins() {
    {
        std::lock_guard lock(mutex);
        // A stop signal the watcher has already noted keeps its earlier time; the shutdown does
        // not restart the bound.
        if (!begun) begun = Clock::now();
    }
    stopsignals::wake();
}

void ShutdownWatchdog::saved() {
    {
        std::lock_guard lock(mutex);
        savedAt = Clock::now();
    }
    stopsignals::wake();
}

void ShutdownWatchdog::watch(Bounds bounds) {
    int seen = 0;  // stop signals noticed so far
    while (true) {
        const Clock::time_point now = Clock::now();
        const int signals = stopsignals::count();
        std::optional<Clock::time_point> deadline;
        bool afterSaves = false;
        {
            std::lock_guard lock(mutex);
            if (finished) return;
            if (signals > 0 && !begun) begun = now;
            afterSaves = savedAt.has_value();
            if (savedAt) {
                // The end of the saves replaces the first deadline: with the default bounds, saves
                // done 10 s after the start move it from 30 s to 10 + 15 = 25 s.
                deadline = *savedAt + bounds.afterSaved;
            } else if (begun) {
                deadline = *begun + bounds.untilSaved;
            }
        }
        const int signal = stopsignals::last();
        if (afterSaves && signals >= kSignalsToEnd) {
            log::warn("Signal {} nach dem Speichern: Velmoria wird sofort beendet", signal);
            // Signals from before the saves count as well, so this can happen on the first pass
            // after saved(). For signal 15 the exit code is 128 + 15 = 143.
            std::_Exit(kSignalExitBase + signal);
        }
        if (signals > seen && signals > 1) {  // the first is the frame loop's to report
            if (afterSaves) {
                log::info("Weiteres Signal {} empfangen: gespeichert ist, beim nächsten endet Velmoria sofort", signal);
            } else {
                log::info("Weiteres Signal {} empfangen: Velmoria speichert erst", signal);
            }
        }
        seen = signals;
        if (deadline && now >= *deadline) {
            if (afterSaves) {
                log::warn("Beenden hängt seit {} s nach dem Speichern: Velmoria wird sofort beendet",
                          wholeSeconds(bounds.afterSaved));
            } else {
                log::warn("Beenden hängt seit {} s vor dem Speichern: Velmoria wird ohne Speichern beendet",
                          wholeSeconds(bounds.untilSaved));
            }
            std::_Exit(kExitHung);
        }
        std::optional<std::chrono::milliseconds> wait;
        // Rounded up, because cutting a remaining 0.4 ms down to 0 would make the loop spin until
        // the deadline.
        if (deadline) wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
        stopsignals::waitForNews(wait);
    }
}

}  // namespace velm
