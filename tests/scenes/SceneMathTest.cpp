// Camera matrices, springs and the scenes' random generator.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "scenes/SceneMath.h"

namespace velm {
namespace {

// Tests the scenes' matrices, spring and random generator by their results. This helper multiplies
// a column-major matrix, with element (row, k) at k * 4 + row, by a vector and leaves out the
// division by w, which the callers do themselves to reach the -1 to 1 range.
std::array<float, 4> transform(const Mat4& m, const std::array<float, 4>& v) {
    std::array<float, 4> out{};
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t k = 0; k < 4; ++k) out[row] += m[k * 4 + row] * v[k];
    }
    return out;
}

TEST(SceneMath, TheTargetProjectsToTheCentreAndUpIsUp) {
    const Mat4 projection = perspective(0.9f, 16.0f / 9.0f, 0.1f, 200.0f);
    // The view comes first for a point, so it stands on the right of the product.
    const Mat4 viewProj = multiply(projection, lookAt({3, 4, 5}, {0, -0.6f, 0}, {0, 1, 0}));
    const auto centre = transform(viewProj, {0, -0.6f, 0, 1});
    EXPECT_NEAR(centre[0] / centre[3], 0.0f, 1e-5f);
    EXPECT_NEAR(centre[1] / centre[3], 0.0f, 1e-5f);
    const float depth = centre[2] / centre[3];
    EXPECT_GT(depth, -1.0f);
    EXPECT_LT(depth, 1.0f);
    const auto above = transform(viewProj, {0, 0.4f, 0, 1});
    EXPECT_GT(above[1] / above[3], 0.0f);
}

TEST(SceneMath, PerspectiveMapsTheFieldOfViewToTheEdge) {
    const float fov = 0.872664626f;
    const Mat4 projection = perspective(fov, 2.0f, 0.1f, 200.0f);
    const float z = -10.0f;
    // The camera looks along -z, so -z is the distance of 10. The top edge lies at 10 x tan(25
    // degrees), about 4.66, and the right edge at twice that for the aspect of 2.
    const auto top = transform(projection, {0, -z * std::tan(0.5f * fov), z, 1});
    EXPECT_NEAR(top[1] / top[3], 1.0f, 1e-5f);
    const auto right = transform(projection, {-z * std::tan(0.5f * fov) * 2.0f, 0, z, 1});
    EXPECT_NEAR(right[0] / right[3], 1.0f, 1e-5f);
}

TEST(SceneMath, SpringSubstepsAndDampedApproach) {
    EXPECT_EQ(springSubsteps(1.0f / 240.0f), 1);
    EXPECT_EQ(springSubsteps(1.0f / 120.0f), 1);
    // A substep lasts at most 1/120 s, so 1/60 s needs two and 0.1 s twelve.
    EXPECT_EQ(springSubsteps(1.0f / 60.0f), 2);
    EXPECT_EQ(springSubsteps(0.1f), 12);
    float value = 0.0f;
    float velocity = 0.0f;
    float peak = 0.0f;
    for (int i = 0; i < 600; ++i) {
        // Damping 8 is 2 x sqrt(16), the critical value for stiffness 16.
        springStep(value, velocity, 1.0f, 16.0f, 8.0f, 1.0f / 60.0f);
        peak = std::max(peak, value);
    }
    EXPECT_NEAR(value, 1.0f, 1e-4f);
    EXPECT_LT(peak, 1.0f + 1e-3f);  // critically damped: no overshoot
    EXPECT_FLOAT_EQ(sceneDt(-0.5f), 0.0f);
    EXPECT_FLOAT_EQ(sceneDt(0.25f), 0.1f);
    // A factor above 1 is cut to 1, so the value lands on the target instead of passing it.
    EXPECT_FLOAT_EQ(follow(0.0f, 1.0f, 3.0f), 1.0f);
    EXPECT_FLOAT_EQ(follow(0.0f, 1.0f, 0.25f), 0.25f);
}

TEST(SceneMath, RandomNumbersFollowTheGenerator) {
    SceneRandom random(1);
    const float first = random.next();
    EXPECT_EQ(random.state, 1u * 1664525u + 1013904223u);
    // Dropping 8 bits leaves 24, which a float holds exactly, so the largest result is 16777215 /
    // 16777216 and never rounds up to 1.
    EXPECT_FLOAT_EQ(first, static_cast<float>(random.state >> 8) / 16777216.0f);
    for (int i = 0; i < 1000; ++i) {
        const float u = random.next();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

}  // namespace
}  // namespace velm
