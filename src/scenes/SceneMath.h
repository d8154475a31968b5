// Small camera and motion helpers shared by the 3-D scenes: column-major 4 x 4 matrices (the layout
// the matrix uniforms take), perspective and look-at, critically damped springs integrated in equal
// sub-steps, exponential followers and the scenes' own linear congruential generator.
#pragma once

#include <array>
#include <cstdint>

namespace velm {

using Vec3 = std::array<float, 3>;
using Mat4 = std::array<float, 16>;  // column-major, as glProgramUniformMatrix4fv takes it

// OpenGL projection with a vertical field of view in radians.
Mat4 perspective(float fovY, float aspect, float nearPlane, float farPlane);
// View matrix of a camera at eye looking at target; up need not be orthogonal to the view.
Mat4 lookAt(const Vec3& eye, const Vec3& target, const Vec3& up);
// a x b (b applied first).
Mat4 multiply(const Mat4& a, const Mat4& b);

Vec3 normalize(const Vec3& v);
Vec3 cross(const Vec3& a, const Vec3& b);

// A frame time limited to 0..0.1 s, as every scene uses it.
float sceneDt(float dt);
// Sub-steps of a spring: ceil(120 dt) when dt exceeds 1/120 s, else 1.
int springSubsteps(float dt);
// Semi-implicit Euler over the sub-steps of dt: velocity += (stiffness (target - value) - damping
// velocity) h; value += velocity h.
void springStep(float& value, float& velocity, float target, float stiffness, float damping, float dt);
// Exponential follower step: value moves the fraction min(rate, 1) of the way to target.
float follow(float value, float target, float rate);

// The camera frame of a 3-D scene in world space and its projection x view.
struct SceneCamera {
    Vec3 eye{};
    Vec3 forward{};
    Vec3 right{};
    Vec3 up{};
    Mat4 viewProj{};
};

// v / |v|, or (0, 0, 1) when v is not longer than 1e-8 (the flights' rule for degenerate vectors).
Vec3 unitOrForward(const Vec3& v);

// The scenes' random numbers: state = state x 1664525 + 1013904223; a draw is (state >> 8) / 2^24.
class SceneRandom {
public:
    explicit SceneRandom(std::uint32_t seed) : state(seed) {}
    float next();  // one step, a number in [0, 1)
    std::uint32_t state;
};

}  // namespace velm
