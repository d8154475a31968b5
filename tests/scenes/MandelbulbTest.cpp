// Mandelbulb flight state: the CPU distance estimate, the springs at the frame-time limits, the shot
// choice and a scripted minute of music in which the camera never ends inside the fractal.
#include <gtest/gtest.h>

#include <cmath>

#include "scenes/Mandelbulb.h"
#include "scenes/SceneStateTest.h"

namespace velm {
namespace {

using test::TestFrame;

Mandelbulb::FrameInput input(TestFrame& frame, float time, float dt) {
    Mandelbulb::FrameInput in;
    in.audio = frame.get();
    in.time = time;
    in.dt = dt;
    return in;
}

// The camera's distance from the surface in bulb units.
float cameraClearance(const Mandelbulb& bulb, const Mandelbulb::Camera& camera) {
    const Vec3 b = bulb.toBulb(camera.eye);
    return bulbDistance({b[0] * 0.29411763f, b[1] * 0.29411763f, b[2] * 0.29411763f}, bulb.shape);
}

TEST(Mandelbulb, DistanceEstimateTable) {
    struct Case {
        Vec3 point;
        float power;
        int iterations;
        float expected;
    };
    const float outside = 0.5f * std::log(3.0f) * 3.0f;  // already escaped: no iteration runs
    const Case cases[] = {
        {{0.0f, 0.0f, 0.0f}, 8.0f, 7, 0.0f},       // the centre never escapes
        {{0.3f, 0.2f, 0.1f}, 8.0f, 7, 0.0f},       // inside the body
        {{3.0f, 0.0f, 0.0f}, 8.0f, 7, outside},    // start point beyond radius 2
        {{0.0f, 0.0f, 1.5f}, 8.0f, 0, 0.0f},       // no iterations: inside radius 2 counts as inside
        {{0.0f, 0.0f, 2.5f}, 8.0f, 0, 0.5f * std::log(2.5f) * 2.5f},
    };
    for (const Case& c : cases) {
        BulbShape shape;
        shape.power = c.power;
        shape.iterations = c.iterations;
        EXPECT_NEAR(bulbDistance(c.point, shape), c.expected, 1e-5f) << c.point[0] << "," << c.point[2];
    }
    BulbShape shape;
    const float near = bulbDistance({1.3f, 0.0f, 0.0f}, shape);
    const float far = bulbDistance({2.6f, 0.0f, 0.0f}, shape);
    EXPECT_GT(near, 0.0f);
    EXPECT_GT(far, near);  // grows away from the body
    EXPECT_LT(near, 1.3f);  // never more than the distance to the centre
}

TEST(Mandelbulb, RestartOpensWithShotZeroAtDistanceSeventeen) {
    Mandelbulb bulb;
    TestFrame frame;
    bulb.update(input(frame, 0.0f, 0.0f));
    EXPECT_EQ(bulb.shot, 0);
    EXPECT_FLOAT_EQ(bulb.fov, 48.0f);
    EXPECT_FLOAT_EQ(bulb.distance, 17.0f);  // dt 0: no spring moves
    EXPECT_FLOAT_EQ(bulb.power, 8.0f);
    EXPECT_FLOAT_EQ(bulb.probeTimer, 0.0f);  // probed at once
    EXPECT_GT(bulb.surfaceRadius, 1.0f);
    EXPECT_FALSE(bulb.restart);
}

TEST(Mandelbulb, SpringsHoldAtZeroTimeAndClampLongFrames) {
    TestFrame frame;
    Mandelbulb still;
    still.update(input(frame, 0.0f, 0.0f));
    const float distance = still.distance;
    const float elevation = still.elevation;
    for (int i = 0; i < 10; ++i) still.update(input(frame, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(still.distance, distance);
    EXPECT_FLOAT_EQ(still.elevation, elevation);

    Mandelbulb longFrame;
    Mandelbulb capped;
    longFrame.update(input(frame, 0.0f, 0.0f));
    capped.update(input(frame, 0.0f, 0.0f));
    longFrame.update(input(frame, 1.0f, 5.0f));
    capped.update(input(frame, 1.0f, 0.1f));
    EXPECT_FLOAT_EQ(longFrame.distance, capped.distance);
    EXPECT_FLOAT_EQ(longFrame.orbitAngle, capped.orbitAngle);
    EXPECT_TRUE(std::isfinite(longFrame.distance));
}

TEST(Mandelbulb, ImpactsAlternateTheKickAndHoldShotFour) {
    Mandelbulb bulb;
    TestFrame frame;
    bulb.update(input(frame, 0.0f, 1.0f / 60.0f));
    frame.frame.music.impactNow = 1.0f;
    bulb.update(input(frame, 0.1f, 1.0f / 60.0f));
    const float first = bulb.dropKick;
    EXPECT_GE(first, 1.59f);
    EXPECT_LE(first, 3.41f);
    EXPECT_EQ(bulb.shot, 4);
    bulb.update(input(frame, 0.2f, 1.0f / 60.0f));
    EXPECT_LT(bulb.dropKick, -1.59f);
    frame.frame.music.impactNow = 0.0f;
    for (int i = 0; i < 200; ++i) bulb.update(input(frame, 0.3f, 1.0f / 60.0f));  // 3.3 s
    EXPECT_EQ(bulb.shot, 4);
    for (int i = 0; i < 60; ++i) bulb.update(input(frame, 4.0f, 1.0f / 60.0f));
    EXPECT_NE(bulb.shot, 4);
}

TEST(Mandelbulb, SilentBeatStartsNoBand) {
    Mandelbulb bulb;
    TestFrame quiet = TestFrame::silence();
    quiet.frame.beat = true;
    bulb.update(input(quiet, 0.0f, 0.01f));
    EXPECT_FLOAT_EQ(bulb.waveRadius, 2.0f);
    TestFrame loud;
    loud.frame.beat = true;
    loud.frame.beatPulse = 1.0f;
    bulb.update(input(loud, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(bulb.waveRadius, 0.25f);
    EXPECT_FLOAT_EQ(bulb.pulse, 1.2f);
    bulb.update(input(loud, 0.0f, 0.1f));  // still inside radius 0.9: no restart
    EXPECT_NEAR(bulb.waveRadius, 0.36f, 1e-5f);
}

// A minute of scripted music: cruising, a long build-up (the camera skims the skin), impacts, calm;
// the camera must never end a frame inside the fractal.
TEST(Mandelbulb, ScriptedFlightNeverEntersTheFractal) {
    Mandelbulb bulb;
    TestFrame frame;
    frame.setBands(0.5f);
    float minClearance = 1e9f;
    bool skimmed = false;
    const float dt = 1.0f / 30.0f;
    for (int i = 0; i < 1800; ++i) {
        const float t = static_cast<float>(i) * dt;
        MusicState& music = frame.frame.music;
        music.calm = t < 5.0f || t > 52.0f ? 1.0f : 0.0f;
        music.buildUp = t > 12.0f && t < 40.0f ? std::min((t - 12.0f) / 6.0f, 1.0f) : 0.0f;
        music.impactNow = (i == 1230 || i == 1320) ? 1.0f : 0.0f;
        music.slowEnergy = 0.5f + 0.5f * std::sin(0.1f * t);
        frame.frame.bass = 0.5f + 0.5f * std::sin(2.0f * t);
        frame.frame.level = 0.5f;
        frame.frame.beat = i % 15 == 0;
        Mandelbulb::FrameInput in = input(frame, t, dt);
        in.yaw = 0.3f * std::sin(0.05f * t);
        in.pitch = 0.4f * std::sin(0.03f * t);
        in.zoom = t > 30.0f && t < 36.0f ? 3.0f : 1.0f;
        const Mandelbulb::Camera camera = bulb.update(in);
        const float clearance = cameraClearance(bulb, camera);
        minClearance = std::min(minClearance, clearance);
        skimmed = skimmed || bulb.shot == 3;
        ASSERT_GT(clearance, 0.0f) << "frame " << i;
        ASSERT_TRUE(std::isfinite(bulb.distance));
    }
    EXPECT_TRUE(skimmed);
    EXPECT_LT(minClearance, 0.2f);  // it did come close to the skin
}

}  // namespace
}  // namespace velm
