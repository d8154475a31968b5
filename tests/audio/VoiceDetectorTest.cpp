/*
 * Drives the voice detector with made-up microphone levels, playback levels and band spectra, and
 * checks the presence, level, pitch and syllable values it returns. The detector keeps state
 * between updates, so each test uses a fresh one and runs it long enough for that state to settle.
 * Elapsed time comes only from the step passed to update().
 */
#include "audio/VoiceDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace velm {
namespace {

constexpr float kDt = 1.0f / 60.0f;

TEST(VoiceDetectorTest, LoudspeakerBleedAloneIsNoVoice) {
    VoiceDetector detector;
    const std::vector<float> bands(32, 0.2f);
    VoiceValues values;
    for (int i = 0; i < 20 * 60; ++i) {
        // Playback swings between 0.1 and 0.3 while the microphone hears a fixed tenth of it. Only
        // the values after 20 s are checked.
        const float playback = 0.2f + 0.1f * std::sin(float(i) * 0.05f);
        values = detector.update(0.1f * playback, playback, bands, kDt);
    }
    EXPECT_LT(values.presence, 0.05f);
    EXPECT_LT(values.level, 0.01f);
}

TEST(VoiceDetectorTest, VoiceInAQuietRoomRisesWithPresenceTimeConstant) {
    VoiceDetector detector;
    // A single lit band gives the pitch one clear target, 24 / 32 = 0.75.
    std::vector<float> bands(32, 0.0f);
    bands[24] = 1.0f;
    // Five seconds of near silence come first, so the later jump to 0.05 stands out from a settled
    // background.
    for (int i = 0; i < 5 * 60; ++i) detector.update(0.001f, 0.0f, bands, kDt);
    EXPECT_NEAR(detector.update(0.001f, 0.0f, bands, kDt).presence, 0.0f, 1e-6f);
    VoiceValues values;
    for (int i = 0; i < 12; ++i) values = detector.update(0.05f, 0.0f, bands, 0.01f);  // 0.12 s
    // After one time constant a rise reaches 1 - 1/e = 0.632, so this pins the constant to 0.12 s.
    EXPECT_NEAR(values.presence, 0.632f, 0.02f);
    EXPECT_GT(values.level, 0.9f);
    EXPECT_GT(values.pitch, 0.5f);  // moves towards band 24 of 32
}

TEST(VoiceDetectorTest, SyllablePulseWaitsUntilTheLastHasDecayed) {
    VoiceDetector detector;
    const std::vector<float> bands(32, 0.1f);
    for (int i = 0; i < 60; ++i) detector.update(0.001f, 0.0f, bands, kDt);
    int restarts = 0;
    float previous = 0;
    float lastRestart = -1;
    // Steps of 1/600 s over 3 s time each restart to within about 2 ms.
    for (int i = 0; i < 3 * 600; ++i) {
        const float t = float(i) / 600.0f;
        // Syllables every 0.15 s: faster than the pulse may restart, so every other one restarts it.
        const float mic = std::fmod(t, 0.15f) < 0.04f ? 0.08f : 0.001f;
        const float syllable = detector.update(mic, 0.0f, bands, 1.0f / 600.0f).syllable;
        // A decaying pulse only falls, so a jump of more than 0.1 in one step marks a restart.
        if (syllable > previous + 0.1f) {
            ++restarts;
            // The start value of -1 means no restart yet; a restart at time 0 is valid and must
            // count.
            if (lastRestart >= 0) {
                EXPECT_GT(t - lastRestart, 0.26f);
            }
            lastRestart = t;
        }
        previous = syllable;
    }
    // One restart per 0.3 s would give about 10 in 3 s; 8 leaves some slack.
    EXPECT_GE(restarts, 8);
}

}  // namespace
}  // namespace velm
