// The particle modes' CPU step without GL: counts by density and the restart on a count change, the
// step cap, the fireworks timer, the metamorphosis shape cycle with drops and covers, the cover
// look-up, and the cover transition's aspect, mip level and dimming.
#include <gtest/gtest.h>

#include "SceneStateTest.h"
#include "scenes/CoverTransition.h"
#include "scenes/ParticleSystem.h"

#include <cmath>
#include <limits>

namespace velm::test {
namespace {

// Checks ParticleSystem and CoverTransition by plain numbers. frameOf packs mode, sound, density
// and frame time, update() turns them into a SimBlock, and the tests read that block together with
// the system's public state. In the block, counts[0] is the particle count, counts[1] the number
// of bursts and counts[2] the reseed flag. State carries over from one update to the next, so the
// order of calls inside a test matters: the morph and cover tests first run the system into a
// morph and only then change the frame or the cover fields.
constexpr float kFrame = 1.0f / 60.0f;

// Time passes through dt alone, so ten seconds are just 600 updates. The input holds a pointer to
// the audio frame, which must therefore outlive the update call.
ParticleSystem::FrameInput frameOf(int mode, const AudioFrame* audio, float density = 0.5f, float dt = kFrame) {
    ParticleSystem::FrameInput input;
    input.mode = mode;
    input.audio = audio;
    input.density = density;
    input.dt = dt;
    input.aspect = 16.0f / 9.0f;
    return input;
}

TEST(ParticleSystemTest, CountFollowsTheDensityInStepsOf256) {
    struct Row {
        int mode;
        float density;
        int count;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Densities outside 0 to 1 count as the nearer end and NaN as the low end: mode 7 gives 262144
    // at both 1 and 2, and 65536 at -1, 0 and NaN. Values in between land on whole steps, such as
    // 68608 = 268 x 256.
    for (const Row& row : {Row{7, 0.0f, 65536}, Row{7, 1.0f, 262144}, Row{7, 2.0f, 262144}, Row{7, -1.0f, 65536},
                           Row{7, nan, 65536}, Row{8, 0.6f, 68608}, Row{25, 0.0f, 16384}, Row{31, 1.0f, 1048576},
                           Row{31, 0.0f, 262144}, Row{33, 0.5f, 327680}, Row{9, 0.3f, 93184}}) {
        EXPECT_EQ(ParticleSystem::countOf(row.mode, row.density), row.count) << row.mode << " at " << row.density;
        EXPECT_EQ(ParticleSystem::countOf(row.mode, row.density) % 256, 0);
    }
}

TEST(ParticleSystemTest, RestartsOnModeOrCountChangeOnly) {
    TestFrame frame;
    ParticleSystem system;
    SimBlock block;
    ASSERT_TRUE(system.update(frameOf(7, frame.get(), 0.5f), block));
    EXPECT_EQ(block.counts[2], 1);  // the first frame seeds every particle
    ASSERT_TRUE(system.update(frameOf(7, frame.get(), 0.5f), block));
    EXPECT_EQ(block.counts[2], 0);
    // A change of 0.0001 over mode 7's range of 196608 particles is about 20, less than one step
    // of 256, so the count stays and nothing is reseeded.
    ASSERT_TRUE(system.update(frameOf(7, frame.get(), 0.5001f), block));  // same count after rounding
    EXPECT_EQ(block.counts[2], 0);
    ASSERT_TRUE(system.update(frameOf(7, frame.get(), 0.9f), block));
    EXPECT_EQ(block.counts[2], 1);
    EXPECT_EQ(block.counts[0], ParticleSystem::countOf(7, 0.9f));
    ASSERT_TRUE(system.update(frameOf(22, frame.get(), 0.9f), block));
    EXPECT_EQ(block.counts[2], 1);
    // Mode and count are those of the previous update, so this reseed comes from the flag alone.
    // An accepted update clears the flag, or the second update above would have reseeded too.
    system.restart = true;  // what the renderer does on every mode change
    ASSERT_TRUE(system.update(frameOf(22, frame.get(), 0.9f), block));
    EXPECT_EQ(block.counts[2], 1);
}

TEST(ParticleSystemTest, OtherModesDrawNothingAndChangeNothing) {
    TestFrame frame;
    ParticleSystem system;
    SimBlock block;
    // A refused mode leaves the starting values alone, including the set restart flag, so the
    // first accepted mode afterwards still seeds its particles.
    for (int mode : {-1, 0, 11, 30, 32, 51, 99}) EXPECT_FALSE(system.update(frameOf(mode, frame.get()), block));
    EXPECT_EQ(system.lastMode, -1);
    EXPECT_EQ(system.frameCounter, 0u);
    EXPECT_EQ(system.simTime, 0.0f);
    EXPECT_TRUE(system.restart);
}

TEST(ParticleSystemTest, LongFrameAdvancesOnlyByTheCapButTheFireworksTimerByAll) {
    TestFrame frame;
    ParticleSystem system;
    SimBlock block;
    system.update(frameOf(8, frame.get()), block);  // fires at once: the timer starts high
    EXPECT_EQ(block.counts[1], 1);
    const float before = system.simTime;
    // The first burst put the timer back to 0. This one-second frame moves the simulation by 0.05
    // s but the timer by 1.0 s, still short of the 1.2 s gap with sound; the next such frame takes
    // it to 2.0 s and fires.
    system.update(frameOf(8, frame.get(), 0.5f, 1.0f), block);
    EXPECT_FLOAT_EQ(system.simTime - before, 0.05f);
    EXPECT_FLOAT_EQ(block.sim[0], 0.05f);
    EXPECT_FLOAT_EQ(system.burstTimer, 1.0f);
    system.update(frameOf(8, frame.get(), 0.5f, 1.0f), block);
    EXPECT_EQ(block.counts[1], 1);  // 2 s without a beat: a burst
}

// Seconds between bursts without beats: 1.2 s with sound, 2.8 s in silence; each at least 256 particles
// and within the count, placed one after the other in a ring over the particles.
TEST(ParticleSystemTest, FireworksFireOnTheirOwnWithoutBeats) {
    for (const bool silent : {false, true}) {
        TestFrame frame = silent ? TestFrame::silence() : TestFrame();
        ParticleSystem system;
        SimBlock block;
        std::vector<float> times;
        int cursor = 0;
        const int count = ParticleSystem::countOf(8, 0.0f);
        for (int f = 0; f < 60 * 10; ++f) {
            system.update(frameOf(8, frame.get(), 0.0f), block);
            if (block.counts[1] == 0) continue;
            times.push_back(static_cast<float>(f) * kFrame);
            // The cursor follows the ring: a burst starts where the one before ended, modulo the
            // count. Without beats one burst fires at a time, so slot 0 is the one to check.
            EXPECT_EQ(block.burstRange[0][0], cursor);
            EXPECT_GE(block.burstRange[0][1], 256);
            EXPECT_LE(block.burstRange[0][1], count);
            // The bound is 0.72 of half the picture's width in units of its height: 0.72 x 16/9 /
            // 2 = 0.64.
            EXPECT_LT(std::fabs(block.burst[0][0]), 0.72f * 16.0f / 9.0f / 2.0f + 1e-5f);
            cursor = (cursor + block.burstRange[0][1]) % count;
        }
        ASSERT_GE(times.size(), 3u);
        const float gap = silent ? 2.8f : 1.2f;
        // Bursts can fall only on a frame, hence the tolerance of two frames.
        EXPECT_NEAR(times[2] - times[1], gap, 2 * kFrame) << (silent ? "silent" : "sounding");
    }
}

TEST(ParticleSystemTest, FireworksOnStrongBeatsFireTwoBursts) {
    TestFrame frame;
    // Without a beat the first frame fires one burst, as the long-frame test shows, so the second
    // burst here is owed to the beat and the strong bass.
    frame.frame.beat = true;
    frame.frame.bass = 0.9f;
    ParticleSystem system;
    SimBlock block;
    system.update(frameOf(8, frame.get()), block);
    EXPECT_EQ(block.counts[1], 2);
    system.update(frameOf(8, frame.get()), block);
    EXPECT_EQ(block.counts[1], 0);  // less than 0.12 s after the last set
}

// Frames of mode 31 until the target shape changes; the seconds it took, or -1.
float secondsUntilShapeChange(ParticleSystem& system, TestFrame& frame, float limit) {
    SimBlock block;
    const int start = system.shapeB;
    for (float t = 0; t < limit; t += kFrame) {
        system.update(frameOf(31, frame.get()), block);
        if (system.shapeB != start) return t;
    }
    return -1;
}

TEST(ParticleSystemTest, ShapeHoldsSixteenBeatsWithinEightToTwentyFourSeconds) {
    struct Row {
        float bpm;
        float hold;
    };
    // Sixteen beats last 960 / bpm seconds: 16 s at 60 bpm and 8 s at 120. At 200 bpm that would
    // be 4.8 s and is raised to 8; a tempo of 0 has no beat length and gives 14 s.
    for (const Row row : {Row{120, 8}, Row{40, 24}, Row{0, 14}, Row{60, 16}, Row{200, 8}}) {
        EXPECT_FLOAT_EQ(ParticleSystem::holdSeconds(row.bpm), row.hold);
        TestFrame frame;
        frame.frame.bpm = row.bpm;
        // With a beat in every frame the change comes on the first frame after the hold, so the
        // measured time is the hold itself.
        frame.frame.beat = true;
        ParticleSystem system;
        const float changed = secondsUntilShapeChange(system, frame, 40);
        EXPECT_NEAR(changed, row.hold, 2 * kFrame) << row.bpm << " bpm";
        EXPECT_EQ(system.shapeB, 1);
    }
    TestFrame beatless;
    ParticleSystem system;
    // The 40 s limit lies well beyond the longest hold of 24 s, so running out of time shows that
    // the hold alone does not start a morph.
    EXPECT_EQ(secondsUntilShapeChange(system, beatless, 40), -1.0f);  // only a beat (or a drop) changes it
}

TEST(ParticleSystemTest, DropInTheMiddleOfAMorphStartsTheNextShapeAtOnce) {
    TestFrame frame;
    frame.frame.beat = true;
    ParticleSystem system;
    secondsUntilShapeChange(system, frame, 20);  // 0 -> 1 is now under way
    SimBlock block;
    frame.frame.beat = false;
    // Half a second without beats leaves the morph unfinished, which the next check makes sure of;
    // otherwise the drop would meet a shape at rest.
    for (int f = 0; f < 30; ++f) system.update(frameOf(31, frame.get()), block);
    ASSERT_LT(system.shapeBlend, 1.0f);
    const float yaw = system.orbitYaw;
    frame.frame.drop = true;
    frame.frame.bass = 0.5f;
    system.update(frameOf(31, frame.get()), block);
    EXPECT_EQ(system.shapeA, 1);  // the source snaps to the old target
    EXPECT_EQ(system.shapeB, 2);
    // The drop turns the orbit by a jump of 0.9; the margin of 0.01 leaves room for the ordinary
    // turning of one frame.
    EXPECT_NEAR(system.orbitYaw - yaw, 0.9f, 0.01f);
    EXPECT_FLOAT_EQ(block.sim[3], (0.5f + 0.6f) * 2.2f);
    EXPECT_GT(system.dropGlow, 0.95f);
    EXPECT_NEAR(block.params[1], 0.04f, 1e-4f);  // the figure lets go
}

TEST(ParticleSystemTest, CoverMidMorphIsTakenAndTheCycleGoesOnAfterTheInterruptedShape) {
    TestFrame frame;
    frame.frame.beat = true;
    ParticleSystem system;
    secondsUntilShapeChange(system, frame, 20);  // 0 -> 1 under way
    frame.frame.beat = false;
    SimBlock block;
    system.update(frameOf(31, frame.get()), block);
    ASSERT_LT(system.shapeBlend, 1.0f);
    // The cover's fields are set by hand, with coverPending last as the request that the next
    // update consumes. Time 0 starts the handover clock, and -1 stands for no handover.
    system.coverTexture = 7;
    system.coverSize = 600;
    system.coverTime = 0;
    system.coverPending = true;
    system.update(frameOf(31, frame.get()), block);
    EXPECT_EQ(system.shapeA, 1);
    EXPECT_EQ(system.shapeB, ParticleSystem::kCoverShape);
    // lastShape keeps the target of the interrupted morph, not the cover, and this is what lets
    // the cycle go on with shape 2 afterwards.
    EXPECT_EQ(system.lastShape, 1);
    EXPECT_FALSE(system.coverPending);
    float t = 0;
    // Beats are off, so it is the clock that ends the cover shape, unlike the ordinary shapes,
    // which wait for a beat. The bound of 10 s keeps a failure from looping for ever.
    while (system.shapeB == ParticleSystem::kCoverShape && t < 10) {
        system.update(frameOf(31, frame.get()), block);
        t += kFrame;
    }
    EXPECT_NEAR(t, 2.6f, 0.1f);  // formed within 1.6 s, held until 2.6 s after the handover
    EXPECT_EQ(system.shapeB, 2);
    // Five more seconds after about 2.6 s reach 7.6 s, past the end at 6.5 s.
    for (int f = 0; f < 60 * 5; ++f) system.update(frameOf(31, frame.get()), block);
    EXPECT_EQ(system.coverTime, -1.0f);  // the handover ends after 6.5 s
}

TEST(ParticleSystemTest, CoverLookUpByCount) {
    TestFrame frame;
    ParticleSystem system;
    system.coverSize = 2048;
    SimBlock block;
    // Mode 31 uses the second burst slot for the cover look-up. Density 1 gives 1048576 particles,
    // which is 1024 x 1024, so a cover of 2048 has two texels per particle along a side and is
    // read at mip level 1.
    system.update(frameOf(31, frame.get(), 1.0f), block);
    EXPECT_NEAR(block.burst[1][1], 1.009f, 0.001f);
    EXPECT_FLOAT_EQ(block.burst[1][0], 1.0f);  // log2(2048 / 1024)
    system.update(frameOf(31, frame.get(), 0.0f), block);
    EXPECT_NEAR(block.burst[1][1], 1.53f, 0.001f);
    // 1000 / 1024 is below 1 and its logarithm negative, so the level stops at 0.
    system.coverSize = 1000;
    system.update(frameOf(31, frame.get(), 1.0f), block);
    EXPECT_FLOAT_EQ(block.burst[1][0], 0.0f);
}

TEST(ParticleSystemTest, NoiseSphereFollowsTheBassFastUpAndSlowlyDown) {
    TestFrame loud;
    loud.frame.bass = 1.0f;
    TestFrame quiet;
    ParticleSystem system;
    SimBlock block;
    for (int f = 0; f < 12; ++f) system.update(frameOf(33, loud.get()), block);
    EXPECT_GT(system.noiseAmp, 0.9f);  // 0.2 s at a 0.06 s rise
    // As an exponential approach, 0.2 s of rise reaches 1 - exp(-0.2 / 0.06), about 0.96, and the
    // fall then leaves 0.96 x exp(-0.2 / 0.45), about 0.62. Falling as fast as it rose would leave
    // about 0.03.
    for (int f = 0; f < 12; ++f) system.update(frameOf(33, quiet.get()), block);
    EXPECT_GT(system.noiseAmp, 0.55f);  // 0.2 s at a 0.45 s fall
    EXPECT_EQ(block.params2[3], -1.0f);  // no cover
    EXPECT_FALSE(system.coverPending);
}

TEST(CoverTransitionTest, AspectMipLevelAndDimming) {
    EXPECT_FLOAT_EQ(CoverTransition::clampAspect(3.0f), 2.0f);
    EXPECT_FLOAT_EQ(CoverTransition::clampAspect(0.2f), 0.5f);
    EXPECT_FLOAT_EQ(CoverTransition::clampAspect(std::numeric_limits<float>::quiet_NaN()), 0.5f);
    EXPECT_FLOAT_EQ(CoverTransition::clampAspect(1.5f), 1.5f);
    EXPECT_NEAR(CoverTransition::mipLevelOf(600), 1.059f, 0.001f);
    EXPECT_FLOAT_EQ(CoverTransition::mipLevelOf(200), 0.0f);
    // The level count follows the longer side, halved down to 1: 600 takes nine halvings and so
    // ten levels, and 1024 x 3 has eleven despite its short side.
    EXPECT_EQ(CoverTransition::levelCountOf(600, 600), 10);
    EXPECT_EQ(CoverTransition::levelCountOf(1, 1), 1);
    EXPECT_EQ(CoverTransition::levelCountOf(1024, 3), 11);
    EXPECT_FLOAT_EQ(CoverTransition::dimAt(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(CoverTransition::dimAt(0.9f), 0.72f);
    EXPECT_FLOAT_EQ(CoverTransition::dimAt(2.6f), 0.72f);
    // 3.5 s is midway between 2.6 s and 4.4 s, so half of the full dimming of 0.72 is left.
    EXPECT_NEAR(CoverTransition::dimAt(3.5f), 0.36f, 1e-5f);
    EXPECT_FLOAT_EQ(CoverTransition::dimAt(4.4f), 0.0f);
    EXPECT_NEAR(1080.0f * CoverTransition::kCoverHeight / CoverTransition::kGrid, 2.325f, 1e-3f);
}

}  // namespace
}  // namespace velm::test
