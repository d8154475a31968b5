// Cost of one frame of the analysis the frame loop runs (main, left, right and voice analysers with
// their music dynamics, and the voice detector), and how the beat tracking does over ten minutes
// of a synthetic 120 BPM track.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/CaptureShared.h"
#include "audio/SampleMath.h"
#include "audio/SpectrumAnalyzer.h"
#include "audio/VoiceDetector.h"

namespace velm {
namespace {

constexpr double kRate = 48000;
constexpr std::size_t kHop = 800;  // one frame at 60 fps
constexpr float kDt = 1.0f / 60.0f;
constexpr double kBeat = 0.5;      // 120 BPM

// A 120 BPM track: kick on every beat, snare on two and four, off-beat hi-hat and bass, and a
// chord pad, so there is plenty on the off-beats to be mistaken for the beat.
class Track {
public:
    struct Frame {
        float left;
        float right;
    };

    Frame next() {
        const double t = double(n++) / kRate;
        const double sinceBeat = std::fmod(t, kBeat);
        const auto beat = static_cast<std::uint64_t>(t / kBeat);
        const double sinceOffBeat = std::fmod(t + kBeat / 2, kBeat);
        noise = noise * 1664525u + 1013904223u;
        const float white = float(noise >> 8) / float(1u << 24) * 2.0f - 1.0f;

        kickPhase += 2.0 * std::numbers::pi * (48.0 + 110.0 * std::exp(-sinceBeat * 30.0)) / kRate;
        if (sinceBeat * kRate < 1.0) kickPhase = 0;
        const float kick = float(std::sin(kickPhase) * std::exp(-sinceBeat * 6.0)) * 0.9f;
        const float snare = beat % 2 == 1 ? white * float(std::exp(-sinceBeat * 18.0)) * 0.35f : 0.0f;
        const float hat = (white - previousWhite) * float(std::exp(-sinceOffBeat * 40.0)) * 0.12f;
        previousWhite = white;
        const double bassHz = (beat / 8) % 2 == 0 ? 55.0 : 41.2;
        const float bass = float(std::sin(2.0 * std::numbers::pi * bassHz * t) * std::exp(-sinceOffBeat * 5.0)) * 0.35f;
        const float pad = float(std::sin(2.0 * std::numbers::pi * 220.0 * t) + std::sin(2.0 * std::numbers::pi * 277.2 * t) +
                                std::sin(2.0 * std::numbers::pi * 329.6 * t)) * 0.04f;
        const float common = kick + snare + bass + pad;
        return {std::tanh(common + 1.3f * hat), std::tanh(common + 0.7f * hat)};
    }

private:
    std::uint64_t n = 0;
    double kickPhase = 0;
    std::uint32_t noise = 1;
    float previousWhite = 0;
};

// The application's four analysers and its voice detector, fed by a stereo capture and a
// microphone that hears the loudspeakers plus a little room noise.
class FrameLoop {
public:
    FrameLoop() {
        const AnalyzerConfig voice{.bands = 32, .minHz = 100, .maxHz = 4000, .gainDb = 0, .smoothing = 0.4f, .autoGain = true};
        voiceAnalyzer.configure(voice, 48000);
        left.partner = &right;
        right.partner = &left;
    }

    struct Block {
        std::vector<float> stereo;
        std::vector<float> mic;
    };

    static Block record(Track& track) {
        Block block{std::vector<float>(2 * kHop), std::vector<float>(kHop)};
        std::uint32_t noise = 7;
        for (std::size_t i = 0; i < kHop; ++i) {
            const Track::Frame f = track.next();
            block.stereo[2 * i] = f.left;
            block.stereo[2 * i + 1] = f.right;
            noise = noise * 1664525u + 1013904223u;
            block.mic[i] = 0.1f * (f.left + f.right) + float(noise >> 8) / float(1u << 24) * 0.002f - 0.001f;
        }
        return block;
    }

    void replay(const Block& block) {
        pushInterleaved(*capture, block.stereo.data(), kHop, 2);
        mic->mono.write(block.mic.data(), kHop);
    }

