/*
 * Feeds synthetic signals with known answers through a ring into the spectrum analyzer and checks
 * bands, gain, beats, tempo, silence and drops. A player generates one frame's worth of samples,
 * writes them to its own ring, lets the analyzer read that ring and then processes the frame. Time
 * is counted in generated samples, not by a clock, so minutes of signal run as fast as the machine
 * allows and give repeatable results. Tests that need settled smoothing or gain run a number of
 * frames before they look at the result.
 */
#include "audio/CaptureShared.h"
#include "audio/DemoSynth.h"
#include "audio/SpectrumAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace velm {
namespace {

// These constants belong together: 48000 / 60 = 800 samples per frame. If one changes alone, the
// time step given to process() no longer matches the length of the sound.
constexpr double kRate = 48000;
constexpr int kFps = 60;
constexpr std::size_t kHop = 800;  // samples per frame at 60 fps
constexpr float kDt = 1.0f / kFps;

// Plays a signal into a ring frame by frame, as a capture thread would, and analyses each frame.
class Player {
public:
    explicit Player(std::function<float(std::uint64_t)> signal) : signal(std::move(signal)) {}

    // Advances the signal by 800 samples. The write comes before the read so that the analysis
    // includes the newest block.
    const AudioFrame& frame() {
        std::vector<float> block(kHop);
        for (float& v : block) v = signal(position++);
        shared->mono.write(block.data(), block.size());
        analyzer.readFrom(shared->mono);
        return analyzer.process(kDt);
    }
    // Signal time at the end of the last block: after 60 frames, 48000 / 48000 = 1 s.
    double seconds() const { return double(position) / kRate; }

