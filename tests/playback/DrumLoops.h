// Played drum loops from recorded drum kits (Debian's hydrogen-drumkits: sampled acoustic kits with
// velocity layers and synthesised electronic kits), with known beat times: any meter and subdivision,
// swing, humanised hits, a slow tempo drift and noise; and recorded or generated sounds without a
// beat (speech from espeak-ng, rain, a pad, free-time plucks). For the beat tests and the beat-grid
// benchmark, beside the synthesised BeatMaterial.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "playback/BeatMaterial.h"

namespace velm::test {

// Two kits for designing, two that were kept for checking afterwards, and three more kept out of
// sight until a later check.
enum class DrumKit { Acoustic, Electronic, OtherAcoustic, OtherElectronic, ThirdAcoustic, FourthAcoustic, ThirdElectronic };

// A voice that a kit lacks (a clap, a cowbell, a shaker) comes from a kit of hand percussion; brushes
// are synthesised (no kit has them).
enum class Voice { Kick, Snare, Rim, Clap, Hat, OpenHat, Ride, LowHat, Bass, Sub808, Bell, Shaker, Brush };

// One instrument's hits, one character per step, repeated over the loop: 'X' accent, 'x' normal,
// 'o' ghost, '.' nothing. A line may span several bars (a bar with an empty downbeat).
struct LoopLine {
    Voice voice;
    const char* hits;
};

struct DrumLoop {
    std::string name;
    double bpm = 120;         // notated beats per minute
    int stepsPerBeat = 4;     // 4: sixteenths; 3: triplets or the eighths of a dotted-quarter beat
    std::vector<LoopLine> lines;
    DrumKit kit = DrumKit::Acoustic;
    double swing = 0;         // delay of every second step, in steps (0.33: a triplet shuffle of sixteenths)
    double humaniseMs = 0;    // standard deviation of each hit's timing
    double drift = 0;         // slow tempo swing, a fraction (0.01: +-1 % over 30 s)
    double noiseRatio = 0;    // pink noise RMS over the loop's RMS (2: -6 dB signal to noise)
    unsigned seed = 1;
};

// The folder of the kits, or nothing when hydrogen-drumkits is not installed.
std::optional<std::string> drumKitFolder();

// `seconds` of the loop at `rate`; the beats are the notated beats as played (drift included, the
// humanised timing of single hits not). Empty samples when a kit's files cannot be read.
BeatMaterial playDrumLoop(const DrumLoop& loop, double seconds, std::uint32_t rate);

enum class Beatless { Speech, Rain, Pad, Plucks };

// `seconds` of a piece without a beat; empty samples when espeak-ng fails for speech.
BeatMaterial makeBeatless(Beatless kind, double seconds, std::uint32_t rate, unsigned seed = 1);

}  // namespace velm::test