    void feed(Track& track) { replay(record(track)); }

    const AudioFrame& analyze() {
        main.readFrom(capture->mono);
        const AudioFrame& frame = main.process(kDt);
        left.readFrom(capture->left);
        left.process(kDt);
        right.readFrom(capture->right);
        right.process(kDt);
        voiceAnalyzer.readFrom(mic->mono);
        const AudioFrame& voiceFrame = voiceAnalyzer.process(kDt);
        const float micLevel = rootMeanSquare(voiceAnalyzer.inputWindow());
        capture->mono.readLatest(playback);
        benchmark::DoNotOptimize(detector.update(micLevel, rootMeanSquare(playback), voiceFrame.bands, kDt));
        return frame;
    }

private:
    std::unique_ptr<CaptureShared> capture = std::make_unique<CaptureShared>();
    std::unique_ptr<CaptureShared> mic = std::make_unique<CaptureShared>();
    SpectrumAnalyzer main, left, right, voiceAnalyzer;
    VoiceDetector detector;
    std::vector<float> playback = std::vector<float>(2048);
};

// One frame of the full analysis, measured with a clock around the analysis only: writing the next
// frame of audio into the rings is the capture thread's work, not the frame loop's.
void fullFrame(benchmark::State& state) {
    Track track;
    auto loop = std::make_unique<FrameLoop>();
    for (int i = 0; i < 600; ++i) {  // ten seconds in: tempo known, gains settled
        loop->feed(track);
        loop->analyze();
    }
    for (auto _ : state) {
        loop->feed(track);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(loop->analyze());
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(fullFrame)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The analysis alone on recorded audio, for profiling: the rings are refilled from a buffer.
void analysisOnly(benchmark::State& state) {
    Track track;
    auto loop = std::make_unique<FrameLoop>();
    std::vector<FrameLoop::Block> blocks(64);
    for (auto& block : blocks) block = FrameLoop::record(track);
    std::size_t next = 0;
    for (auto _ : state) {
        loop->replay(blocks[next++ % blocks.size()]);
        benchmark::DoNotOptimize(loop->analyze());
    }
}
BENCHMARK(analysisOnly)->Unit(benchmark::kMicrosecond);

// Ten minutes of the track through the full frame: throughput, tempo and beat placement.
void tenMinuteTrack(benchmark::State& state) {
    constexpr int kFrames = 10 * 60 * 60;
    constexpr double kWindowSeconds = 0.07;
    for (auto _ : state) {
        Track track;
        auto loop = std::make_unique<FrameLoop>();
        double analysisSeconds = 0;
        int beats = 0;
        int nearKick = 0;
        float bpm = 0;
        int framesWithTempo = 0;
        double bpmSum = 0;
        for (int i = 0; i < kFrames; ++i) {
            loop->feed(track);
            const auto start = std::chrono::steady_clock::now();
            const AudioFrame& frame = loop->analyze();
            analysisSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            bpm = frame.bpm;
            if (frame.bpm > 0) {
                ++framesWithTempo;
                bpmSum += frame.bpm;
            }
            if (!frame.beat) continue;
            ++beats;
            const double now = double(i + 1) * double(kHop) / kRate;  // end of the analysed audio
            const double sinceKick = std::fmod(now, kBeat);
            if (std::min(sinceKick, kBeat - sinceKick) <= kWindowSeconds) ++nearKick;
        }
        state.SetIterationTime(analysisSeconds);
        state.counters["xRealTime"] = 600.0 / analysisSeconds;
        state.counters["bpmEnd"] = bpm;
        state.counters["bpmMean"] = framesWithTempo > 0 ? bpmSum / framesWithTempo : 0.0;
        state.counters["beats"] = beats;
        state.counters["kicks"] = 600.0 / kBeat;
        state.counters["beatsNearKickPct"] = beats > 0 ? 100.0 * nearKick / beats : 0.0;
    }
}
BENCHMARK(tenMinuteTrack)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace velm

BENCHMARK_MAIN();
