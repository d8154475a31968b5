/*
 * Turns each frame's music values into a few smoothed state values and passes them as uniforms to
 * two shader programs. Drawing first advances the state, then derives the camera, then draws
 * petals and points from that same state, so all passes of a frame agree. The petal pass changes
 * the blend function and puts additive blending back, which the point pass after it depends on.
 * Both programs must have been built by init before anything is drawn.
 */
#include "scenes/LightBloom.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

constexpr float kFieldOfView = 0.872664626f;  // 50 degrees
constexpr float kBouncyTime = 3.0f;           // seconds of bouncy damping after a hit
// 4.84 is 2.2 squared, so the spring's angular frequency is 2.2 and critical damping would be 4.4.
// The bouncy value 1.54 is 0.35 of that and swings past the target; the calm value 3.96 is 0.9 of
// it and hardly does.
constexpr float kOpenStiffness = 4.84f;
constexpr float kBouncyDamping = 1.54f;
constexpr float kCalmDamping = 3.96f;
constexpr float kMaxOpen = 1.3f;
constexpr int kPetals = 144;
// One strip per petal: 26 columns of 14 cells, each column two corners per row and its first and last
// corner repeated to join the next column.
constexpr int kPetalVertices = 26 * (2 * (14 + 1) + 2);
constexpr int kSeeds = 377;
constexpr int kPollen = 4000;

const AudioFrame kQuiet{};

}  // namespace

LightBloom::~LightBloom() {
    pointProgram.reset();
    petalProgram.reset();
}

// The petal program is stored before the second build starts, so a false result can leave
// petalProgram filled and pointProgram empty.
bool LightBloom::init() {
    auto petals = buildProgram("shaders/bloom_petal.vert", "shaders/bloom_petal.frag");
    if (!petals) return false;
    petalProgram = std::move(*petals);
    auto points = buildProgram("shaders/bloom_points.vert", "shaders/bloom_points.frag");
    if (!points) return false;
    pointProgram = std::move(*points);
    return true;
}

// Hue, rotation and orbit are left alone, so palette and angles carry on. A burstAge of 100 lies
// beyond kBouncyTime and therefore selects calm damping.
void LightBloom::restart() {
    open = 0.2f;
    openVelocity = 0.0f;
    build = 0.0f;
    calmness = 0.0f;
    spiralPosition = 0.0f;
    spiralGlow = 0.0f;
    flash = 0.0f;
    glow = 0.4f;
    burstAge = 100.0f;
}

void LightBloom::update(const FrameInput& input) {
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    const MusicState& music = audio.music;
    const float d = sceneDt(input.dt);

    // Inactive music counts as fully calm, so the flower goes on breathing in silence.
    build = follow(build, music.buildUp, 1.1f * d);
    calmness = follow(calmness, music.active ? music.calm : 1.0f, 0.6f * d);

    // A hit pushes the spring's velocity, not its position, so the flower flies open over several
    // frames and hits in quick succession add up.
    if (music.impactNow > 0.0f) {
        openVelocity += 2.2f;
        burstAge = 0.0f;
        flash = 1.0f;
    }
    burstAge += d;
    flash *= std::exp(-1.5f * d);

    // Build-up below 0.08 has no effect and 0.53 closes fully; 0.305 gives 0.5.
    const float closing = std::clamp((build - 0.08f) / 0.45f, 0.0f, 1.0f);
    const float breathing = 0.06f * calmness * std::sin(0.25f * input.time);
    // At level 0.5 without breathing the target is 0.845 when unclosed and 0.0676 when fully
    // closed, since closing takes away at most 92 percent.
    const float target = std::max(0.04f, (1.0f - 0.92f * closing) * (0.72f + 0.25f * audio.level + breathing));
    const float damping = burstAge < kBouncyTime ? kBouncyDamping : kCalmDamping;  // overshoot after a hit
    springStep(open, openVelocity, target, kOpenStiffness, damping, d);

    // A lit family needs about 0.23 s to fade from 1 to 0.6, so beats that follow faster do not
    // light it again.
    if (audio.beat && !audio.silent && spiralGlow < 0.6f) spiralGlow = 1.0f;
    const float advanced = spiralPosition + (0.35f + 0.5f * audio.level) * d;
    spiralPosition = advanced - std::floor(advanced);
    spiralGlow *= std::exp(-2.2f * d);

    glow = follow(glow, 0.6f * flash + 0.7f * audio.bass + 0.9f * build, 3.0f * d);
    hue = std::fmod(hue + 0.004f * d, 2.0f);
    rotation += 0.04f * (1.0f - 0.7f * build) * d;
    orbit += 0.015f * d;
}

