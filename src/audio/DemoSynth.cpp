/*
 * Synthesises a repeating piece of music one sample at a time and feeds it to the capture rings at
 * the speed of real playback. The position in the piece follows from the frame counter alone,
 * while oscillator phases, the bass filter and the noise generator carry over from call to call.
 * Frames must therefore be drawn in sequence from one synth, as the worker does.
 */
#include "audio/DemoSynth.h"

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace velm {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr std::size_t kBlockFrames = 480;  // 10 ms
constexpr float kBassNotes[4] = {55.0f, 55.0f, 43.65f, 49.0f};
constexpr float kChords[4][3] = {
    {220.0f, 261.63f, 329.63f},
    {220.0f, 261.63f, 329.63f},
    {174.61f, 220.0f, 261.63f},
    {196.0f, 246.94f, 293.66f},
};

float fraction(double x) { return float(x - std::floor(x)); }

// Wrapping to 0..1 keeps float precision however long the demo runs, and carrying the phase on
// avoids a jump when the note changes.
float advance(float phase, float hz) {
    phase += hz / float(DemoSynth::kRate);
    return phase - std::floor(phase);
}

}  // namespace

DemoSynth::Frame DemoSynth::next() {
    const double t = double(counter) / double(kRate);
    // Two beats per second and four beats per bar make a bar 2 s long. Bars 0 to 11 of each 16 are
    // full; bars 12 to 15, from 24 s to 32 s, are the breakdown.
    const double b = 2.0 * t;
    const double bar = b / 4.0;
    const auto barIndex = static_cast<std::uint64_t>(bar);
    const auto beatIndex = static_cast<std::uint64_t>(b);
    const bool full = barIndex % 16 <= 11;
    const std::size_t chord = barIndex % 4;
    const std::uint64_t beatInBar = beatIndex % 4;
    const float phi = fraction(b);
    // Seconds since the last beat, 0 to 0.5; the kick and snare envelopes run on it.
    const float tb = 0.5f * phi;
    const float eighth = fraction(2.0 * b);
    const float sixteenth = fraction(4.0 * b);

    // A xorshift generator: a state of 0 would stay 0 forever, so the seed must not be zero.
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    const float noise = float(double(noiseState) * std::ldexp(1.0, -31) - 1.0);
    // The difference of neighbouring noise samples suppresses low frequencies, which gives hat and
    // riser their hiss.
    const float hp = noise - previousNoise;
    previousNoise = noise;

    const float kickHz = 45.0f + 95.0f * std::exp(-28.0f * tb);
    // A beat phase smaller than the previous one means a new beat has begun, so the kick restarts
    // from phase 0 and each hit sounds alike.
    kickPhase = (phi < previousBeatPhase ? 0.0f : kickPhase) + float(kTwoPi) * kickHz / float(kRate);
    previousBeatPhase = phi;
    const float kick = full ? std::sin(kickPhase) * std::exp(-7.0f * tb) * 0.9f : 0.0f;

    const bool snareBeat = full && (beatInBar == 1 || beatInBar == 3);
    const float snare =
        snareBeat ? std::exp(-20.0f * tb) * (0.45f * noise + 0.25f * float(std::sin(kTwoPi * 185.0 * tb))) : 0.0f;

    bassPhase = advance(bassPhase, kBassNotes[chord]);
    // One-pole low-pass over a sawtooth: each sample moves the filter 4 % of the way to its input.
    bassFilter += (2.0f * bassPhase - 1.0f - bassFilter) * 0.04f;
    const float bass = full ? bassFilter * std::exp(-2.5f * eighth) * 0.55f : 0.0f;

    const float hat = full ? hp * std::exp(-17.5f * eighth) * 0.16f : 0.0f;

    float padSum = 0;
    for (int i = 0; i < 3; ++i) {
        padPhases[i] = advance(padPhases[i], kChords[chord][i] * 1.002f);
        padSum += float(std::sin(kTwoPi * padPhases[i]));
    }
    const float pad = padSum * (0.75f + 0.25f * float(std::sin(0.7 * t))) * 0.045f * (full ? 1.0f : 2.2f);

    // Counts sixteenths in groups of six: steps 0 to 2 play the chord one octave up, 3 to 5 two
    // octaves up.
    const auto step = static_cast<std::uint64_t>(4.0 * b) % 6;
    const float note = kChords[chord][step % 3] * (step < 3 ? 2.0f : 4.0f);
    arpPhase = advance(arpPhase, note);
    const float arp = (1.0f - 4.0f * std::abs(arpPhase - 0.5f)) * std::exp(-5.0f * sixteenth) * 0.07f;

    float riser = 0;
    if (!full) {
        // Rises from 0 to 1 across the breakdown: at bar 14 it is 0.5, which squared gives a gain
        // of 0.0875.
        const float ramp = float((bar - 16.0 * std::floor(bar / 16.0) - 12.0) / 4.0);
        riser = hp * ramp * ramp * 0.35f;
    }

    const float c = kick + snare + bass + pad + riser;
    ++counter;
    // tanh limits the sum softly to within -1..1. The hat leans to the right and the arpeggio to
    // the left, so the channels differ.
    return {std::tanh(0.9f * (c + hat + arp)), std::tanh(0.9f * (c + 0.6f * hat + 1.4f * arp)),
            std::tanh(0.9f * (c + 1.4f * hat + 0.6f * arp))};
}

void demoWorker(std::stop_token stop, CaptureShared& shared) {
    shared.sampleRate = DemoSynth::kRate;
    shared.setSourceName("Demo-Signal");
    shared.status = kStatusRunning;
    DemoSynth synth;
    float mono[kBlockFrames];
    float left[kBlockFrames];
    float right[kBlockFrames];
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t block = 0; !stop.stop_requested(); ++block) {
        for (std::size_t i = 0; i < kBlockFrames; ++i) {
            const DemoSynth::Frame frame = synth.next();
            mono[i] = frame.mono;
            left[i] = frame.left;
            right[i] = frame.right;
        }
        shared.mono.write(mono, kBlockFrames);
        shared.left.write(left, kBlockFrames);
        shared.right.write(right, kBlockFrames);
        shared.stereo = true;
        // The deadline counts from the start, so a late wake-up shortens the next wait instead of
        // adding up to drift.
        std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * (block + 1)));
    }
}

}  // namespace velm
