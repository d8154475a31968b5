// How the player changes from one queue track to the next: where the fade starts, how long it is
// and where the next track comes in, from the analysis of both track edges.
#pragma once

#include "playback/TrackEdge.h"

namespace velm {

struct TransitionPlan {
    double start = 0;       // seconds into the current track where the next starts and the fade begins
    double fade = 0;        // seconds of overlap; 0 = hard cut
    double nextOffset = 0;  // seconds into the next track where it starts
    bool beatLocked = false;
};

// The crossfade over the sound of both edges, placed on both beat grids when `beatMatch` is set and
// the tempos allow it. An invalid edge counts as sound up to the very end / from the very start.
TransitionPlan planTransition(const TrackEdge& current, double duration, const TrackEdge& next, double crossfade,
                              bool beatMatch);

}  // namespace velm
