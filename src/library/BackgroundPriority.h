// Background priority for the calling thread, so that playback and rendering keep the processor.
#pragma once

namespace velm {

// Puts the calling thread in the system's idle class (or, where that is refused, the lowest nice
// value). Best effort: a refusal is not reported.
void lowerThreadPriority();

// Puts the calling thread in the system's batch class: it keeps its share of the processor, but a
// wake-up does not let it take the processor from the thread that woke it (the frame thread asking
// for a save must not wait for the writer's time slice). Best effort, as above.
void batchThreadPriority();

}  // namespace velm
