/*
 * Drives the music dynamics with flat spectra at 60 frames per second and checks the sections,
 * impacts and calm value that follow. Time passes only through the frame duration given to update,
 * so minutes of music run without waiting, and consecutive run calls continue the same history.
 */
#include "audio/MusicDynamics.h"

#include <gtest/gtest.h>

#include <vector>

namespace velm {
namespace {

constexpr float kDt = 1.0f / 60.0f;

class MusicDynamicsTest : public ::testing::Test {
protected:
    // Feeds one level for `seconds` and returns the last state. The drop flag goes only to the
    // first frame, and a level of 0 also reports that there is no sound.
    const MusicState& run(float seconds, float value, bool drop = false) {
        std::vector<float> bands(96, value);
        const MusicState* state = &dynamics.update(bands, drop, value > 0, kDt);
        for (float t = kDt; t < seconds; t += kDt) state = &dynamics.update(bands, false, value > 0, kDt);
        return *state;
    }
    MusicDynamics dynamics;
};

TEST_F(MusicDynamicsTest, StartsCalmAndStaysInactiveWithoutInput) {
    const MusicState& state = run(2.0f, 0.0f);
    EXPECT_FALSE(state.active);
    EXPECT_EQ(state.section, kSectionCalm);
    EXPECT_NEAR(state.calm, 1.0f, 1e-6f);
    EXPECT_EQ(state.buildUp, 0.0f);
    EXPECT_EQ(state.relativeEnergy, 0.5f);  // no range yet
}

TEST_F(MusicDynamicsTest, DropHitsOnlyOutsideTheCoolDownAndSilenceReturnsToCalm) {
    run(1.0f, 0.5f);
    ASSERT_TRUE(dynamics.update(std::vector<float>(96, 0.5f), false, true, kDt).active);

    // A duration of kDt gives exactly one update, so the state is that of the drop frame itself.
    const MusicState& hit = run(kDt, 0.5f, true);
    EXPECT_GE(hit.impactNow, 0.05f);
    EXPECT_EQ(hit.section, kSectionImpact);
    EXPECT_EQ(hit.buildUp, 0.0f);
    const float impact = hit.impact;
    EXPECT_GT(impact, 0.4f);

    run(2.0f, 0.5f);
    EXPECT_EQ(run(kDt, 0.5f, true).impactNow, 0.0f);  // within 6 s of the first hit
    // About 6.5 s after the first hit. The refused drop in between must not have restarted the
    // cool-down.
    run(4.5f, 0.5f);
    EXPECT_GT(run(kDt, 0.5f, true).impactNow, 0.0f);  // cool-down over

    // Without sound an impact section falls back to calm once its 1.2 s have passed.
    const MusicState& quiet = run(1.0f, 0.0f);
    EXPECT_FALSE(quiet.active);
    EXPECT_EQ(quiet.section, kSectionImpact);
    // 1.3 s after the hit, just past the 1.2 s; at 1.0 s above the section still had to hold.
    EXPECT_EQ(run(0.3f, 0.0f).section, kSectionCalm);
}

TEST_F(MusicDynamicsTest, CalmRisesBackWithItsRiseTimeWhenSoundStops) {
    const MusicState& playing = run(6.0f, 0.8f);
    ASSERT_TRUE(playing.active);
    const float before = playing.calm;
    ASSERT_LT(before, 0.5f);
    // 1.5 s is the time constant: from 0.2, for example, calm should reach 0.2 + 0.632 * 0.8 =
    // 0.71.
    const float after = run(1.5f, 0.0f).calm;
    // One rise time constant covers 63 % of the way to 1.
    EXPECT_NEAR(after, before + 0.632f * (1.0f - before), 0.03f);
}

TEST_F(MusicDynamicsTest, SectionsNeverChangeFasterThanTheirMinimumPlusConfirmation) {
    // A pumping level: loud and quiet passages of 1.1 s each.
    std::vector<float> loud(96, 0.9f), soft(96, 0.05f);
    int section = kSectionCalm;
    float held = 0;
    // Seconds, indexed by the section being left.
    const float minimum[6] = {3.0f, 2.5f, 2.0f, 1.2f, 4.0f, 3.0f};
    for (int i = 0; i < 60 * 60; ++i) {
        // 66 frames at 60 per second are 1.1 s.
        const bool isLoud = (i / 66) % 2 == 0;
        const MusicState& state = dynamics.update(isLoud ? loud : soft, false, true, kDt);
        held += kDt;
        if (state.section == section) continue;
        // Impacts and changes without active sound may come at once, so they are not timed.
        if (state.section != kSectionImpact && state.active) {
            // Entering a build-up needs 1.5 s whatever section is left. With the 0.7 s of
            // confirmation that makes 2.2 s, against 3.7 s when leaving a section with a 3 s
            // minimum.
            const float required = state.section == kSectionBuildUp ? 1.5f : minimum[section];
            EXPECT_GE(held + 1e-3f, required + 0.7f) << "from " << section << " to " << state.section;
        }
        section = state.section;
        held = 0;
    }
}

}  // namespace
}  // namespace velm
