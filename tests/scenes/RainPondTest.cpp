// Rain pond state: kick, impact and drizzle drops, the drop ring, the clamped frame time and the
// camera limits.
#include <gtest/gtest.h>

#include <cmath>

#include "scenes/RainPond.h"
#include "scenes/SceneStateTest.h"

namespace velm {
namespace {

using test::TestFrame;

// Drives the rain pond through update(), which adds drops to a ring, and camera(), which turns
// view input and orbit into a view. A drop takes four floats: two for its place, then its start
// time and its strength. A slot counts as live while its strength is above 0, whatever its age, so
// old drops stay in the count until they are overwritten or restart() clears them. Drizzle builds
// up in rainCarry and falls as whole drops, while kicks and impacts add theirs at once; tests of
// those pass a frame time of 0 or a silent frame to keep drizzle out.
int liveDrops(const RainPond& pond) {
    int count = 0;
    for (std::size_t i = 0; i < RainPond::kDropSlots; ++i) count += pond.drops[i * 4 + 3] > 0.0f ? 1 : 0;
    return count;
}

RainPond::FrameInput input(TestFrame& frame, float time, float dt) {
    RainPond::FrameInput in;
    in.audio = frame.get();
    in.time = time;
    in.dt = dt;
    return in;
}

TEST(RainPond, CalmDrizzleIsOneDropPerSecond) {
    RainPond pond;
    TestFrame frame;
    frame.frame.music.calm = 1.0f;  // rate = max(0.05, 0.4 x 0.4) = 0.16
    // A rate of 0.16 owes one drop per second, as the debt grows by rate x dt / 0.16. The 161st
    // frame carries the sum past 10 s, so rounding cannot hold back the tenth drop.
    for (int i = 0; i < 161; ++i) pond.update(input(frame, 0.0625f * static_cast<float>(i), 0.0625f));  // 10.06 s
    EXPECT_EQ(liveDrops(pond), 10);
    EXPECT_EQ(pond.nextDrop, 10);
    for (int i = 0; i < 10; ++i) {
        const float* drop = &pond.drops[static_cast<std::size_t>(i) * 4];
        EXPECT_LE(std::hypot(drop[0], drop[1]), 14.45f);
        EXPECT_GE(drop[3], 0.12f);
        EXPECT_LT(drop[3], 0.34f);
    }
}

TEST(RainPond, BuildUpTurnsTheDrizzleIntoADownpour) {
    RainPond calm;
    RainPond building;
    TestFrame quiet;
    TestFrame loud;
    loud.frame.treble = 1.0f;
    loud.frame.music.buildUp = 1.0f;  // rate (0.4 + 1.8) x 3.5 = 7.7, 48 drops per second
    calm.update(input(quiet, 0.0f, 0.1f));
    building.update(input(loud, 0.0f, 0.1f));
    EXPECT_EQ(liveDrops(calm), 0);  // 0.4 x 0.1 / 0.16 = 0.25 owed
    EXPECT_EQ(liveDrops(building), 4);
    // The debt is 7.7 x 0.1 / 0.16 = 4.8125: four drops fall and 0.8125 is carried to the next
    // frame.
    EXPECT_NEAR(building.rainCarry, 7.7f * 0.1f / 0.16f - 4.0f, 1e-4f);
}

TEST(RainPond, SilentImpactAddsOnlyTheImpactDrop) {
    RainPond pond;
    TestFrame frame = TestFrame::silence();
    // The beat and the full second would bring a kick drop and drizzle if there were sound;
    // silence holds back both, and the impact still lands.
    frame.frame.beat = true;
    frame.frame.beatPulse = 1.0f;
    frame.frame.music.impactNow = 0.5f;
    pond.update(input(frame, 3.0f, 1.0f));
    EXPECT_EQ(liveDrops(pond), 1);
    EXPECT_EQ(pond.nextDrop, 1);
    EXPECT_FLOAT_EQ(pond.drops[0], 0.0f);
    EXPECT_FLOAT_EQ(pond.drops[1], 2.5f);
    EXPECT_FLOAT_EQ(pond.drops[2], 3.0f);
    EXPECT_FLOAT_EQ(pond.drops[3], 1.9f);
    EXPECT_FLOAT_EQ(pond.rainCarry, 0.0f);
}

TEST(RainPond, KickDropLandsWithinItsRadiusWithItsStrength) {
    RainPond pond;
    TestFrame frame;
    frame.frame.beat = true;
    frame.frame.beatPulse = 0.5f;
    const std::uint32_t before = pond.rng;
    // A frame time of 0 adds no drizzle, whose own draws would spoil the count of generator steps
    // below.
    pond.update(input(frame, 1.0f, 0.0f));
    EXPECT_EQ(liveDrops(pond), 1);
    EXPECT_LE(std::hypot(pond.drops[0], pond.drops[1]), 8.5f);
    EXPECT_FLOAT_EQ(pond.drops[3], 1.1f);
    // Two draws of the generator: state x 1664525 + 1013904223, twice.
    std::uint32_t expected = before * 1664525u + 1013904223u;
    expected = expected * 1664525u + 1013904223u;
    EXPECT_EQ(pond.rng, expected);
}

TEST(RainPond, RingOverwritesTheOldestSlot) {
    RainPond pond;
    TestFrame frame = TestFrame::silence();
    frame.frame.music.impactNow = 1.0f;
    // Each update adds one impact drop. The ring has 22 slots, so 25 drops wrap round: the last
    // three replace slots 0 to 2, and slot 3 keeps the drop from time 3.
    for (int i = 0; i < 25; ++i) pond.update(input(frame, static_cast<float>(i), 0.0f));
    EXPECT_EQ(liveDrops(pond), RainPond::kDropSlots);
    EXPECT_EQ(pond.nextDrop, 3);
    EXPECT_FLOAT_EQ(pond.drops[2], 22.0f);  // slot 0 holds the 23rd drop
    EXPECT_FLOAT_EQ(pond.drops[3 * 4 + 2], 3.0f);
}

TEST(RainPond, FrameTimeIsClampedForDrizzleAndOrbit) {
    for (float dt : {-1.0f, 5.0f}) {
        RainPond pond;
        TestFrame frame;
        pond.update(input(frame, 0.0f, dt));
        EXPECT_FLOAT_EQ(pond.orbit, dt < 0.0f ? 0.0f : 0.002f);
        // Drops fallen plus the carried rest make up the whole debt, at most 0.25 for a frame cut
        // to 0.1 s.
        EXPECT_LE(pond.rainCarry + static_cast<float>(liveDrops(pond)), 0.4f * 0.1f / 0.16f + 1e-5f);
    }
}

TEST(RainPond, CameraLimits) {
    RainPond pond;
    RainPond::FrameInput in;
    in.zoom = 0.05f;
    // Looking straight down or up, a quarter turn each way, is held to camera heights of 0.4 and
    // 9.4.
    in.pitch = -1.5707964f;
    const RainPond::Camera camera = pond.camera(in);
    EXPECT_NEAR(std::hypot(camera.camera[0], camera.camera[2]), 52.5f, 1e-3f);
    EXPECT_FLOAT_EQ(camera.camera[1], 0.4f);
    // 0.43633232 is 25 degrees, half of a 50-degree field of view.
    EXPECT_NEAR(camera.camera[3], 1.0f / std::tan(0.43633232f), 1e-5f);
    EXPECT_FLOAT_EQ(camera.look[1], -1.2f - 0.4f);
    EXPECT_FLOAT_EQ(camera.look[3], 0.42f);
    in.pitch = 1.5707964f;
    EXPECT_FLOAT_EQ(pond.camera(in).camera[1], 9.4f);
    pond.orbit = 0.5f;
    EXPECT_FLOAT_EQ(pond.camera(in).coverFrame[0], std::cos(0.5f));
    EXPECT_FLOAT_EQ(pond.camera(in).coverFrame[1], -std::sin(0.5f));
}

TEST(RainPond, RestartEmptiesTheRingButKeepsOrbitAndGenerator) {
    RainPond pond;
    TestFrame frame;
    frame.frame.beat = true;
    for (int i = 0; i < 5; ++i) pond.update(input(frame, static_cast<float>(i), 0.05f));
    const float orbit = pond.orbit;
    const std::uint32_t rng = pond.rng;
    pond.restart();
    EXPECT_EQ(liveDrops(pond), 0);
    EXPECT_EQ(pond.nextDrop, 0);
    EXPECT_FLOAT_EQ(pond.rainCarry, 0.0f);
    EXPECT_FLOAT_EQ(pond.orbit, orbit);
    EXPECT_EQ(pond.rng, rng);
    // Only a kick drop can land in a frame of length 0, and it goes to slot 0 as the ring starts
    // over.
    pond.update(input(frame, 10.0f, 0.0f));
    EXPECT_FLOAT_EQ(pond.drops[2], 10.0f);
}

}  // namespace
}  // namespace velm