    SpectrumAnalyzer analyzer;
    std::function<float(std::uint64_t)> signal;

private:
    std::unique_ptr<CaptureShared> shared = std::make_unique<CaptureShared>();
    std::uint64_t position = 0;
};

// Bands are equally wide on a logarithmic scale from 30 Hz to 16 kHz, and the added half picks the
// middle of one. With 96 bands each edge lies about 6.8 % above the last, and band 0 is centred
// near 31 Hz.
float bandCentre(int band, int bands = 96) {
    return 30.0f * std::pow(16000.0f / 30.0f, (float(band) + 0.5f) / float(bands));
}

// Ties go to the lowest band, and an empty span gives 0.
std::size_t loudestBand(std::span<const float> bands) {
    return std::size_t(std::max_element(bands.begin(), bands.end()) - bands.begin());
}

TEST(SpectrumAnalyzerTest, FrameBeforeTheFirstAnalysisIsEmptyAndSilent) {
    SpectrumAnalyzer analyzer;
    const AudioFrame& frame = analyzer.result();
    EXPECT_TRUE(frame.bands.empty());
    EXPECT_TRUE(frame.silent);
    EXPECT_EQ(frame.intensity, 0.5f);
    EXPECT_EQ(frame.bpm, 0.0f);
}

TEST(SpectrumAnalyzerTest, SineAtABandCentrePeaksInThatBand) {
    for (const int band : {20, 45, 60, 80}) {
        SCOPED_TRACE(band);
        const double hz = bandCentre(band);
        Player player([hz](std::uint64_t n) { return float(std::sin(2.0 * std::numbers::pi * hz * double(n) / kRate)); });
        // One second of signal lets the smoothing and the automatic gain settle before the frame
        // that is checked.
        for (int i = 0; i < 60; ++i) player.frame();
        const AudioFrame& frame = player.frame();
        ASSERT_EQ(frame.bands.size(), 96u);
        EXPECT_EQ(loudestBand(frame.bands), std::size_t(band));
        EXPECT_NEAR(frame.bands[band], 1.0f, 1e-3f);  // the automatic gain sits on the loudest band
        EXPECT_EQ(frame.waveform.size(), 512u);
        EXPECT_FALSE(frame.silent);
    }
}

// With a fixed gain the band value tells the band's dB exactly: a full-scale sine at the centre of
// an FFT bin reads 0 dB, plus the band's +3 dB per octave tilt.
TEST(SpectrumAnalyzerTest, FullScaleSineAtABinCentreReadsZeroDecibels) {
    const double hz = 64.0 * kRate / 2048.0;  // 1500 Hz, the top bin of band 59
    Player player([hz](std::uint64_t n) { return float(std::sin(2.0 * std::numbers::pi * hz * double(n) / kRate)); });
    player.analyzer.configure({.gainDb = -28.0f, .autoGain = false}, 48000);
    for (int i = 0; i < 120; ++i) player.frame();
    const float lo = 30.0f * std::pow(16000.0f / 30.0f, 59.0f / 96.0f);
    const float hi = 30.0f * std::pow(16000.0f / 30.0f, 60.0f / 96.0f);
    // The band's centre is the geometric mean of its edges, about 1470 Hz, which gives a tilt of
    // about 1.67 dB.
    const float tilt = 3.0f * std::log2(std::sqrt(lo * hi) / 1000.0f);
    // The display range starts at -22 dB and spans 44 dB. The sine lands at (1.67 + 22) / 44 =
    // 0.538, and the power of 1.5 turns that into about 0.39.
    const float floor = -6.0f + 28.0f - 44.0f;
    const float expected = std::pow((tilt - floor) / 44.0f, 1.5f);
    EXPECT_NEAR(player.frame().bands[59], expected, 2e-3f);
}

// A kick every 0.5 s: a decaying 55 Hz burst.
float kickTrain(std::uint64_t n) {
    const double t = double(n) / kRate;
    const double sinceKick = std::fmod(t, 0.5);
    // The sine restarts at phase zero with each kick. After 0.5 s the envelope has fallen to about
    // 0.0002, so the restart makes no audible step.
    return float(0.8 * std::sin(2.0 * std::numbers::pi * 55.0 * sinceKick) * std::exp(-sinceKick / 0.06));
}

TEST(SpectrumAnalyzerTest, ClickTrainAt120BpmGivesOneBeatPerKickAndTheTempoAfterTheFifth) {
    Player player(kickTrain);
    int beats = 0;
    float bpmAtFifth = 0;
    for (int i = 0; i < 10 * kFps; ++i) {
        const AudioFrame& frame = player.frame();
        if (!frame.beat) continue;
        ++beats;
        // Beats land within two frames of a kick.
        const double sinceKick = std::fmod(player.seconds(), 0.5);
        // A kick comes every 30 frames, so this time is a whole number of frames. The half frame
        // on top of two absorbs rounding.
        EXPECT_LT(sinceKick, 2.5 / kFps) << player.seconds();
        if (beats == 4) {
            EXPECT_EQ(frame.bpm, 0.0f);
        }
        // Stays 0 if fewer than five beats arrive, which then fails the tempo check below.
        if (beats == 5) bpmAtFifth = frame.bpm;
    }
    // Ten seconds hold 20 kicks, at 0 s to 9.5 s; one of them may go undetected.
    EXPECT_GE(beats, 19);
    EXPECT_LE(beats, 20);
    EXPECT_NEAR(bpmAtFifth, 120.0f, 1.0f);
    EXPECT_NEAR(player.frame().bpm, 120.0f, 1.0f);
}

TEST(SpectrumAnalyzerTest, SilenceTurnsSilentAfterThreeSecondsAndForgetsTheTempoAfterFour) {
    bool quiet = false;
    // The lambda refers to the flag, so the test can mute the signal between two frames while the
    // position keeps counting.
    Player player([&quiet](std::uint64_t n) { return quiet ? 0.0f : kickTrain(n); });
    for (int i = 0; i < 5 * kFps; ++i) player.frame();
    ASSERT_NEAR(player.frame().bpm, 120.0f, 1.0f);
    // Stop right after a kick's beat frame so the times count from a known last beat.
    while (!player.frame().beat) {
    }
    quiet = true;
    const double stopped = player.seconds();
    bool silentSeen = false;
    while (player.seconds() - stopped < 5.0) {
        const AudioFrame& frame = player.frame();
        const double since = player.seconds() - stopped;
        EXPECT_FALSE(frame.beat);
        // Must be false before 2.9 s and true from 3.2 s on; between the two either value passes.
        // The tempo check below works the same way around 4 s.
        EXPECT_TRUE(since < 2.9 ? !frame.silent : since < 3.2 || frame.silent) << since;
        EXPECT_TRUE(since < 3.9 ? std::abs(frame.bpm - 120.0f) < 1.0f : since < 4.1 || frame.bpm == 0.0f) << since;
        EXPECT_TRUE(since < 2.0 || frame.level < 0.01f) << since;
        silentSeen = silentSeen || frame.silent;
    }
    EXPECT_TRUE(silentSeen);
}

TEST(SpectrumAnalyzerTest, DemoSignalDropsWhenTheKickReturnsAfterEachBreakdown) {
    DemoSynth synth;
    // The position is ignored because the synth keeps its own; it must be asked exactly once per
    // sample.
    Player player([&synth](std::uint64_t) { return synth.next().mono; });
    std::vector<double> drops;
    bool breakdownSeen = false;
    while (player.seconds() < 100.0) {
        const AudioFrame& frame = player.frame();
        if (frame.drop) drops.push_back(player.seconds());
        const double inCycle = std::fmod(player.seconds(), 32.0);
        if (inCycle > 24.3 && inCycle < 25.8 && frame.intensity < 0.1f) breakdownSeen = true;
    }
    EXPECT_TRUE(breakdownSeen);
    // The kick returns at 32, 64 and 96 s, so 100 s of signal holds three drops and still leaves
    // room for the last one's 2 s tolerance.
    ASSERT_EQ(drops.size(), 3u);
    for (std::size_t i = 0; i < drops.size(); ++i) {
        const double kickReturns = 32.0 * double(i + 1);
        EXPECT_GE(drops[i], kickReturns) << i;
        EXPECT_LT(drops[i], kickReturns + 2.0) << i;
    }
}

TEST(SpectrumAnalyzerTest, StereoPartnersShareTheLouderSidesGain) {
    Player loud([](std::uint64_t n) { return float(std::sin(2.0 * std::numbers::pi * 440.0 * double(n) / kRate)); });
    Player quiet([](std::uint64_t n) { return 0.03f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(n) / kRate)); });
    Player alone([](std::uint64_t n) { return 0.03f * float(std::sin(2.0 * std::numbers::pi * 440.0 * double(n) / kRate)); });
    // Plain pointers between two local analyzers: each must stay in place for as long as the other
    // processes frames.
    loud.analyzer.partner = &quiet.analyzer;
    quiet.analyzer.partner = &loud.analyzer;
    // In these 5 s the reference can fall by 30 dB, far enough to reach the lone tone of amplitude
    // 0.03, which is about -30 dB.
    for (int i = 0; i < 300; ++i) {  // the reference falls 6 dB/s from -20 dB
        loud.frame();
        quiet.frame();
        alone.frame();
    }
    const std::size_t band = loudestBand(alone.analyzer.result().bands);
    EXPECT_NEAR(alone.analyzer.result().bands[band], 1.0f, 1e-3f);   // own gain: full scale
    EXPECT_LT(quiet.analyzer.result().bands[band], 0.5f) << quiet.analyzer.result().bands[band];  // partner's gain: 30 dB down
}

TEST(SpectrumAnalyzerTest, ConfigureRebuildsBandsOnlyWhenTheTableChanges) {
    SpectrumAnalyzer analyzer;
    // A sample rate of 0 leaves the analyzer at 48000 Hz.
    analyzer.configure({.bands = 32, .minHz = 100, .maxHz = 4000, .smoothing = 0.4f}, 0);
    EXPECT_EQ(analyzer.currentRate(), 48000u);
    EXPECT_EQ(analyzer.process(kDt).bands.size(), 32u);
    // A request for 0 bands still yields one.
    analyzer.configure({.bands = 0}, 44100);
    EXPECT_EQ(analyzer.process(kDt).bands.size(), 1u);
}

}  // namespace
}  // namespace velm
