// Background priority for the calling thread, so that playback and rendering keep the processor.
#pragma once

namespace velm {

// Puts the calling thread in the system's idle class (or, where that is refused, the lowest nice
// value). Best effort: a refusal is not reported.
void lowerThreadPriority();

}  // namespace velm
