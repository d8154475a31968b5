// Music-like test material with known beat times, synthesised in code: drum patterns, a tempo ramp,
// a beat under noise, and sounds without any beat. Shared by the beat-tracking tests and benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velm::test {

enum class BeatStyle {
    FourOnTheFloor,  // kick on every beat, clap on 2 and 4, hats on the off-beats
    OffbeatBass,     // kick on every beat, bass notes on the off-beats
    Rock,
    Pop,
    BoomBap,
    Breakbeat,        // syncopated kicks: as many off the beat as on it
    HalfTimeTrap,     // kicks off the beat, one snare per bar on beat 3, sixteenth hats
    Waltz,            // 3/4: bass on 1, chord stabs on 2 and 3
    BreakNoKick,      // snare and hats only
    Ramp,             // four on the floor speeding up from 118 to 128 BPM
    UnderPinkNoise,   // a rock beat at 120 BPM under pink noise 6 dB louder than the beat
    Sine,
    Chord,
    Drone,
    PinkNoise,
    Silence,
};

struct BeatMaterial {
    std::string name;
    std::vector<float> samples;  // mono
    std::uint32_t rate = 0;
    double bpm = 0;              // the tempo (the start tempo of the ramp); 0 without a beat
    std::vector<double> beats;   // seconds; empty without a beat
    bool steady = false;         // one tempo throughout
};

// Every style in declaration order.
std::vector<BeatStyle> allBeatStyles();

// `seconds` of the style at `rate`; the same call gives the same samples.
BeatMaterial makeBeatMaterial(BeatStyle style, double seconds, std::uint32_t rate);

}  // namespace velm::test
