/*
 * Moves a music-driven orbit camera and draws a grid surface as instanced triangle strips. draw
 * runs update first, then viewProjection, which takes its position from eye, so the matrix shows
 * this frame's state. Two springs drive distance and field of view; restart resets just these,
 * while orbit and lift run on.
 */
#include "scenes/SpectralTerrain.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

constexpr float kDegrees = 0.01745329252f;
constexpr float kBaseFov = 55.0f;
constexpr float kOrbitSpeed = 0.037f;  // rad/s
constexpr float kStiffness = 1.21f;    // natural frequency 1.1 per second, critically damped
constexpr float kDamping = 2.2f;
constexpr float kBaseDistance = 9.4f;
constexpr int kRowPairs = 95;
// Two vertices for each of 128 columns; the 95 strips, one per instance, join 96 rows.
constexpr int kStripVertices = 256;  // two per column

const AudioFrame kQuiet{};

}  // namespace

bool SpectralTerrain::init() {
    auto built = buildProgram("shaders/landscape.vert", "shaders/landscape.frag");
    if (!built) return false;
    program = std::move(*built);
    return true;
}

void SpectralTerrain::update(const FrameInput& input) {
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    const MusicState& music = audio.music;
    const float d = sceneDt(input.dt);
    // The velocities are zeroed too, so motion left from before a restart cannot push the camera
    // away from its base values.
    if (firstFrame) {
        distance = 1.0f;
        distanceVelocity = 0.0f;
        fov = kBaseFov;
        fovVelocity = 0.0f;
        firstFrame = false;
    }
    // A full turn takes about 170 s, and twice that at full calm.
    orbit += (1.0f - 0.5f * music.calm) * d * kOrbitSpeed;
    // An impact pushes the velocity instead of the distance, so the camera swings outwards and
    // returns without a jump.
    if (music.impactNow > 0.0f) distanceVelocity += 0.9f * music.impactNow;
    // At full buildUp the camera closes in to 0.78 of its distance while the field of view narrows
    // from 55 to 48.4 degrees.
    springStep(distance, distanceVelocity, 1.0f - 0.22f * music.buildUp, kStiffness, kDamping, d);
    springStep(fov, fovVelocity, kBaseFov * (1.0f - 0.12f * music.buildUp), kStiffness, kDamping, d);
    // Eases towards half the level's offset from 0.3, so level 0.5 aims at a lift of 0.1; the
    // frame limit of 0.1 s keeps the share at 0.6 or less.
    lift += std::min(6.0f * d, 1.0f) * ((audio.level - 0.3f) * 0.5f - lift);
}

Vec3 SpectralTerrain::eye(const FrameInput& input) const {
    const float angle = orbit + input.yaw;
    const float horizontal = kBaseDistance * distance / std::max(input.zoom, 0.2f);
    // The height follows the distance spring but not the zoom, and the floor of 0.6 holds when the
    // mouse pitches the view down.
    return {std::sin(angle) * horizontal, std::max(0.6f, 3.1f * distance + 6.0f * std::sin(input.pitch)),
            std::cos(angle) * horizontal};
}

Mat4 SpectralTerrain::viewProjection(const FrameInput& input) const {
    const Mat4 view = lookAt(eye(input), {0.0f, -0.6f, 0.0f}, {0.0f, 1.0f, 0.0f});
    return multiply(perspective(fov * kDegrees, input.aspect, 0.1f, 200.0f), view);
}

void SpectralTerrain::draw(const FrameInput& input) {
    update(input);
    const Mat4 viewProj = viewProjection(input);
    const GLuint id = program.get();
    glProgramUniformMatrix4fv(id, gl::uniformLocation(id, 0), 1, GL_FALSE, viewProj.data());
    glProgramUniform4f(id, gl::uniformLocation(id, 1), 1.3f, lift, 1.0f, 1.35f);
    glUseProgram(id);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, kStripVertices, kRowPairs);
}

}  // namespace velm
