/*
 * Plans a plain crossfade that ends where the current track's sound ends, then swaps it for one on
 * both beat grids if the tempos match and there is room; a beat check that fails falls back to the
 * plain plan.
 */
#include "playback/AutoDj.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

constexpr double kSoundEndMargin = 0.05;
constexpr double kSoundStartMargin = 0.02;
constexpr double kMaxFade = 15.0;
constexpr double kMinConfidence = 0.3;
constexpr double kMaxTempoDeviation = 0.04;
constexpr double kBeatsPerBar = 4.0;

bool tempiMatch(const TrackEdge& a, const TrackEdge& b) {
    return a.bpm > 0 && b.bpm > 0 && a.confidence >= kMinConfidence && b.confidence >= kMinConfidence &&
           std::fabs(a.bpm / b.bpm - 1.0) <= kMaxTempoDeviation;
}

}  // namespace

TransitionPlan planTransition(const TrackEdge& a, double duration, const TrackEdge& b, double crossfade,
                              bool beatMatch) {
    double end = duration;
    if (a.valid && a.lastSound > 0) end = std::min(a.windowStart + a.lastSound + kSoundEndMargin, duration);
    const double in = b.valid ? std::max(b.windowStart + b.firstSound - kSoundStartMargin, 0.0) : 0.0;
    // Half the audible length caps the fade: a 10 s track with a 12 s crossfade gets 5 s.
    const double fade = crossfade < 0 ? 0.0 : std::min({std::max(0.5 * end, 0.0), kMaxFade, crossfade});

    TransitionPlan plan{std::max(end - fade, 0.0), fade, in, false};
    if (fade <= 0 || !beatMatch || !a.valid || !b.valid || !tempiMatch(a, b)) return plan;

    // Whole bars of the outgoing tempo; at slow tempos these may run past the crossfade limit.
    const double beat = 60.0 / a.bpm;
    const double bars = std::round(fade / beat / kBeatsPerBar);
    // A 5 s fade at 120 BPM is 2.5 bars, rounded to 3, so it becomes 6 s; one bar is the least.
    const double fadeLength = std::max(kBeatsPerBar * bars, kBeatsPerBar) * beat;
    if (fadeLength > 0.5 * end) return plan;
    const double gridA = a.windowStart + a.beatOffset;
    // The last beat that still leaves the whole fade before the end.
    const double k = std::floor((end - fadeLength - gridA) / beat);
    if (k < 0) return plan;

    const double beatB = 60.0 / b.bpm;
    const double gridB = b.windowStart + b.beatOffset;
    // Steps back whole beats to the earliest one not before the entry point; the epsilon keeps an
    // exact multiple from losing a beat.
    const double j = std::floor(std::max(gridB - in, 0.0) / beatB + 1e-9);
    return TransitionPlan{gridA + k * beat, fadeLength, std::max(gridB - j * beatB, 0.0), true};
}

}  // namespace velm
