// Light tunnel state: flight speed in silence, the eight light gates, ring layout, the clamped frame
// time and the field-of-view spring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scenes/LightTunnel.h"
#include "scenes/SceneStateTest.h"

namespace velm {
namespace {

using test::TestFrame;

// Flies the tunnel frame by frame and compares speed, gates, rings and field of view with values
// worked out by hand. Travel only adds up, and gates keep a fixed z from the moment they open, so
// a gate comes nearer because travel grows. Opening, reusing and freeing gates all happen inside
// update(), and a restart clears them while travel goes on.
LightTunnel::FrameInput input(TestFrame& frame, float dt) {
    LightTunnel::FrameInput in;
    in.audio = frame.get();
    in.dt = dt;
    in.aspect = 16.0f / 9.0f;
    in.height = 720;
    return in;
}

// A slot with strength 0 is free, so counting the positive ones gives the gates in use.
int activeGates(const LightTunnel& tunnel) {
    return static_cast<int>(std::count_if(tunnel.gates.begin(), tunnel.gates.end(),
                                          [](const LightTunnel::Gate& gate) { return gate.strength > 0.0f; }));
}

TEST(LightTunnel, SilenceStillFlies) {
    LightTunnel tunnel;
    TestFrame frame = TestFrame::silence();
    for (int i = 0; i < 600; ++i) tunnel.update(input(frame, 1.0f / 60.0f));
    // Ten seconds are enough for the speed to settle at about 4.1 units a second.
    EXPECT_NEAR(tunnel.speed, 14.0f * 0.45f * 0.65f, 1e-3f);
    const float before = tunnel.travel;
    tunnel.update(input(frame, 0.5f));  // counts as 0.1 s
    EXPECT_NEAR(tunnel.travel - before, 0.1f * tunnel.speed, 1e-3f);
    EXPECT_GT(tunnel.travel, 20.0f);
}

TEST(LightTunnel, AtMostEightGatesAndTheFarthestBackIsReused) {
    LightTunnel tunnel;
    TestFrame frame;
    frame.frame.beat = true;
    frame.frame.beatPulse = 1.0f;
    float firstZ = 0.0f;
    for (int i = 0; i < 8; ++i) {
        tunnel.update(input(frame, 0.01f));
        // Remembered after the first update, to show that the next seven beats fill other slots
        // and leave this gate in place.
        if (i == 0) firstZ = tunnel.gates[0].z;
    }
    EXPECT_EQ(activeGates(tunnel), 8);
    EXPECT_FLOAT_EQ(tunnel.gates[0].z, firstZ);
    tunnel.update(input(frame, 0.01f));
    EXPECT_EQ(activeGates(tunnel), 8);
    // Each later gate opens at a smaller z because travel has grown, so the oldest has the largest
    // z and is the one replaced by the ninth beat.
    EXPECT_FLOAT_EQ(tunnel.gates[0].z, -80.0f - tunnel.travel);  // the oldest (largest z) slot
    EXPECT_FLOAT_EQ(tunnel.gates[0].strength, 1.0f);
}

TEST(LightTunnel, WeakBeatsOpenNoGateAndPassedGatesAreFreed) {
    LightTunnel tunnel;
    TestFrame frame;
    frame.frame.beat = true;
    frame.frame.beatPulse = 0.3f;
    tunnel.update(input(frame, 0.01f));
    EXPECT_EQ(activeGates(tunnel), 0);
    // The pulse limit lies between 0.3 and 0.5, and strength is not the pulse itself: 0.5 gives
    // 0.8.
    frame.frame.beatPulse = 0.5f;
    tunnel.update(input(frame, 0.01f));
    ASSERT_EQ(activeGates(tunnel), 1);
    EXPECT_FLOAT_EQ(tunnel.gates[0].strength, 0.8f);
    frame.frame.beat = false;
    // Ends as soon as the gate is freed; the 2000 frames only bound the loop if that never
    // happens.
    for (int i = 0; i < 2000 && activeGates(tunnel) > 0; ++i) tunnel.update(input(frame, 0.05f));
    EXPECT_EQ(activeGates(tunnel), 0);
    // The gate opens 80 units ahead and is kept until it lies 7 behind, so 87 must have been
    // flown.
    EXPECT_GT(tunnel.travel, 87.0f);
}

TEST(LightTunnel, RingsSpanTheTubeAndFollowTheBands) {
    LightTunnel tunnel;
    TestFrame frame;
    frame.setBands(0.8f);
    tunnel.update(input(frame, 0.016f));
    for (int i = 0; i < LightTunnel::kRings; ++i) {
        // Each ring takes four floats: z comes first in ringA, a fraction from 0 up to but
        // excluding 1 comes last, and ringB begins with the band response.
        const std::size_t k = static_cast<std::size_t>(i) * 4;
        EXPECT_GT(tunnel.ringA[k], -81.0f - 1e-4f);
        EXPECT_LE(tunnel.ringA[k], 7.0f);
        EXPECT_GE(tunnel.ringA[k + 3], 0.0f);
        EXPECT_LT(tunnel.ringA[k + 3], 1.0f);
        EXPECT_FLOAT_EQ(tunnel.ringB[k], 1.0f);  // (0.8 - 0.3) x 2.2 limited to 1
    }
    TestFrame empty;
    // With no bands to read, the response must fall to 0 instead of keeping the earlier 1.
    empty.bandValues.clear();
    tunnel.update(input(empty, 0.016f));
    for (int i = 0; i < LightTunnel::kRings; ++i) EXPECT_FLOAT_EQ(tunnel.ringB[static_cast<std::size_t>(i) * 4], 0.0f);
}

TEST(LightTunnel, LongFramesCountAsATenthOfASecond) {
    LightTunnel a;
    LightTunnel b;
    TestFrame frame;
    frame.frame.level = 0.6f;
    frame.frame.music.buildUp = 0.5f;
    a.update(input(frame, 0.1f));
    b.update(input(frame, 3.0f));
    EXPECT_FLOAT_EQ(a.travel, b.travel);
    EXPECT_FLOAT_EQ(a.fov, b.fov);
    EXPECT_FLOAT_EQ(a.fovVelocity, b.fovVelocity);
    // Twelve substeps divide the longest frame into 1/120 s pieces for the spring.
    EXPECT_EQ(springSubsteps(0.1f), 12);
}

TEST(LightTunnel, FieldOfViewStartsAt55AndRestartsWithoutGates) {
    LightTunnel tunnel;
    EXPECT_FLOAT_EQ(tunnel.fov, 0.0f);
    TestFrame frame;
    tunnel.update(input(frame, 0.0f));
    // The first update sets the field of view directly, even with a frame time of 0; the spring
    // takes over afterwards.
    EXPECT_FLOAT_EQ(tunnel.fov, 55.0f);
    frame.frame.music.buildUp = 1.0f;
    for (int i = 0; i < 600; ++i) tunnel.update(input(frame, 1.0f / 60.0f));
    // Full build-up narrows 55 to 49.5 degrees, and speed gives back up to 0.07 x 55 = 3.85,
    // reached at 45 units a second.
    EXPECT_NEAR(tunnel.fov, 55.0f * (0.9f + 0.07f * std::min(tunnel.speed / 45.0f, 1.0f)), 0.05f);
    frame.frame.music.impactNow = 1.0f;
    tunnel.update(input(frame, 0.01f));
    // Without an open gate here, the count of 0 after restart() would prove nothing.
    ASSERT_GT(activeGates(tunnel), 0);
    const float travel = tunnel.travel;
    tunnel.restart();
    EXPECT_TRUE(tunnel.firstFrame);
    EXPECT_EQ(activeGates(tunnel), 0);
    // Cleared so that the next update shows the restart alone and not another impact.
    frame.frame.music.impactNow = 0.0f;
    tunnel.update(input(frame, 0.0f));
    EXPECT_FLOAT_EQ(tunnel.fov, 55.0f);
    EXPECT_FLOAT_EQ(tunnel.fovVelocity, 0.0f);
    EXPECT_FLOAT_EQ(tunnel.travel, travel);
}

}  // namespace
}  // namespace velm
