// Light bloom state: build-up closing the flower, the bouncy hit, spiral beats, calmness without
// sound, and what a mode change resets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "scenes/LightBloom.h"
#include "scenes/SceneStateTest.h"

namespace velm {
namespace {

using test::TestFrame;

// Runs the flower's springs and decays at 60 frames a second until they settle, or with a frame
// time of 0 to see a trigger without any decay. Impacts, beats and build-up are set on the test
// frame and stay set until cleared, so a single hit needs the flag taken back after one update.
// Opening, glow and burst age live in the bloom between updates, while the camera is computed from
// the input on its own.
LightBloom::FrameInput input(TestFrame& frame, float time, float dt) {
    LightBloom::FrameInput in;
    in.audio = frame.get();
    in.time = time;
    in.dt = dt;
    in.aspect = 16.0f / 9.0f;
    in.height = 720;
    return in;
}

TEST(LightBloom, StrongBuildUpClosesTheFlowerToABud) {
    LightBloom bloom;
    TestFrame frame;
    frame.frame.music.buildUp = 1.0f;
    // Twenty seconds let the slow build-up and the opening behind it settle at 0.08 x 0.72 =
    // 0.0576.
    for (int i = 0; i < 1200; ++i) bloom.update(input(frame, static_cast<float>(i) / 60.0f, 1.0f / 60.0f));
    EXPECT_GT(bloom.build, 0.99f);
    EXPECT_NEAR(bloom.open, 0.08f * 0.72f, 0.01f);  // 8 % of the open target, no level, no calm
}

TEST(LightBloom, HitThrowsItOpenWithAnOvershootCappedForTheShaders) {
    LightBloom bloom;
    TestFrame frame;
    // Ten seconds bring the opening to its resting value, the reference for the swing measured
    // below.
    for (int i = 0; i < 600; ++i) bloom.update(input(frame, static_cast<float>(i) / 60.0f, 1.0f / 60.0f));
    const float rest = bloom.open;
    EXPECT_NEAR(rest, 0.72f, 0.01f);
    frame.frame.music.impactNow = 1.0f;
    bloom.update(input(frame, 10.0f, 1.0f / 60.0f));
    // The hit sets the flash to 1 and the burst age to 0 before the same update advances both, so
    // one frame of decay, about 0.975, is already visible.
    EXPECT_FLOAT_EQ(bloom.flash, std::exp(-1.5f / 60.0f));
    EXPECT_NEAR(bloom.burstAge, 1.0f / 60.0f, 1e-6f);
    EXPECT_GT(bloom.openVelocity, 2.0f);
    // Left set, the impact would strike again on each following frame and hide the swing back.
    frame.frame.music.impactNow = 0.0f;
    float peak = bloom.open;
    float undershoot = bloom.open;
    for (int i = 0; i < 180; ++i) {
        bloom.update(input(frame, 10.0f + static_cast<float>(i) / 60.0f, 1.0f / 60.0f));
        peak = std::max(peak, bloom.open);
        // The minimum is tracked only once the opening has passed about 1.02, so a dip counts only
        // if it follows the overshoot.
        if (peak > rest + 0.3f) undershoot = std::min(undershoot, bloom.open);
    }
    EXPECT_GT(peak, 1.3f);
    EXPECT_FLOAT_EQ(std::min(peak, 1.3f), 1.3f);
    EXPECT_LT(undershoot, rest - 0.05f);  // the bouncy damping swings back past the target
    // The spring value itself may exceed the limit; shaderOpening() cuts it only for the reader.
    bloom.open = 2.0f;
    EXPECT_FLOAT_EQ(bloom.shaderOpening(), 1.3f);
}

TEST(LightBloom, BeatsLightASpiralOnlyWhenTheLastHasFaded) {
    LightBloom bloom;
    TestFrame frame;
    frame.frame.beat = true;
    bloom.update(input(frame, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(bloom.spiralGlow, 1.0f);
    // A beat is ignored at 0.7 but relights the spiral at 0.5 further down, so the threshold lies
    // between them. The zero frame time keeps the values exact.
    bloom.spiralGlow = 0.7f;
    bloom.update(input(frame, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(bloom.spiralGlow, 0.7f);
    bloom.spiralGlow = 0.5f;
    TestFrame quiet = TestFrame::silence();
    quiet.frame.beat = true;
    // The glow is low enough here, yet without sound the beat flag alone does nothing.
    bloom.update(input(quiet, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(bloom.spiralGlow, 0.5f);
    bloom.update(input(frame, 0.0f, 0.1f));
    // Relit to 1 first, then faded for 0.1 s at a rate of 2.2 per second, about 0.80.
    EXPECT_FLOAT_EQ(bloom.spiralGlow, std::exp(-0.22f));
    EXPECT_GE(bloom.spiralPosition, 0.0f);
    EXPECT_LT(bloom.spiralPosition, 1.0f);
}

TEST(LightBloom, WithoutSoundItBecomesCalmAndBreathes) {
    LightBloom bloom;
    TestFrame quiet = TestFrame::silence();
    float low = 10.0f;
    float high = 0.0f;
    for (int i = 0; i < 3600; ++i) {
        bloom.update(input(quiet, static_cast<float>(i) / 60.0f, 1.0f / 60.0f));
        // The first 30 s are left for calming down. The remaining 30 s exceed one breathing
        // period, 2 pi / 0.25 = 25.1 s, so both extremes are seen.
        if (i > 1800) {
            low = std::min(low, bloom.open);
            high = std::max(high, bloom.open);
        }
    }
    EXPECT_GT(bloom.calmness, 0.99f);
    EXPECT_NEAR(high - low, 2.0f * 0.06f, 0.01f);  // the breathing 0.06 sin(0.25 t) of the target
}

TEST(LightBloom, ModeChangeStartsFromANearlyClosedQuietFlower) {
    LightBloom bloom;
    // A new bloom starts at 0.8, unlike the 0.2 that restart() gives.
    EXPECT_FLOAT_EQ(bloom.open, 0.8f);
    EXPECT_FLOAT_EQ(bloom.burstAge, 100.0f);
    TestFrame frame;
    frame.frame.music.impactNow = 1.0f;
    frame.frame.music.buildUp = 1.0f;
    frame.frame.beat = true;
    // Half a second with everything triggered moves the fields away from their start values, so
    // the checks after restart() mean something.
    for (int i = 0; i < 30; ++i) bloom.update(input(frame, static_cast<float>(i) / 60.0f, 1.0f / 60.0f));
    const float rotation = bloom.rotation;
    bloom.restart();
    EXPECT_FLOAT_EQ(bloom.open, 0.2f);
    EXPECT_FLOAT_EQ(bloom.openVelocity, 0.0f);
    EXPECT_FLOAT_EQ(bloom.build, 0.0f);
    EXPECT_FLOAT_EQ(bloom.calmness, 0.0f);
    EXPECT_FLOAT_EQ(bloom.spiralPosition, 0.0f);
    EXPECT_FLOAT_EQ(bloom.spiralGlow, 0.0f);
    EXPECT_FLOAT_EQ(bloom.flash, 0.0f);
    EXPECT_FLOAT_EQ(bloom.glow, 0.4f);
    EXPECT_FLOAT_EQ(bloom.burstAge, 100.0f);
    // Rotation is the one value here that survives, so the flower does not jump to another angle.
    EXPECT_FLOAT_EQ(bloom.rotation, rotation);
}

TEST(LightBloom, CameraKeepsItsElevationRange) {
    LightBloom bloom;
    LightBloom::FrameInput in;
    in.pitch = -3.0f;
    in.zoom = 0.01f;
    const LightBloom::Camera low = bloom.camera(in);
    // Pitch -3 is raised to an elevation of 0.05, and zoom 0.01 gives a distance of 67.5, only
    // five times the 13.5 at zoom 1. The eye ends up at a height of about 2.77.
    EXPECT_NEAR(std::sin(0.05f) * 67.5f - 0.6f, low.eye[1], 1e-3f);
    in.pitch = 3.0f;
    in.zoom = 1.0f;
    const LightBloom::Camera high = bloom.camera(in);
    // Pitch 3 is lowered to 1.45, just short of straight up, which would be 1.57.
    EXPECT_NEAR(std::sin(1.45f) * 13.5f - 0.6f, high.eye[1], 1e-3f);
    const float length = std::sqrt(high.forward[0] * high.forward[0] + high.forward[1] * high.forward[1] +
                                   high.forward[2] * high.forward[2]);
    EXPECT_NEAR(length, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace velm