// Only the returned value is capped; open itself keeps its overshoot so that the spring swings
// back naturally.
float LightBloom::shaderOpening() const {
    return std::min(open, kMaxOpen);
}

LightBloom::Camera LightBloom::camera(const FrameInput& input) const {
    const float angle = orbit + input.yaw;
    // The upper limit stays below a right angle (1.57), where the view direction would be parallel
    // to the up vector and lookAt would have no sideways axis.
    const float elevation = std::clamp(input.pitch + 0.59f, 0.05f, 1.45f);
    // The zoom floor bounds the radius at 67.5, well inside the far plane at 200.
    const float radius = 13.5f / std::max(input.zoom, 0.2f);
    const Vec3 target = {0.0f, -0.6f, 0.0f};
    Camera result;
    result.eye = {std::sin(angle) * std::cos(elevation) * radius, std::sin(elevation) * radius - 0.6f,
                  std::cos(angle) * std::cos(elevation) * radius};
    result.forward = normalize({target[0] - result.eye[0], target[1] - result.eye[1], target[2] - result.eye[2]});
    const Mat4 projection = perspective(kFieldOfView, input.aspect, 0.1f, 200.0f);
    result.viewProj = multiply(projection, lookAt(result.eye, target, {0.0f, 1.0f, 0.0f}));
    return result;
}

void LightBloom::draw(const FrameInput& input) {
    update(input);
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    const Camera view = camera(input);
    drawPetals(view, audio, input.time);
    drawPoints(view, audio, input);
}

void LightBloom::drawPetals(const Camera& view, const AudioFrame& audio, float time) const {
    const GLuint id = petalProgram.get();
    const float sparkle = 1.5f * std::max(0.0f, audio.treble - 0.3f);
    glProgramUniformMatrix4fv(id, gl::uniformLocation(id, 0), 1, GL_FALSE, view.viewProj.data());
    glProgramUniform4f(id, gl::uniformLocation(id, 1), view.eye[0], view.eye[1], view.eye[2], time);
    const float sway = 0.3f + 0.6f * audio.mid;
    glProgramUniform4f(id, gl::uniformLocation(id, 2), shaderOpening(), sway, spiralPosition, spiralGlow);
    glProgramUniform4f(id, gl::uniformLocation(id, 3), glow, flash, sparkle, hue);
    glProgramUniform4f(id, gl::uniformLocation(id, 4), rotation, 0.3f, 1.0f, 1.0f);
    glUseProgram(id);
    // The petals lie over each other as translucent skins; everything else adds light.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, kPetalVertices, kPetals);
    glBlendFunc(GL_ONE, GL_ONE);
}

void LightBloom::drawPoints(const Camera& view, const AudioFrame& audio, const FrameInput& input) const {
    const GLuint id = pointProgram.get();
    // Point sizes are relative to a picture 900 rows high, so 1800 rows give a scale of 2.
    const float pixelScale = static_cast<float>(input.height) / 900.0f;
    glProgramUniformMatrix4fv(id, gl::uniformLocation(id, 0), 1, GL_FALSE, view.viewProj.data());
    glProgramUniform4f(id, gl::uniformLocation(id, 1), view.eye[0], view.eye[1], view.eye[2], pixelScale);
    glProgramUniform4f(id, gl::uniformLocation(id, 3), shaderOpening(), audio.bass, glow, 1.0f);
    glProgramUniform4f(id, gl::uniformLocation(id, 5), burstAge, input.time, rotation, 1.0f);
    glUseProgram(id);
    // Seeds and pollen share one program and all other uniforms; only the fourth component of this
    // one changes between the draws, 0 for seeds and 1 for pollen. Each point takes six vertices,
    // two triangles.
    const GLint forward = gl::uniformLocation(id, 2);
    glProgramUniform4f(id, forward, view.forward[0], view.forward[1], view.forward[2], 0.0f);
    glDrawArrays(GL_TRIANGLES, 0, 6 * kSeeds);
    glProgramUniform4f(id, forward, view.forward[0], view.forward[1], view.forward[2], 1.0f);
    glDrawArrays(GL_TRIANGLES, 0, 6 * kPollen);
}

}  // namespace velm
