// Jellyfish sea state: the spawn ring, contractions on beats, in silence and their guard, the
// boundary, the upside-down orientation and strands that stay inextensible and finite.
#include <gtest/gtest.h>

#include <cmath>

#include "scenes/JellyfishSea.h"
#include "scenes/SceneStateTest.h"

namespace velm {
namespace {

using test::TestFrame;

// Advances the sea with chosen frame times and sound, then checks the animals and their point
// chains directly. The first update, mostly with a frame time of 0, places the animals, so tests
// that overwrite a stroke time or a position do so after it. A stroke time counts the seconds
// since an animal's last contraction and falls back when a new one starts, which is how the tests
// recognise a stroke.
JellyfishSea::FrameInput input(TestFrame& frame, float dt) {
    JellyfishSea::FrameInput in;
    in.audio = frame.get();
    in.dt = dt;
    in.aspect = 16.0f / 9.0f;
    in.height = 360;
    return in;
}

// Points lie packed as x, y, z, so p[3] to p[5] belong to point k + 1. The caller must keep k + 1
// below the chain's count.
float pointDistance(const JellyChain& chain, int k) {
    const float* p = &chain.positions[static_cast<std::size_t>(k) * 3];
    return std::sqrt((p[3] - p[0]) * (p[3] - p[0]) + (p[4] - p[1]) * (p[4] - p[1]) + (p[5] - p[2]) * (p[5] - p[2]));
}

// The curve is 0 up to time 0, reaches 1 at 0.28 s and then decays as exp(-3.2 (t - 0.28)); 1 /
// 3.2 s after the peak it is down to 0.368.
TEST(JellyfishSea, ContractionCurve) {
    EXPECT_FLOAT_EQ(JellyfishSea::contraction(-1.0f), 0.0f);
    EXPECT_FLOAT_EQ(JellyfishSea::contraction(0.0f), 0.0f);
    EXPECT_NEAR(JellyfishSea::contraction(0.28f), 1.0f, 1e-6f);
    EXPECT_NEAR(JellyfishSea::contraction(0.28f + 1.0f / 3.2f), std::exp(-1.0f), 1e-6f);
}

TEST(JellyfishSea, SpawnsOnTheRingWithStrandsHangingDown) {
    JellyfishSea sea;
    TestFrame frame;
    sea.update(input(frame, 0.0f));
    for (const JellyfishSea::Animal& animal : sea.animals) {
        // The ring lies in the x-z plane; height varies separately within 2.5 of the centre.
        EXPECT_NEAR(std::hypot(animal.position[0], animal.position[2]), 4.5f, 1e-4f);
        EXPECT_LE(std::fabs(animal.position[1]), 2.5f);
        EXPECT_GE(animal.size, 0.75f);
        EXPECT_LT(animal.size, 1.5f);
        const JellyChain& tentacle = animal.tentacles[0];
        EXPECT_EQ(tentacle.count, 30);
        // Index 29 * 3 + 1 is the y of the last of 30 points, index 1 that of the root.
        EXPECT_LT(tentacle.positions[29 * 3 + 1], tentacle.positions[1]);  // the tip hangs below the root
    }
    EXPECT_EQ(sea.staging.size(), static_cast<std::size_t>(JellyfishSea::kStagingFloats));
}

TEST(JellyfishSea, ContractionCannotRestartWithinTheGuard) {
    JellyfishSea sea;
    TestFrame frame;
    sea.update(input(frame, 0.0f));
    // One second is past the guard, so the coming impact is accepted by every animal.
    for (JellyfishSea::Animal& animal : sea.animals) animal.strokeTime = 1.0f;
    frame.frame.music.impactNow = 1.0f;
    sea.update(input(frame, 0.01f));
    // The stroke restarts from 0 and then advances within the same update, leaving 0.01 and not 0.
    for (const JellyfishSea::Animal& animal : sea.animals) EXPECT_NEAR(animal.strokeTime, 0.01f, 1e-6f);
    for (int i = 0; i < 40; ++i) sea.update(input(frame, 0.01f));  // impacts every frame for 0.4 s
    for (const JellyfishSea::Animal& animal : sea.animals) EXPECT_NEAR(animal.strokeTime, 0.41f, 1e-4f);
    // The first four of these updates still find a time of at most 0.44 s and ignore the impact;
    // the fifth finds 0.45 s and restarts.
    for (int i = 0; i < 5; ++i) sea.update(input(frame, 0.01f));  // past 0.448 s: restarts
    for (const JellyfishSea::Animal& animal : sea.animals) EXPECT_LT(animal.strokeTime, 0.05f);
}

TEST(JellyfishSea, BeatsTriggerEveryNthAnimal) {
    JellyfishSea sea;
    TestFrame frame;
    sea.update(input(frame, 0.0f));
    for (JellyfishSea::Animal& animal : sea.animals) animal.strokeTime = 1.0f;
    frame.frame.beat = true;
    sea.update(input(frame, 0.01f));  // beats = 1
    for (const JellyfishSea::Animal& animal : sea.animals) {
        // With one beat counted, an animal whose interval is 2 reacts if its index is odd, and one
        // with interval 1 reacts to each beat. The others simply age to 1.01 s.
        const bool triggered = (animal.index + 1) % animal.every == 0;
        EXPECT_EQ(animal.strokeTime < 0.02f, triggered) << animal.index;
    }
}

TEST(JellyfishSea, SilentAnimalsContractOnTheirOwn) {
    JellyfishSea sea;
    TestFrame quiet = TestFrame::silence();
    sea.update(input(quiet, 0.0f));
    std::array<int, JellyfishSea::kAnimals> strokes{};
    std::array<float, JellyfishSea::kAnimals> last{};
    for (int i = 0; i < 30 * 20; ++i) {
        sea.update(input(quiet, 1.0f / 30.0f));
        for (std::size_t a = 0; a < strokes.size(); ++a) {
            // Time only falls when a stroke starts, so a drop since the previous frame counts as
            // one.
            if (sea.animals[a].strokeTime < last[a]) ++strokes[a];
            last[a] = sea.animals[a].strokeTime;
        }
    }
    // That makes 20 / 5 = 4 to 20 / 2.5 = 8 strokes; one more is allowed at either end because the
    // run may begin and end between strokes.
    for (const int count : strokes) {  // 20 s at one stroke every 2.5 to 5 s
        EXPECT_GE(count, 3);
        EXPECT_LE(count, 9);
    }
}

TEST(JellyfishSea, StrandsStayInextensibleAndFiniteAfterLongFrames) {
    JellyfishSea sea;
    TestFrame frame;
    frame.setBands(0.7f);
    frame.frame.bass = 1.0f;
    for (int i = 0; i < 600; ++i) {
        // Beats, impacts and, in the second half, a build-up overlap so that the chains are pulled
        // hard.
        frame.frame.beat = i % 4 == 0;
        frame.frame.music.impactNow = i % 50 == 0 ? 1.0f : 0.0f;
        frame.frame.music.buildUp = i > 300 ? 1.0f : 0.0f;
        sea.update(input(frame, 0.1f));
    }
    for (const JellyfishSea::Animal& animal : sea.animals) {
        for (const JellyChain& chain : animal.tentacles) {
            for (int k = 0; k + 1 < chain.count; ++k) EXPECT_NEAR(pointDistance(chain, k), chain.segment, 1e-4f);
        }
        for (const JellyChain& chain : animal.arms) {
            for (int k = 0; k + 1 < chain.count; ++k) EXPECT_NEAR(pointDistance(chain, k), chain.segment, 1e-4f);
        }
        EXPECT_LT(std::hypot(animal.position[0], animal.position[1], animal.position[2]), 9.0f);
    }
    // ASSERT stops at the first bad value instead of reporting thousands.
    for (const float value : sea.staging) ASSERT_TRUE(std::isfinite(value));
    EXPECT_NEAR(sea.time, 600.0f / 30.0f, 1e-2f);  // 0.1 s frames advance the simulation by 1/30 s
}

TEST(JellyfishSea, AnimalOutsideTheBoundaryIsPushedBack) {
    JellyfishSea sea;
    TestFrame quiet = TestFrame::silence();
    sea.update(input(quiet, 0.0f));
    sea.animals[0].position = {8.0f, 0.0f, 0.0f};
    sea.animals[0].strokeTime = 5.0f;
    sea.update(input(quiet, 1.0f / 30.0f));
    // The animal sits on the positive x side, so moving and facing inwards both mean a negative x,
    // and one step must be enough.
    EXPECT_LT(sea.animals[0].velocity[0], 0.0f);
    EXPECT_LT(sea.animals[0].direction[0], 0.0f);
}

}  // namespace
}  // namespace velm
