/*
 * Feeds demo music through the frame analysis and checks which analysers take part, how settings
 * reach them and what the artificial voice looks like. No sound server is needed: listening stays
 * off or the demo source is chosen, so no microphone is opened. Each test builds its own
 * FrameAnalysis, because the analysers keep state from frame to frame.
 */
#include "audio/DemoSynth.h"
#include "audio/FrameAnalysis.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

namespace velm {
namespace {

constexpr float kDt = 1.0f / 60.0f;

// A capture filled with two seconds of the demo piece, as the demo worker would leave it.
std::unique_ptr<CaptureShared> demoCapture(bool stereo) {
    auto shared = std::make_unique<CaptureShared>();
    DemoSynth synth;
    // Room for 96000 frames of two interleaved samples, two seconds at 48000 Hz.
    std::vector<float> frames(2 * 96000);
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        const DemoSynth::Frame f = synth.next();
        frames[2 * i] = f.left;
        frames[2 * i + 1] = stereo ? f.right : f.left;
    }
    pushInterleaved(*shared, frames.data(), frames.size() / 2, stereo ? 2 : 1);
    return shared;
}

TEST(FrameAnalysisTest, StereoPairOnlyWithTheSettingAndAStereoCapture) {
    struct Case {
        bool setting;
        bool captureStereo;
        bool pair;
    };
    // The fourth combination, both off, is left out; each of the other rows changes at most one
    // condition from the first.
    for (const Case c : {Case{true, true, true}, Case{false, true, false}, Case{true, false, false}}) {
        SCOPED_TRACE(testing::Message() << c.setting << c.captureStereo);
        const auto capture = demoCapture(c.captureStereo);
        Settings settings;
        settings.stereo = c.setting;
        FrameAnalysis analysis;
        const FrameAnalysisResult& result = analysis.analyze(settings, *capture, kDt, 1.0, false);
        ASSERT_NE(result.main, nullptr);
        EXPECT_EQ(result.main->bands.size(), 96u);
        // Left and right come as a pair or not at all; the main spectrum is there in every case.
        EXPECT_EQ(result.left != nullptr, c.pair);
        EXPECT_EQ(result.right != nullptr, c.pair);
        EXPECT_FALSE(result.voice.has_value());
        EXPECT_EQ(analysis.microphone(), nullptr);
        if (c.pair) {
            // The two sides must refer to each other, not to themselves or to the main analyser.
            EXPECT_EQ(analysis.analyzerLeft.partner, &analysis.analyzerRight);
            EXPECT_EQ(analysis.analyzerRight.partner, &analysis.analyzerLeft);
        }
    }
}

TEST(FrameAnalysisTest, SettingsReachTheAnalysersOnTheNextFrame) {
    const auto capture = demoCapture(true);
    capture->sampleRate = 44100;
    Settings settings;
    FrameAnalysis analysis;
    // This first frame sets the analysers up with the default settings, so the checks below show
    // that a running analysis takes over changes.
    analysis.analyze(settings, *capture, kDt, 0.0, false);
    settings.band_count = 48;
    settings.sensitivity_db = 6;
    settings.smoothing = 0.2f;
    settings.auto_gain = false;
    const FrameAnalysisResult& result = analysis.analyze(settings, *capture, kDt, kDt, false);
    EXPECT_EQ(result.main->bands.size(), 48u);
    EXPECT_EQ(result.left->bands.size(), 48u);
    for (const SpectrumAnalyzer* a : {&analysis.analyzer, &analysis.analyzerLeft, &analysis.analyzerRight}) {
        EXPECT_EQ(a->currentRate(), 44100u);
        EXPECT_EQ(a->currentConfig().gainDb, 6.0f);
        EXPECT_EQ(a->currentConfig().smoothing, 0.2f);
        EXPECT_FALSE(a->currentConfig().autoGain);
        // The frequency range was not touched above and must survive the change of the other
        // values.
        EXPECT_EQ(a->currentConfig().minHz, 30.0f);
        EXPECT_EQ(a->currentConfig().maxHz, 16000.0f);
    }
}

TEST(FrameAnalysisTest, DemoVoiceFollowsItsFormulaWhenNoMicrophoneSpeaks) {
    const auto capture = demoCapture(false);
    Settings settings;
    settings.audio_source = 1;  // the demo: no microphone even when listening is on
    settings.listen_mic = true;
    FrameAnalysis analysis;
    // At 2.5 s the formulas give a level of about 0.565 and a pitch of about 0.697. The syllable
    // is 0, because sin(11.25) is negative and is cut off before the power.
    const double t = 2.5;
    const FrameAnalysisResult& result = analysis.analyze(settings, *capture, kDt, t, true);
    EXPECT_EQ(analysis.microphone(), nullptr);
    ASSERT_TRUE(result.voice.has_value());
    ASSERT_EQ(result.voiceBands.size(), 32u);
    const float tau = float(t);
    EXPECT_FLOAT_EQ(result.voice->presence, 1.0f);
    EXPECT_NEAR(result.voice->level, 0.45f + 0.45f * (0.5f + 0.5f * std::sin(9.0f * tau)), 1e-6f);
    EXPECT_NEAR(result.voice->syllable, std::pow(std::max(std::sin(4.5f * tau), 0.0f), 8.0f), 1e-6f);
    EXPECT_NEAR(result.voice->pitch, 0.5f + 0.2f * std::sin(0.7f * tau), 1e-6f);
    // Two peaks: near b = 0.25 + 0.08 sin(1.3 t) and a = 0.6 + 0.1 sin(0.9 t).
    const float b = 0.25f + 0.08f * std::sin(1.3f * tau);
    // Positions 0 to 1 map to bands 0 to 31. Here b is about 0.241, times 31 gives 7.48, so the
    // low peak is looked for in band 7.
    const auto lowPeak = std::size_t(std::lround(b * 31.0f));
    EXPECT_GT(result.voiceBands[lowPeak], 0.9f);
    // The upper peak lies near 0.678 * 31 = 21, so the last band is far from both peaks and must
    // be almost empty.
    EXPECT_LT(result.voiceBands[31], 0.1f);
}

}  // namespace
}  // namespace velm
