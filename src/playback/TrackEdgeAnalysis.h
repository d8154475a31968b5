// Tempo, beat phase and sound bounds of a stretch of a track, for placing transitions on the beat.
// Blocking; runs on the auto-DJ's background task.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "playback/TrackEdge.h"

namespace velm {

struct BeatInfo {
    double bpm = 0;         // 0 = no tempo found
    double beatOffset = 0;  // seconds from the first sample to the first beat
    double confidence = 0;  // 0..1
    double firstSound = 0;  // seconds to the start of the first audible block
    double lastSound = 0;   // seconds to the end of the last audible block
};

// Tempo (70 to about 184 BPM) and beat grid of mono samples from onset envelopes of the whole band and
// of the bass, with the grid on the side of the beat that the bass drum and the backbeat's accents
// put it on, straight through a played beat that drifts a little. The confidence says how clearly
// onsets recur on that grid (held tones and noise stay low), how clearly the drums tell the beat from
// the half beat, and how sure the metrical level is against a beat 3:2 away. All zeros for silence
// or fewer than 4096 samples.
BeatInfo trackBeats(std::span<const float> samples, std::uint32_t rate);

// Decodes `length` seconds from `start` (0 = to the end) to mono and analyses them; an all-zero,
// invalid edge when the file cannot be decoded.
TrackEdge analyzeTrackEdge(const std::filesystem::path& path, double start, double length);

}  // namespace velm
