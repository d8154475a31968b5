// The demo signal: a short piece of electronic music synthesised in real time (120 BPM, chord
// changes, a four-bar breakdown with a riser every 32 s), so beats, tempo, drops and sections all
// have something to find without sound hardware.
#pragma once

#include <cstdint>
#include <stop_token>

#include "audio/CaptureShared.h"

namespace velm {

class DemoSynth {
public:
    static constexpr std::uint32_t kRate = 48000;

    struct Frame {
        float mono = 0;
        float left = 0;
        float right = 0;
    };

    // The next frame of the piece; the first call is the start of a cycle.
    Frame next();

private:
    std::uint64_t counter = 0;     // frames produced so far
    float kickPhase = 0;           // radians
    float previousBeatPhase = 0;
    float bassPhase = 0;           // 0..1
    float bassFilter = 0;
    float padPhases[3] = {0, 0, 0};
    float arpPhase = 0;
    std::uint32_t noiseState = 0x12345678u;
    float previousNoise = 0;
};

// The worker of the demo AudioSource: writes the piece in blocks of 10 ms on an absolute schedule
// until stop is requested.
void demoWorker(std::stop_token stop, CaptureShared& shared);

}  // namespace velm
