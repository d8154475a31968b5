// Spectral terrain state: camera limits, orbit speed, hits pushing the camera back, the springs.
#include <gtest/gtest.h>

#include <cmath>

#include "scenes/SceneStateTest.h"
#include "scenes/SpectralTerrain.h"

namespace velm {
namespace {

using test::TestFrame;

// Steps the camera state by hand, without drawing, and compares its public fields with expected
// numbers. The helper wraps a TestFrame's audio with a time step and a 16:9 aspect for update,
// while the eye test fills its own input and asks for the position without any update. Orbit,
// distance, field of view and lift carry over between updates, so each expected number belongs to
// a set count of frames of a set length.
SpectralTerrain::FrameInput input(TestFrame& frame, float dt) {
    SpectralTerrain::FrameInput in;
    in.audio = frame.get();
    in.dt = dt;
    in.aspect = 16.0f / 9.0f;
    return in;
}

TEST(SpectralTerrain, CameraNeverGoesBelowItsFloorNorFartherThanItsZoomAllows) {
    SpectralTerrain terrain;
    SpectralTerrain::FrameInput in;
    in.pitch = -1.5707964f;
    in.zoom = 0.01f;
    const Vec3 eye = terrain.eye(in);
    EXPECT_FLOAT_EQ(eye[1], 0.6f);
    EXPECT_NEAR(std::hypot(eye[0], eye[2]), 47.0f, 1e-3f);
    terrain.distance = 0.5f;
    const Vec3 nearer = terrain.eye(in);
    // Distance scales the already limited radius: 47 x 0.5 = 23.5. Scaled before the zoom limit,
    // it would still be held at 47.
    EXPECT_NEAR(std::hypot(nearer[0], nearer[2]), 23.5f, 1e-3f);
}

TEST(SpectralTerrain, CalmHalvesTheOrbit) {
    SpectralTerrain calm;
    SpectralTerrain busy;
    TestFrame quiet;
    quiet.frame.music.calm = 1.0f;
    TestFrame loud;
    // 100 frames of 0.1 s make 10 s, so 0.37 is 0.037 per second, and full calm leaves 0.0185.
    for (int i = 0; i < 100; ++i) {
        calm.update(input(quiet, 0.1f));
        busy.update(input(loud, 0.1f));
    }
    EXPECT_NEAR(calm.orbit, 0.185f, 1e-4f);
    EXPECT_NEAR(busy.orbit, 0.37f, 1e-4f);
}

TEST(SpectralTerrain, HitsPushTheCameraBackAndAddUp) {
    auto farthest = [](int hits) {
        SpectralTerrain terrain;
        TestFrame frame;
        float maximum = 0.0f;
        for (int i = 0; i < 600; ++i) {
            // Three hits fall on frames 0, 5 and 10, about 83 ms apart, so each lands before the
            // spring has settled.
            frame.frame.music.impactNow = i < hits * 5 && i % 5 == 0 ? 1.0f : 0.0f;
            terrain.update(input(frame, 1.0f / 60.0f));
            maximum = std::max(maximum, terrain.distance);
        }
        EXPECT_NEAR(terrain.distance, 1.0f, 0.02f);  // the spring brings it home
        return maximum;
    };
    const float one = farthest(1);
    const float three = farthest(3);
    EXPECT_GT(one, 1.1f);
    EXPECT_GT(three, one + 0.2f);
}

TEST(SpectralTerrain, BuildUpPullsTheCameraInAndNarrowsTheView) {
    SpectralTerrain terrain;
    TestFrame frame;
    // Values far from rest prove that the first update overwrites them: with a time step of 0 no
    // spring could travel from 3 to 1.
    terrain.distance = 3.0f;
    terrain.fov = 10.0f;
    terrain.update(input(frame, 0.0f));  // first frame sets the springs
    EXPECT_FLOAT_EQ(terrain.distance, 1.0f);
    EXPECT_FLOAT_EQ(terrain.fov, 55.0f);
    frame.frame.music.buildUp = 1.0f;
    for (int i = 0; i < 900; ++i) terrain.update(input(frame, 1.0f / 60.0f));
    EXPECT_NEAR(terrain.distance, 0.78f, 1e-3f);
    EXPECT_NEAR(terrain.fov, 55.0f * 0.88f, 0.01f);
    terrain.restart();
    EXPECT_TRUE(terrain.firstFrame);
}

TEST(SpectralTerrain, LiftFollowsTheLevel) {
    SpectralTerrain terrain;
    TestFrame frame;
    frame.frame.level = 0.9f;
    for (int i = 0; i < 120; ++i) terrain.update(input(frame, 1.0f / 60.0f));
    EXPECT_NEAR(terrain.lift, 0.3f, 1e-3f);
}

}  // namespace
}  // namespace velm
