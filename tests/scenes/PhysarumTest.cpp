// Slime-mould state: agent counts by density, trail sizes, reseeding on a count change, steps and
// deposits per frame time, the scatter on strong drops; no GL context.
#include <gtest/gtest.h>

#include <cmath>

#include "scenes/Physarum.h"
#include "scenes/SceneStateTest.h"

namespace velm {
namespace {

using test::TestFrame;

// Runs the slime mould's per-frame update as plain arithmetic. Each update takes the audio frame,
// the frame time, the density and the drop flash, plus the trail width, and returns a Step with
// the uniform block, the deposit and whether to clear the trail. A Physarum remembers its agent
// count between updates, so the reseed test keeps one object while the scaling and scatter tests
// make a fresh one per measurement.
TEST(Physarum, AgentCountFollowsTheDensityWithinItsLimits) {
    struct Case {
        float density;
        int agents;
    };
    // The count is 250000 + 774000 x density, and the result is limited, not the density: -0.25
    // still gives 56500, while -1 is raised to 1000 and 2 is cut to 1048576.
    for (const Case& c : {Case{0, 250000}, Case{0.5f, 637000}, Case{0.6f, 714400}, Case{1, 1024000},
                          Case{2, 1048576}, Case{-1, 1000}, Case{-0.25f, 56500}}) {
        EXPECT_EQ(Physarum::agentCountFor(c.density), c.agents) << c.density;
    }
}

TEST(Physarum, TrailHas540RowsAtThePicturesAspect) {
    EXPECT_EQ(Physarum::trailWidth(1920, 1080), 960);
    EXPECT_EQ(Physarum::trailWidth(320, 180), 960);
    EXPECT_EQ(Physarum::trailWidth(1, 1), 540);
    // 540 x 10 / 1000 is 5.4 columns, raised to 16; the next case would be 54 million and is cut
    // to 16384.
    EXPECT_EQ(Physarum::trailWidth(10, 1000), 16);
    EXPECT_EQ(Physarum::trailWidth(100000, 1), 16384);
}

TEST(Physarum, ACountChangeReseedsOnce) {
    Physarum sim;
    TestFrame frame;
    Physarum::Step step = sim.update({frame.get(), 1 / 60.0f, 0.0f, 0}, 960);
    EXPECT_TRUE(step.clearTrail);
    EXPECT_EQ(step.block.counts[0], 250000);
    EXPECT_EQ(step.block.counts[2], 1);
    EXPECT_EQ(step.block.counts[3], simSeed(1));
    step = sim.update({frame.get(), 1 / 60.0f, 0.0f, 0}, 960);
    EXPECT_FALSE(step.clearTrail);
    EXPECT_EQ(step.block.counts[2], 0);
    step = sim.update({frame.get(), 1 / 60.0f, 1.0f, 0}, 960);
    EXPECT_TRUE(step.clearTrail);
    EXPECT_EQ(step.block.counts[0], 1024000);
    // The count is unchanged here, so the flag alone forces the reseed.
    sim.reseed = true;  // what a mode change does
    EXPECT_EQ(sim.update({frame.get(), 1 / 60.0f, 1.0f, 0}, 960).block.counts[2], 1);
}

TEST(Physarum, StepAndDepositScaleWithTheFrameTimeUpToTheCap) {
    TestFrame frame;
    frame.frame.level = 0.2f;  // step (1.5 x 0.2 + 0.7) f = f texels
    const auto stepOf = [&](float dt) {
        Physarum sim;
        return sim.update({frame.get(), dt, 0.0f, 0}, 960);
    };
    const Physarum::Step at60 = stepOf(1 / 60.0f);
    const Physarum::Step at30 = stepOf(1 / 30.0f);
    EXPECT_NEAR(at60.block.params[3], 1.0f, 1e-5f);
    EXPECT_NEAR(at30.block.params[3], 2.0f, 1e-5f);
    // Twice the time deposits twice as much, which keeps the trail's supply per second independent
    // of the frame rate.
    EXPECT_NEAR(at30.deposit, 2.0f * at60.deposit, 1e-4f);
    const Physarum::Step stall = stepOf(1.0f);
    EXPECT_NEAR(stall.block.sim[0], 0.05f, 1e-7f);
    EXPECT_NEAR(stall.block.params[3], 3.0f, 1e-5f) << "frames beyond 0.05 s get no larger step";
    frame.frame.level = 1.0f;
    frame.frame.beatPulse = 1.0f;
    // The level alone would give (1.5 + 0.7) x 3 = 6.6 texels.
    EXPECT_EQ(stepOf(0.05f).block.params[3], 4.0f) << "at most 4 texels";
}

TEST(Physarum, StrongDropsScatterAThirdOfTheAgents) {
    TestFrame frame;
    // The threshold is strict: 0.95 itself scatters nobody.
    for (const auto& [flash, share] : {std::pair{1.0f, 0.35f}, {0.96f, 0.35f}, {0.95f, 0.0f}, {0.0f, 0.0f}}) {
        Physarum sim;
        EXPECT_EQ(sim.update({frame.get(), 1 / 60.0f, 0.0f, flash}, 960).block.params2[3], share) << flash;
    }
}

TEST(Physarum, MusicSetsFeelersTurnsAndBeatWobble) {
    Physarum sim;
    TestFrame frame;
    frame.frame.bass = 0.5f;
    frame.frame.mid = 1.0f;
    frame.frame.treble = 1.0f;
    frame.frame.beat = true;
    const Physarum::Step step = sim.update({frame.get(), 1 / 60.0f, 0.0f, 0}, 960);
    EXPECT_FLOAT_EQ(step.block.params[0], 0.73f);
    EXPECT_FLOAT_EQ(step.block.params[1], 0.8f);
    EXPECT_FLOAT_EQ(step.block.params[2], 11.0f);
    EXPECT_FLOAT_EQ(step.block.sim[2], 0.38f);
    // The flash passed in is 0, so the member's 0.7 comes from the beat.
    EXPECT_FLOAT_EQ(sim.flash, 0.7f);
}

}  // namespace
}  // namespace velm
