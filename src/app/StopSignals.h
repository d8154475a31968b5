// SIGINT and SIGTERM (Ctrl+C in a terminal, the session ending) end the program the way closing the
// window does: the handler only sets a flag, the frame loop ends on it and the normal shutdown saves
// the settings, logs the end and removes a fresh run's folder. A second signal ends the process at
// once, for a shutdown that hangs.
#pragma once

namespace velm::stopsignals {

// Installs the handlers for SIGINT and SIGTERM.
void install();

// The signal that asked the program to stop, 0 while none came.
int received();

}  // namespace velm::stopsignals

namespace velm::stopsignals {

// Ignores SIGPIPE for the whole process: a write to a pipe whose reader died (the video encoder)
// then fails with EPIPE instead of ending the program. Children started with posix_spawn get the
// default action back.
void ignoreBrokenPipe();

}  // namespace velm::stopsignals
