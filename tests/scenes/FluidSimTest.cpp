// Fluid state: field sizes, the capped step, the splats each mode makes with and without beats, the
// shock rings and the spark bursts, and what a mode change resets; no GL context.
#include <gtest/gtest.h>

#include <cmath>

#include "scenes/FluidSim.h"
#include "scenes/SceneStateTest.h"

namespace velm {
namespace {

using test::TestFrame;

// Steps the fluid state on the CPU and reads its public members after each update: the splats, the
// ring slots and the block of spark parameters. The mode number reaches the simulation only as two
// flags, so 30 means that neither is set. Ring and spark cursors and the spark remainder carry
// over between updates, which is why the expected numbers depend on how many updates a test has
// already made.
constexpr std::array<Color3, 3> kColours = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

FluidSim::FrameInput inputOf(TestFrame& frame, float dt, int mode) {
    return {frame.get(), dt, kColours, mode == 35, mode == 38};
}

TEST(FluidSim, FieldSizesFollowThePictureAspect) {
    struct Case {
        int w, h;
        FluidSim::Sizes sizes;
    };
    // The first pair has a fixed height of 192, the second takes the picture height limited to
    // 64..720; both widths follow the aspect and stay within 16..16384. For 100x50 the aspect is
    // 2, giving 384x192 and, with 50 raised to 64, 128x64. An empty picture falls back to the
    // smallest widths.
    for (const Case& c : {Case{1920, 1080, {341, 192, 1280, 720}}, Case{100, 50, {384, 192, 128, 64}},
                          Case{320, 180, {341, 192, 320, 180}}, Case{1, 1, {192, 192, 64, 64}},
                          Case{10, 1000, {16, 192, 16, 720}}, Case{100000, 1, {16384, 192, 16384, 64}},
                          Case{0, 0, {16, 192, 16, 64}}}) {
        EXPECT_EQ(FluidSim::fieldSizes(c.w, c.h), c.sizes) << c.w << "x" << c.h;
    }
}

TEST(FluidSim, ALongFrameAdvancesOneThirtiethOfASecond) {
    FluidSim sim;
    TestFrame frame;
    const FluidSim::Step step = sim.update(inputOf(frame, 0.5f, 30), FluidSim::fieldSizes(320, 180), 320, 180);
    EXPECT_FLOAT_EQ(step.h, 1 / 30.0f);
    EXPECT_FLOAT_EQ(sim.time, 1 / 30.0f);
    // A negative frame time counts as zero, so the simulation cannot run backwards.
    EXPECT_FLOAT_EQ(sim.update(inputOf(frame, -1.0f, 30), {}, 320, 180).h, 0.0f);
}

TEST(FluidSim, EveryModeStirsWithoutBeats) {
    struct Case {
        int mode;
        std::size_t splats;
    };
    for (const Case& c : {Case{30, 8}, Case{35, 6}, Case{38, 1}}) {
        FluidSim sim;
        TestFrame quiet = TestFrame::silence();
        sim.update(inputOf(quiet, 1 / 60.0f, c.mode), FluidSim::fieldSizes(320, 180), 320, 180);
        ASSERT_EQ(sim.splats.size(), c.splats) << c.mode;
        bool pushes = false;
        // Splats that do not carry velocity are skipped, and one push longer than 1 is enough.
        for (const FluidSim::Splat& splat : sim.splats) pushes |= splat.velocity && std::hypot(splat.value[0], splat.value[1]) > 1.0f;
        EXPECT_TRUE(pushes) << c.mode;
    }
}

TEST(FluidSim, BeatsBurstInEveryMode) {
    struct Case {
        int mode;
        std::size_t splats;
    };
    // Fluid: 8 + 6 pushes + 1 colour; Kymatik: 6 + 14 x 2 + centre heat; ink: stir + drop of 4 (+ bass stir).
    for (const Case& c : {Case{30, 15}, Case{35, 35}, Case{38, 6}}) {
        // Against the quiet counts of 8, 6 and 1, the beat adds 7, 29 and 5 splats.
        FluidSim sim;
        TestFrame beat;
        beat.frame.beat = true;
        beat.frame.bass = 0.5f;
        sim.update(inputOf(beat, 1 / 60.0f, c.mode), FluidSim::fieldSizes(320, 180), 320, 180);
        EXPECT_EQ(sim.splats.size(), c.splats) << c.mode;
    }
}

TEST(FluidSim, KymatikRingsGrowFadeAndCycleThroughFourSlots) {
    FluidSim sim;
    TestFrame beat;
    beat.frame.beat = true;
    beat.frame.bass = 1.0f;
    for (int i = 0; i < 5; ++i) sim.update(inputOf(beat, 1 / 30.0f, 35), FluidSim::fieldSizes(320, 180), 320, 180);
    // Five beats over four slots leave the cursor at 5 mod 4 = 1.
    EXPECT_EQ(sim.ringCursor, 1);
    EXPECT_NEAR(sim.rings[0][0], 0.55f / 30.0f, 1e-6f) << "slot 0 was renewed by the fifth beat";
    // A new ring already grows and fades in the update that starts it: one step gives radius
    // 0.0183 and strength 0.953.
    EXPECT_NEAR(sim.rings[0][1], std::exp(-1 / 30.0f / 0.7f), 1e-5f);
    // Slot 1 dates from the second beat and has grown through updates two to five, four steps in
    // all.
    EXPECT_NEAR(sim.rings[1][0], 4 * 0.55f / 30.0f, 1e-6f);
    sim.restart();
    // Strength 0 is what ends a ring; its radius is not checked.
    for (const auto& ring : sim.rings) EXPECT_EQ(ring[1], 0.0f);
    EXPECT_TRUE(sim.needsClear);
    EXPECT_TRUE(sim.sparksRestart);
}

TEST(FluidSim, SparksComeFromTrebleAndBeats) {
    FluidSim sim;
    TestFrame quiet = TestFrame::silence();
    FluidSim::Step step = sim.update(inputOf(quiet, 1 / 30.0f, 35), FluidSim::fieldSizes(320, 180), 320, 180);
    ASSERT_TRUE(step.sparks);
    EXPECT_EQ(step.block.counts[0], 65536);
    EXPECT_EQ(step.block.counts[2], 1) << "the first step restarts every spark";
    EXPECT_EQ(step.block.burstRange[0][1], 1);  // 40 / 30 = 1.33
    EXPECT_NEAR(sim.sparkFraction, 1 / 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(step.block.params[0], 320.0f / 180.0f);
    EXPECT_FLOAT_EQ(step.block.params[1], 1 / 192.0f);
    TestFrame loud;
    loud.frame.treble = 1.0f;
    loud.frame.beat = true;
    loud.frame.bass = 20.0f;  // more than a burst may take
    // The full second is cut to 1/30 s. The steady range starts at 1, where the first step
    // stopped, and its 301 sparks push the beat burst to 302. That burst is limited to 32768, half
    // of the 65536 sparks.
    step = sim.update(inputOf(loud, 1.0f, 35), FluidSim::fieldSizes(320, 180), 320, 180);
    EXPECT_EQ(step.block.counts[2], 0);
    EXPECT_EQ(step.block.burstRange[0][0], 1);
    EXPECT_EQ(step.block.burstRange[0][1], 301);  // (9000 + 40) / 30 + 1/3
    EXPECT_EQ(step.block.burstRange[1][0], 302);
    EXPECT_EQ(step.block.burstRange[1][1], 32768);
    // The cursor wraps at the spark count; here 33070 still fits.
    EXPECT_EQ(sim.sparkCursor, (302 + 32768) % 65536);
    EXPECT_FLOAT_EQ(step.block.burst[1][0], 10.35f);
    EXPECT_FALSE(sim.update(inputOf(loud, 1.0f, 30), {}, 320, 180).sparks) << "only Kymatik has sparks";
}

}  // namespace
}  // namespace velm
