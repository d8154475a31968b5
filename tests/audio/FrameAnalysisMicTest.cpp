/*
 * Runs the frame analysis with microphone listening on, against a private sound server that is
 * either left stopped or started with a silent null source. The fixture fills the output capture
 * with demo music and sends the log to a file, so the tests can check both the analysis results
 * and how often a message was written.
 */
#include "audio/DemoSynth.h"
#include "audio/FrameAnalysis.h"
#include "core/Log.h"
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "audio/PulseServer.h"

namespace velm {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr const char* kNoMic = "[warn] Kein Mikrofon verfügbar";

// Counts only lines equal to `text` as a whole; a file that can't be opened counts as 0.
int countLines(const std::filesystem::path& path, const std::string& text) {
    std::ifstream in(path);
    int count = 0;
    for (std::string line; std::getline(in, line);) count += line == text ? 1 : 0;
    return count;
}

class FrameAnalysisMicTest : public ::testing::Test {
protected:
    void SetUp() override {
        log::openFile(logPath);
        settings.listen_mic = true;
        std::vector<float> tone(48000);
        DemoSynth synth;
        for (float& v : tone) v = synth.next().mono;
        pushInterleaved(*capture, tone.data(), tone.size(), 1);
    }
    // Runs before the members are destroyed, so anything they log on the way out goes to another
    // file.
    void TearDown() override { log::openFile(server.root / "after.log"); }

    // Declared first because logPath is built from its root, and destroyed last, so its folder
    // outlives the other members.
    test::PulseServer server;
    std::filesystem::path logPath = server.root / "velmoria.log";
    std::unique_ptr<CaptureShared> capture = std::make_unique<CaptureShared>();
    Settings settings;
    FrameAnalysis analysis;
};

TEST_F(FrameAnalysisMicTest, MissingMicrophoneWarnsOnceRetriesSilentlyAndWarnsAgainAfterSwitchingOn) {
    // The server is not started: no sound device at all.
    double t = 0;
    // 50 calls, at 0 to 24.5 s, each leaving a failed microphone in place while the log gains a
    // single line.
    for (; t < 25.0; t += 0.5) {
        const FrameAnalysisResult& result = analysis.analyze(settings, *capture, kDt, t, false);
        EXPECT_FALSE(result.voice.has_value());
        ASSERT_NE(analysis.microphone(), nullptr);
        EXPECT_EQ(analysis.microphone()->shared.status.load(), kStatusFailed);
    }
    EXPECT_EQ(countLines(logPath, kNoMic), 1);

    settings.listen_mic = false;
    // One frame with listening off drops the microphone and rearms the warning, which the frame
    // after it then writes again.
    analysis.analyze(settings, *capture, kDt, t, false);
    EXPECT_EQ(analysis.microphone(), nullptr);
    settings.listen_mic = true;
    analysis.analyze(settings, *capture, kDt, t + 0.5, false);
    EXPECT_EQ(countLines(logPath, kNoMic), 2);
}

TEST_F(FrameAnalysisMicTest, WorkingMicrophoneGivesVoiceValuesOrJoinsTheMusic) {
    ASSERT_TRUE(server.start());
    // The microphone opens the default source, so the null source has to be made the default
    // before the first analysis.
    ASSERT_EQ(server.run({"pactl", "set-default-source", "mic"}), 0);
    settings.mic_style = 0;
    const FrameAnalysisResult& voiced = analysis.analyze(settings, *capture, kDt, 0.0, true);
    ASSERT_NE(analysis.microphone(), nullptr);
    ASSERT_EQ(analysis.microphone()->shared.status.load(), kStatusRunning);
    ASSERT_TRUE(voiced.voice.has_value());
    EXPECT_EQ(voiced.voiceBands.size(), 32u);
    EXPECT_EQ(voiced.voice->presence, 0.0f);  // the null source is silent; the demo voice would say 1
    // The voice analyser stops at 4 kHz, far below the 16 kHz of the music analysers.
    EXPECT_EQ(analysis.analyzerVoice.currentConfig().maxHz, 4000.0f);

    settings.mic_style = 1;
    const FrameAnalysisResult& together = analysis.analyze(settings, *capture, kDt, kDt, true);
    EXPECT_EQ(together.voice->presence, 1.0f);  // no voice from the microphone: the demo voice shows
    EXPECT_EQ(together.main->bands.size(), 96u);

    capture->sampleRate = 44100;  // a new output device: the microphone is reopened at its rate
    analysis.analyze(settings, *capture, kDt, 2 * kDt, false);
    ASSERT_NE(analysis.microphone(), nullptr);
    EXPECT_EQ(analysis.microphone()->rate, 44100u);
    // The rate is part of the compared line, so an opening at another rate is not counted.
    EXPECT_EQ(countLines(logPath, "[info] Mikrofon: Testmikrofon (44100 Hz)"), 1);
}

}  // namespace
}  // namespace velm
