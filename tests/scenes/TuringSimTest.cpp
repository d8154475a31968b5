// Reaction-diffusion state: grid sizes, steps per frame, reseeding, presets, the seed cap and the
// capped frame time, all without a GL context.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "scenes/SceneStateTest.h"
#include "scenes/TuringSim.h"

namespace velm {
namespace {

using test::TestFrame;

// Calls the size and step functions directly and runs update on made-up audio frames, then reads
// the results from the public fields. The first update of a fresh state reseeds and returns true,
// so tests of later behaviour run one quiet frame before they start. Seeds and presets draw from
// one random generator; a second generator started at 24301 replays the sequence, which makes the
// order and number of draws part of what is tested.
TEST(TuringSim, GridHas360RowsAtThePicturesAspect) {
    struct Case {
        int w, h, width;
    };
    // The width is 360 x w / h, rounded and kept within 16 to 16384: 47 x 1000 gives 16.92, so 17,
    // while 10 x 1000 gives 3.6 and is raised to 16. An empty picture also gets 16.
    for (const Case& c : {Case{1920, 1080, 640}, Case{320, 180, 640}, Case{1, 1, 360}, Case{10, 1000, 16},
                          Case{47, 1000, 17}, Case{100000, 1, 16384}, Case{0, 0, 16}}) {
        EXPECT_EQ(TuringSim::gridWidth(c.w, c.h), c.width) << c.w << "x" << c.h;
    }
}

TEST(TuringSim, StepsFollowLoudnessAndFrameTimeUpTo48) {
    struct Case {
        float level, dt;
        int steps;
    };
    // At 1/60 s there are 6 steps plus 22 x level, scaled by the frame time. Level 0.5 at 0.05 s
    // gives 18 + 33 = 51, cut to 48; 0.001 s gives 0.36, raised to 1 so the simulation still
    // steps.
    for (const Case& c : {Case{0, 1 / 60.0f, 6}, Case{0, 1 / 30.0f, 12}, Case{1, 1 / 60.0f, 28},
                          Case{0, 0.05f, 18}, Case{0.5f, 0.05f, 48}, Case{1, 0.05f, 48},
                          Case{1, 1.0f, 48}, Case{0, 0.001f, 1}, Case{0, 0, 1}}) {
        TuringSim sim;
        TestFrame frame;
        frame.frame.level = c.level;
        sim.update({frame.get(), c.dt});
        EXPECT_EQ(sim.steps, c.steps) << c.level << " " << c.dt;
    }
    EXPECT_EQ(TuringSim::stepCount(0.25f, 0.05f), 35);  // lround(18 + 66 x 0.25) = 35 (34.5 rounds up)
}

TEST(TuringSim, ReseedPlantsEightSeedsAndTakesThePresetAtOnce) {
    TuringSim sim;
    TestFrame quiet = TestFrame::silence();
    EXPECT_TRUE(sim.update({quiet.get(), 1.0f}));
    EXPECT_FLOAT_EQ(sim.time, 0.05f) << "a 1 s frame advances 0.05 s";
    EXPECT_EQ(sim.seedCount, 8);
    for (const auto& seed : sim.seeds) {
        EXPECT_GE(seed[2], 0.02f);
        EXPECT_LT(seed[2], 0.05f);
        EXPECT_GE(seed[0], 0.0f);
        EXPECT_LT(seed[1], 1.0f);
    }
    SceneRandom reference(24301);
    // Eight seeds of three numbers each use up 24 draws, so the 25th picks the preset. The cast
    // cuts 6 x the number down to a whole index, and the remainder keeps it within 0 to 5.
    for (int i = 0; i < 24; ++i) reference.next();
    EXPECT_EQ(sim.preset, static_cast<int>(6.0f * reference.next()) % 6);
    EXPECT_FALSE(sim.reseed);
    EXPECT_EQ(sim.presetTimer, 0.0f);
    EXPECT_FALSE(sim.update({quiet.get(), 1 / 60.0f}));
    EXPECT_EQ(sim.seedCount, 0) << "seeds live for one frame";
}

TEST(TuringSim, PresetChangesOnDropsAndOnBeatsAfter45Seconds) {
    TuringSim sim;
    TestFrame quiet = TestFrame::silence();
    sim.update({quiet.get(), 0.05f});
    TestFrame beat;
    beat.frame.beat = true;
    beat.frame.bass = 0.1f;  // no extra seed
    const int start = sim.preset;
    sim.update({beat.get(), 0.05f});
    EXPECT_EQ(sim.preset, start) << "a beat before 45 s keeps the preset";
    // 900 x 0.05 s are 45 s, and the earlier beat frame adds 0.05 s, so the timer is past the
    // limit when the next beat comes.
    for (int i = 0; i < 900; ++i) sim.update({quiet.get(), 0.05f});
    sim.update({beat.get(), 0.05f});
    EXPECT_NE(sim.preset, start);
    EXPECT_EQ(sim.seedCount, 2);
    EXPECT_EQ(sim.presetTimer, 0.0f);
    // A single drop could reach another preset by chance, so twenty are tried. They follow each
    // other by 0.05 s, which shows that a drop does not wait for the 45 s.
    for (int i = 0; i < 20; ++i) {
        TestFrame drop;
        drop.frame.drop = true;
        const int before = sim.preset;
        sim.update({drop.get(), 0.05f});
        EXPECT_NE(sim.preset, before) << "a change never keeps the preset";
        EXPECT_EQ(sim.seedCount, 4);
    }
}

TEST(TuringSim, SeedsBeyondEightAreDroppedButTheirNumbersDrawn) {
    TuringSim sim;
    TestFrame drop;
    drop.frame.drop = true;
    drop.frame.beat = true;
    drop.frame.bass = 0.9f;
    sim.update({drop.get(), 0.05f});  // 8 reseed seeds, then a drop with 4 more
    EXPECT_EQ(sim.seedCount, 8);
    SceneRandom reference(24301);
    // 24 draws for the reseed, one for each of the two preset picks and 12 for the four seeds that
    // no longer fit make 38. Skipping the draws of the dropped seeds would shift every later
    // random number.
    for (int i = 0; i < 8 * 3 + 1 + 1 + 4 * 3; ++i) reference.next();  // the full beat seed is not drawn
    EXPECT_EQ(sim.rng.state, reference.state);
}

TEST(TuringSim, FeedAndKillGlideToThePreset) {
    TuringSim sim;
    TestFrame quiet = TestFrame::silence();
    sim.update({quiet.get(), 0.05f});
    // Setting the preset by hand leaves feed at its old value, so the next update has to start the
    // glide. The six feeds all differ, so a move must show.
    sim.preset = (sim.preset + 1) % 6;
    const float feed = sim.feed;
    sim.update({quiet.get(), 0.05f});
    EXPECT_NE(sim.feed, feed);
    // These 100 s pass the 45 s limit too, but without a beat or drop the preset stays and the
    // glide can finish.
    for (int i = 0; i < 2000; ++i) sim.update({quiet.get(), 0.05f});
    constexpr std::array<float, 6> kFeeds = {0.0545f, 0.0367f, 0.029f, 0.078f, 0.03f, 0.039f};
    EXPECT_NEAR(sim.feed, kFeeds[static_cast<std::size_t>(sim.preset)], 1e-5f);
}

}  // namespace
}  // namespace velm
