// SIGINT and SIGTERM (Ctrl+C in a terminal, the session ending) end the program the way closing the
// window does: the handler only counts the signal and wakes a waiter, the frame loop ends on it and
// the normal shutdown saves the settings and the stores, logs the end and removes a fresh run's folder.
// No signal ends the process by itself: `timeout` and desktops at logout send two at once (to the
// process and to its group), and a further one must not cost the saves. The shutdown watchdog
// (ShutdownWatchdog) bounds a shutdown that hangs.
#pragma once

#include <chrono>
#include <optional>

namespace velm::stopsignals {

// Installs the handlers for SIGINT and SIGTERM and the channel that wakes waitForNews. Call once,
// before any thread starts.
void install();

// The first signal that asked the program to stop, 0 while none came.
int received();

// How many stop signals came so far, and the last of them (0 while none came).
int count();
int last();

// Waits until a stop signal arrives or wake() is called (also one that came before this call and has
// not been waited for yet), or `timeout` passes (none: no limit). One waiting thread at a time.
void waitForNews(std::optional<std::chrono::milliseconds> timeout);

// Ends the wait of waitForNews; any thread.
void wake();

}  // namespace velm::stopsignals

namespace velm::stopsignals {

// Ignores SIGPIPE for the whole process: a write to a pipe whose reader died (the video encoder)
// then fails with EPIPE instead of ending the program. Children started with posix_spawn get the
// default action back.
void ignoreBrokenPipe();

}  // namespace velm::stopsignals
