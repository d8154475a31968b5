/*
 * Provides the vector, matrix, motion and random-number arithmetic of the scenes. Matrices keep
 * element (row, column) at column * 4 + row, and perspective, lookAt and multiply all rely on that
 * order. springStep changes its value and velocity through references and SceneRandom advances its
 * own state; the other functions just return results.
 */
#include "scenes/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

constexpr float kMaxSceneDt = 0.1f;
constexpr float kSubstepRate = 120.0f;

float dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

}  // namespace

Vec3 normalize(const Vec3& v) {
    const float length = std::sqrt(dot(v, v));
    // A zero vector comes back unchanged instead of becoming NaN, so the result is not unit length
    // in that case.
    if (length <= 0.0f) return v;
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 unitOrForward(const Vec3& v) {
    const float length = std::sqrt(dot(v, v));
    if (length <= 1e-8f) return {0.0f, 0.0f, 1.0f};
    return {v[0] / length, v[1] / length, v[2] / length};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Mat4 perspective(float fovY, float aspect, float nearPlane, float farPlane) {
    const float f = 1.0f / std::tan(0.5f * fovY);
    Mat4 m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (farPlane + nearPlane) / (nearPlane - farPlane);
    // Puts -z into w, so the perspective divide is by the distance in front of the camera; depth
    // then runs from -1 at the near plane to 1 at the far plane.
    m[11] = -1.0f;
    m[14] = 2.0f * farPlane * nearPlane / (nearPlane - farPlane);
    return m;
}

Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up) {
    const Vec3 f = normalize({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    const Vec3 s = normalize(cross(f, up));
    // Needs no normalising, since s and f are perpendicular unit vectors unless the view is
    // degenerate.
    const Vec3 u = cross(s, f);
    Mat4 m{};
    m[0] = s[0];
    m[4] = s[1];
    m[8] = s[2];
    m[1] = u[0];
    m[5] = u[1];
    m[9] = u[2];
    m[2] = -f[0];
    m[6] = -f[1];
    m[10] = -f[2];
    // These three entries move the eye to the origin, measured along the rotated axes.
    m[12] = -dot(s, eye);
    m[13] = -dot(u, eye);
    m[14] = dot(f, eye);
    m[15] = 1.0f;
    return m;
}

Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 m{};
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[k * 4 + row] * b[column * 4 + k];
            m[column * 4 + row] = sum;
        }
    }
    return m;
}

float sceneDt(float dt) {
    return std::clamp(dt, 0.0f, kMaxSceneDt);
}

int springSubsteps(float dt) {
    if (dt <= 1.0f / kSubstepRate) return 1;
    // For 0.02 s this is 2.4 rounded up, so 3 sub-steps of about 0.0067 s.
    return static_cast<int>(std::ceil(kSubstepRate * dt));
}

void springStep(float& value, float& velocity, float target, float stiffness, float damping, float dt) {
    const int steps = springSubsteps(dt);
    const float h = dt / static_cast<float>(steps);
    for (int i = 0; i < steps; ++i) {
        // The position step below uses the velocity just updated; this order keeps the spring
        // steadier than plain Euler.
        velocity += (stiffness * (target - value) - damping * velocity) * h;
        value += velocity * h;
    }
}

float follow(float value, float target, float rate) {
    // The cap stops a large rate from overshooting the target.
    return value + std::min(rate, 1.0f) * (target - value);
}

float SceneRandom::next() {
    // Unsigned arithmetic wraps modulo 2^32 by definition, which the generator relies on.
    state = state * 1664525u + 1013904223u;
    // The 24 bits kept fit a float exactly, so the largest draw cannot round up to 1.
    return static_cast<float>(state >> 8) / 16777216.0f;
}

}  // namespace velm
