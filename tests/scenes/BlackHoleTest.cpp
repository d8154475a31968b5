// Black hole state: preset weights per song section, impact envelopes and jets, the restart and the
// camera's approach.
#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "audio/MusicDynamics.h"
#include "scenes/BlackHole.h"
#include "scenes/SceneStateTest.h"

namespace velm {
namespace {

using test::TestFrame;

// Steps a BlackHole frame by frame with hand-made music values and reads its public state
// afterwards. The tests change the TestFrame between updates and call this helper anew for each
// step, which takes the frame by reference for that purpose. They pass time as 0, so the changes
// they check come from dt and the state carried over from earlier updates. Long loops let the
// smoothed values settle before they are compared.
BlackHole::FrameInput input(TestFrame& frame, float time, float dt) {
    BlackHole::FrameInput in;
    in.audio = frame.get();
    in.time = time;
    in.dt = dt;
    in.width = 640;
    in.height = 360;
    return in;
}

TEST(BlackHole, PresetWeightsSumToOneInEverySection) {
    for (const bool active : {false, true}) {
        for (int section = kSectionCalm; section <= kSectionOutro; ++section) {
            for (const float preDrop : {0.0f, 0.1f, 0.5f, 1.0f}) {
                for (const float buildUp : {0.0f, 0.6f, 1.0f}) {
                    for (const float calm : {0.0f, 0.5f, 1.0f}) {
                        MusicState music;
                        music.active = active;
                        music.section = section;
                        music.preDrop = preDrop;
                        music.buildUp = buildUp;
                        music.calm = calm;
                        const auto w = BlackHole::presetWeights(music);
                        EXPECT_NEAR(std::accumulate(w.begin(), w.end(), 0.0f), 1.0f, 1e-6f) << section;
                        // A sum of one could also come from a negative weight balanced by one that
                        // is too large, so the sign is checked separately.
                        for (const float weight : w) EXPECT_GE(weight, 0.0f);
                    }
                }
            }
        }
    }
    MusicState peak;
    peak.active = true;
    peak.section = kSectionPeak;
    EXPECT_FLOAT_EQ(BlackHole::presetWeights(peak)[2], 1.0f);
    // A preDrop of 0.5 hands half of the total weight to preset 3.
    peak.preDrop = 0.5f;
    EXPECT_FLOAT_EQ(BlackHole::presetWeights(peak)[3], 0.5f);
}

TEST(BlackHole, RestartStartsCalmAndFarThenSettles) {
    BlackHole hole;
    TestFrame quiet = TestFrame::silence();
    // With dt = 0 nothing can move yet, so the starting values themselves are visible.
    hole.update(input(quiet, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(hole.distance, 26.0f);
    EXPECT_FLOAT_EQ(hole.elevation, 0.16f);
    EXPECT_FLOAT_EQ(hole.look[BlackHole::kSkyBrightness], 1.0f);
    // 1800 frames are 30 s, enough for the camera to come in from 26 to about 19.5.
    for (int i = 0; i < 1800; ++i) hole.update(input(quiet, 0.0f, 1.0f / 60.0f));
    EXPECT_NEAR(hole.distance, 19.5f, 0.2f);
}

TEST(BlackHole, ImpactShocksHoldsAndFiresJets) {
    BlackHole hole;
    TestFrame frame;
    hole.update(input(frame, 0.0f, 1.0f / 60.0f));
    frame.frame.music.impactNow = 1.0f;
    hole.update(input(frame, 0.0f, 1.0f / 60.0f));
    EXPECT_FLOAT_EQ(hole.impactStrength, 1.0f);
    EXPECT_FLOAT_EQ(hole.shock, 1.0f);
    // The impact lasts a single frame, so what follows shows the envelopes running on their own.
    frame.frame.music.impactNow = 0.0f;
    float longestJet = 0.0f;
    for (int i = 0; i < 60; ++i) {  // the first second
        hole.update(input(frame, 0.0f, 1.0f / 60.0f));
        // The jet grows and shrinks again, so its peak has to be collected along the way.
        longestJet = std::max(longestJet, hole.jetLength);
    }
    EXPECT_NEAR(longestJet, 1.0f, 0.02f);
    EXPECT_FLOAT_EQ(hole.shock, 1.0f);  // held for 1.2 + 1.8 s
    EXPECT_NEAR(hole.look[BlackHole::kOrbitSpeed], 1.5f, 0.01f);  // at the impact look
    // Another 20 s lead far past the 3 s hold. The shock must have ended at zero, while the jet
    // only has to be nearly gone.
    for (int i = 0; i < 60 * 20; ++i) hole.update(input(frame, 0.0f, 1.0f / 60.0f));
    EXPECT_FLOAT_EQ(hole.shock, 0.0f);
    EXPECT_LE(hole.jetLength, 0.01f);

    // A weaker impact during a strong shock keeps the larger strength.
    frame.frame.music.impactNow = 1.0f;
    hole.update(input(frame, 0.0f, 1.0f / 60.0f));
    frame.frame.music.impactNow = 0.01f;
    hole.update(input(frame, 0.0f, 1.0f / 60.0f));
    EXPECT_FLOAT_EQ(hole.impactStrength, 1.0f);
}

TEST(BlackHole, BreathSlowsTimeAndBringsTheCameraCloser) {
    BlackHole hole;
    TestFrame frame;
    frame.frame.music.section = kSectionBuildUp;
    frame.frame.music.buildUp = 1.0f;
    frame.frame.music.preDrop = 1.0f;
    // 20 s let the look and the camera reach the breath's values; in silence the camera settles
    // near 19.5 instead.
    for (int i = 0; i < 60 * 20; ++i) hole.update(input(frame, 0.0f, 1.0f / 60.0f));
    EXPECT_NEAR(hole.look[BlackHole::kSkyBrightness], 0.4f, 0.01f);
    EXPECT_LT(hole.distance, 15.0f);
    const float phase = hole.fallPhase;
    hole.update(input(frame, 0.0f, 0.1f));
    // The expected advance is 0.025 * 0.3625, about 0.0091. Unslowed it would be 0.025, well
    // outside the tolerance.
    EXPECT_NEAR(hole.fallPhase - phase, 0.25f * 0.1f * (1.0f - 0.85f * 0.75f), 1e-3f);
}

}  // namespace
}  // namespace velm
