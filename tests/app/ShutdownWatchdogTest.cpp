// The end of a run with the real stop-signal handlers, each case in a child process of its own (the
// signals and the exit are the process's): no pair of signals ends it, a third after the saves does at
// once, and a shutdown that hangs before or after the saves ends when its bound runs out.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/ShutdownWatchdog.h"
#include "app/StopSignals.h"

namespace velm {
namespace {

using namespace std::chrono_literals;

constexpr int kHung = -1;  // the case's shutdown never ends by itself

struct EndOfRun {
    int signalsBeforeSaves = 0;
    int signalsAfterSaves = 0;
    bool saves = true;         // the saves finish (else they hang)
    int hangAfterSaves = 0;    // kHung: the rest of the shutdown never ends
    std::chrono::milliseconds bound = 60s;  // both of the watchdog's: short only where a bound is the end
};

// The child's run: the handlers, the watchdog with short bounds, the signals, "the saves" (a line on
// standard error) and the rest of the shutdown. Exits 0 when the run ends by itself.
[[noreturn]] void endOfRun(const EndOfRun& run) {
    stopsignals::install();
    {
        ShutdownWatchdog watchdog;
        watchdog.start({.untilSaved = run.bound, .afterSaved = run.bound});
        for (int i = 0; i < run.signalsBeforeSaves; ++i) ::raise(SIGTERM);
        watchdog.shutdownBegins();
        if (!run.saves) std::this_thread::sleep_for(60s);  // the bound ends the process long before
        std::fputs("gespeichert\n", stderr);
        watchdog.saved();
        for (int i = 0; i < run.signalsAfterSaves; ++i) ::raise(SIGTERM);
        if (run.hangAfterSaves == kHung) std::this_thread::sleep_for(60s);
    }
    std::fputs("zu Ende\n", stderr);
    std::exit(stopsignals::count() == run.signalsBeforeSaves + run.signalsAfterSaves ? 0 : 2);
}

class ShutdownWatchdogTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ShutdownWatchdogTest, PairsOfSignalsNeverCostTheSavesAndHangsEndWithinTheirBounds) {
    struct Case {
        const char* name;
        EndOfRun run;
        int exitCode;
        const char* stderrPattern;  // in order
    };
    const Case cases[] = {
        {"the pair `timeout` sends: saved, then the normal end", {.signalsBeforeSaves = 2}, 0, "gespeichert\n.*zu Ende"},
        {"three at once: the saves first, then the end at once", {.signalsBeforeSaves = 3, .hangAfterSaves = kHung},
         143, "gespeichert\n.*\\[warn\\] Signal 15 nach dem Speichern: Velmoria wird sofort beendet"},
        {"the pair and a third later", {.signalsBeforeSaves = 2, .signalsAfterSaves = 1, .hangAfterSaves = kHung}, 143,
         "gespeichert\n.*\\[warn\\] Signal 15 nach dem Speichern: Velmoria wird sofort beendet"},
        {"the pair and a hang after the saves", {.signalsBeforeSaves = 2, .hangAfterSaves = kHung, .bound = 1s},
         ShutdownWatchdog::kExitHung,
         "gespeichert\n.*\\[warn\\] Beenden hängt seit 1 s nach dem Speichern: Velmoria wird sofort beendet"},
        {"a closed window and a hang after the saves", {.hangAfterSaves = kHung, .bound = 1s},
         ShutdownWatchdog::kExitHung, "gespeichert\n.*\\[warn\\] Beenden hängt seit 1 s nach dem Speichern"},
        {"saves that hang", {.signalsBeforeSaves = 2, .saves = false, .bound = 1s}, ShutdownWatchdog::kExitHung,
         "\\[warn\\] Beenden hängt seit 1 s vor dem Speichern: Velmoria wird ohne Speichern beendet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(endOfRun(c.run), ::testing::ExitedWithCode(c.exitCode), c.stderrPattern);
    }
}

}  // namespace
}  // namespace velm
