// Mode 12 "Mandelbulb": a ray-marched Mandelbulb seen by an autopilot camera that orbits it, skims its
// skin during a build-up and pulls back after an impact. The CPU owns camera, body rotation and light
// and evaluates the shader's distance estimate so the camera never enters the surface; the fractal is
// marched into a target at 0.6 of the scene size and scaled up. Main thread, GL context current.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "scenes/SceneInput.h"
#include "scenes/SceneMath.h"

#include <array>
#include <cstdint>

namespace velm {

// The parameters the CPU estimate and the shader share.
struct BulbShape {
    float power = 8;      // exponent of the iteration
    float juliaMix = 0;   // 0 Mandelbulb, 1 Julia set
    Vec3 julia{};         // Julia constant
    int iterations = 7;   // iteration limit of the CPU estimate
};

// Distance estimate of the set in bulb units, 0 inside (the same formula as the shader's).
float bulbDistance(Vec3 p, const BulbShape& shape);

class Mandelbulb {
public:
    using FrameInput = SceneTargetInput;

    // One camera shot: distance (height over the skin for shot 3), elevation, orbit speed, field of
    // view in degrees, spring stiffness.
    struct Shot {
        float distance, elevation, orbitSpeed, fov, stiffness;
    };
    static const std::array<Shot, 5> kShots;

    // The camera frame of one frame, world space, and the light direction.
    struct Camera {
        Vec3 eye{};
        Vec3 forward{};
        Vec3 right{};
        Vec3 up{};
        Vec3 light{};
    };

    bool init();
    // Frees the picture target while the mode is not shown; the programs stay. The next frame makes it again
    // and starts afresh.
    void releaseBuffers();
    // Advances the flight by one frame and draws it into input.framebuffer.
    void draw(const FrameInput& input);
    // The state part of draw: springs, shots, probe, collision; returns the camera frame.
    Camera update(const FrameInput& input);
    // World vector into bulb orientation (tilt about x, then spin about y), not scaled.
    Vec3 toBulb(const Vec3& v) const;

    gl::Program program;
    gl::Texture target;
    gl::Framebuffer targetFbo;
    int targetWidth = 0;
    int targetHeight = 0;
    BulbShape shape;
    float power = 8, powerVelocity = 0;
    float juliaMix = 0, juliaMixVelocity = 0;
    float dropKick = 0;
    float powerPhase = 0;
    float juliaPhase = 0;
    float spin = 0;
    float tilt = 0;
    float waveRadius = 2;
    float pulse = 0;
    float flash = 0;
    float hue = 0;
    float narrowing = 0;
    float buildUp = 0;
    float calm = 0;
    int shot = 0;
    float shotTime = 0;
    float shotLength = 18;
    float sinceImpact = 1000;
    float distance = 0, distanceVelocity = 0;
    float elevation = 0, elevationVelocity = 0;
    float fov = 0, fovVelocity = 0;
    float orbitSpeed = 0, orbitSpeedVelocity = 0;
    float orbitAngle = 0.7f;
    float surfaceRadius = 4.4f;
    float probeTimer = 1000;
    bool restart = true;
    std::uint32_t rng = 625341585u;

private:
    float random();
    void chooseShot();
    void probeSurface(const Vec3& direction);
    void ensureTarget(int width, int height);
};

}  // namespace velm
