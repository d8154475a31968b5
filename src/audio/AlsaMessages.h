// ALSA's library writes its own error messages to standard error while miniaudio probes for devices
// (about 35 lines per attempt on a machine without sound cards), and the microphone is probed again
// every few seconds. The program reports a missing device once in its own log instead.
#pragma once

namespace velm {

// Replaces ALSA's error printer with one that prints nothing, for the whole process; does nothing
// where ALSA's library is not installed. Safe to call repeatedly and from any thread.
void silenceAlsaMessages();

}  // namespace velm
