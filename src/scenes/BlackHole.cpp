/*
 * Draws one audio-driven scene in layers. Each draw first calls update, which eases the look,
 * timers and camera towards what the music asks for. The sky and half 0 of the disc then go into
 * an offscreen target, the lens pass reads that target while filling the caller's framebuffer, and
 * half 1 is added on top undistorted. Look, spring and shock state persists between frames and
 * returns to its start values when the restart flag is set. init must have succeeded before the
 * first draw.
 */
#include "scenes/BlackHole.h"

#include "audio/MusicDynamics.h"
#include "core/Log.h"
#include "render/ShaderAssembly.h"
#include "scenes/SceneTarget.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

// The five looks: calm, groove, peak, breath, impact.
constexpr std::array<BlackHole::Look, 5> kPresets = {{
    {0.38f, 0.75f, 0.3f, 0.55f, 1.0f, 1.0f, 0.15f, 0.0f, 0.04f, 0.55f, 0.0f, 0.2f, 1.0f, 0.0f},
    {0.72f, 0.9f, 0.55f, 0.8f, 1.0f, 1.05f, 0.55f, 0.14f, 0.15f, 0.8f, 0.0f, 0.5f, 0.95f, 0.0f},
    {1.0f, 1.1f, 1.05f, 1.15f, 1.01f, 1.1f, 0.95f, 0.1f, 0.2f, 1.05f, 0.0f, 0.9f, 0.9f, 0.12f},
    {0.95f, 0.45f, 0.22f, 1.05f, 0.92f, 1.22f, 0.45f, 0.78f, 0.34f, 0.6f, 0.75f, 0.75f, 0.4f, 0.0f},
    {1.0f, 1.35f, 1.5f, 1.4f, 1.06f, 1.32f, 1.0f, 0.0f, 0.08f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f},
}};

constexpr float kHalfFov = 0.3665192f;  // 21 degrees
// The tangent of kHalfFov, so both must change together: the projection uses the angle, the sky
// and lens passes the tangent.
constexpr float kTanHalfFov = 0.38386404f;
constexpr int kSheetVertices = 61440;
constexpr int kDiscParticles = 60000;
constexpr int kHaloParticles = 20000;
constexpr int kJetParticles = 10000;

const AudioFrame kQuiet{};

float smoothstep01(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x * x * (3.0f - 2.0f * x);
}

float fract(float x) {
    return x - std::floor(x);
}

// The kick envelope after an impact: up to 0.3 in 0.08 s, to 1 at 0.5 s, then a slow fall.
float kickEnvelope(float t) {
    // The pieces meet at 0.3 and at 1; the tail is down to about 0.37 at 3.7 s.
    if (t < 0.08f) return 0.3f * t / 0.08f;
    if (t < 0.5f) return 0.3f + 0.7f * (t - 0.08f) / 0.42f;
    return std::exp(-(t - 0.5f) / 3.2f);
}

// A world point through the view-projection, mapped from device coordinates to 0..1.
std::array<float, 2> toScreen(const Mat4& m, const Vec3& p) {
    const float x = m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12];
    const float y = m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13];
    float w = m[3] * p[0] + m[7] * p[1] + m[11] * p[2] + m[15];
    // Avoids dividing by zero for a point in the camera plane.
    if (std::fabs(w) < 1e-6f) w = 1e-6f;
    return {x / w * 0.5f + 0.5f, y / w * 0.5f + 0.5f};
}

}  // namespace

BlackHole::BlackHole() : look(kPresets[0]) {}

// Weights for the first four looks, adding up to 1 on each path. The fifth look takes no part, as
// update mixes it in through shock.
std::array<float, 4> BlackHole::presetWeights(const MusicState& music) {
    std::array<float, 4> w{};
    if (!music.active) {
        w[0] = 1.0f;
        return w;
    }
    switch (music.section) {
        case kSectionBuildUp:
            // A buildUp of 0.3 or less gives 0, 0.575 gives 0.5 and 0.85 gives 1; a higher preDrop
            // wins. This case returns early because preDrop is already counted here.
            w[3] = std::max(music.preDrop, smoothstep01((music.buildUp - 0.3f) / 0.55f));
            w[3] = std::clamp(w[3], 0.0f, 1.0f);
            w[1] = 1.0f - w[3];
            return w;
        case kSectionGroove:
            w[0] = std::clamp(music.calm, 0.0f, 1.0f) / 2.0f;
            w[1] = 1.0f - w[0];
            break;
        case kSectionImpact:
        case kSectionPeak: w[2] = 1.0f; break;
        case kSectionOutro:
            w[0] = 0.3f;
            w[1] = 0.7f;
            break;
        default: w[0] = 1.0f; break;
    }
    // Takes preDrop away from the first three looks and gives it to the fourth, so the sum holds:
    // a peak at preDrop 0.5 ends as 0.5 and 0.5. Up to 0.2 it is ignored.
    if (music.preDrop > 0.2f) {
        const float preDrop = std::min(music.preDrop, 1.0f);
        for (int i = 0; i < 3; ++i) w[static_cast<std::size_t>(i)] *= 1.0f - preDrop;
        w[3] = preDrop;
    }
    return w;
}

bool BlackHole::init() {
    auto sky = buildProgram("shaders/fullscreen.vert", "shaders/singularity_sky.frag");
    auto points = buildProgram("shaders/singularity_points.vert", "shaders/singularity_points.frag");
    auto sheet = buildProgram("shaders/singularity_sheet.vert", "shaders/singularity_sheet.frag");
    auto lens = buildProgram("shaders/fullscreen.vert", "shaders/singularity_lens.frag");
    // All four builds run before this test, so one start logs the errors of each, and the members
    // change only when every program is there.
    if (!sky || !points || !sheet || !lens) return false;  // the built ones die with the optionals
    skyProgram = std::move(*sky);
    pointsProgram = std::move(*points);
    sheetProgram = std::move(*sheet);
    lensProgram = std::move(*lens);
    return true;
}

BlackHole::Camera BlackHole::update(const FrameInput& input) {
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    const MusicState& music = audio.music;
    const float dt = sceneDt(input.dt);
    // The orbit, fall and camera angles and the bass level are not reset, so those carry on from
    // their old values.
    if (restart) {
        look = kPresets[0];
        sinceImpact = 1e9f;
        impactStrength = 0.0f;
        shock = 0.0f;
        jetLength = 0.0f;
        distance = 26.0f;
        distanceVelocity = 0.0f;
        elevation = 0.16f;
        elevationVelocity = 0.0f;
        beatGlow = 0.0f;
        flash = 0.0f;
        shockStrength = 0.0f;
        restart = false;
    }
    if (music.impactNow > 0.0f) {
        const float x = std::clamp(0.6f + 0.4f * music.impactNow, 0.0f, 1.0f);
        sinceImpact = 0.0f;
        // While the previous shock is above 0.3, a weaker new impact keeps the old strength.
        impactStrength = std::clamp(std::max(x, shock > 0.3f ? impactStrength : 0.0f), 0.0f, 1.0f);
        shockStrength = 1.0f;
        flash = 1.0f;
        shockRadius = 1.5f;
    }
    const std::array<float, 4> w = presetWeights(music);

    sinceImpact += dt;
    // Strength 0.8 holds for 2.64 s. The fade is down to about 6 % of the strength when it is cut
    // off 4 s later.
    const float hold = 1.2f + 1.8f * impactStrength;
    if (sinceImpact < hold) {
        shock = impactStrength;
    } else if (sinceImpact < hold + 4.0f) {
        shock = impactStrength * std::exp(-(sinceImpact - hold) / 1.4f);
    } else {
        shock = 0.0f;
    }
    const float kick = sinceImpact < 14.0f ? impactStrength * kickEnvelope(sinceImpact) : 0.0f;

    // The exponential makes the easing independent of the frame rate. At dt 1/60 s the look moves
    // about 10.5 % of the way per frame during a shock, otherwise 1.2 %.
    const float rate = 1.0f - std::exp(-dt / (shock > 0.05f ? 0.15f : 1.4f));
    for (std::size_t i = 0; i < look.size(); ++i) {
        float target = 0.0f;
        for (std::size_t p = 0; p < 4; ++p) target += w[p] * kPresets[p][i];
        target += (kPresets[4][i] - target) * shock;
        look[i] += (target - look[i]) * rate;
    }

    jetLength += (look[kJets] - jetLength) * (1.0f - std::exp(-0.5f * dt));
    // The kick lifts the jets at once; on the way down they follow the slower easing above, with
    // the kick as their floor.
    jetLength = std::max(jetLength, kick);

    if (audio.beat && !audio.silent) beatGlow = std::min(beatGlow + 0.5f + 0.5f * audio.beatPulse, 1.0f);
    beatGlow *= std::exp(-5.0f * dt);
    flash *= std::exp(-2.0f * dt);
    shockRadius += 9.0f * dt;
    shockStrength *= std::exp(-0.8f * dt);
    bass += (audio.bass - bass) * std::min(3.0f * dt, 1.0f);

    const float slow = 1.0f - 0.85f * look[kBreath];
    // Phases are summed frame by frame, so a change of speed bends the motion; speed multiplied by
    // total time would make it leap.
    orbitPhase += look[kOrbitSpeed] * dt * (1.0f + 0.4f * audio.level) * slow;
    fallPhase += 0.25f * dt * slow;
    const float s = smoothstep01((look[kBreath] - 0.3f) / 0.6f);

    // The floor keeps the division below finite.
    const float zoom = std::max(input.zoom, 0.2f);
    const float stiff = shock > 0.05f ? 2.2f : 0.45f;
    // stiff * stiff and 2 * stiff are the critically damped pair of a unit-mass spring, as are
    // 0.25 and 1.0 below; change them together to avoid swinging.
    springStep(distance, distanceVelocity, (19.5f - 6.0f * s + 5.0f * shock) / zoom, stiff * stiff, 2.0f * stiff, dt);
    springStep(elevation, elevationVelocity, 0.16f + 0.07f * std::sin(0.045f * input.time) + 0.08f * s, 0.25f,
               1.0f, dt);

    // Staying short of a vertical view (about 1.571) keeps the horizontal right vector below from
    // vanishing. The mouse pitch is added after the spring, so it does not disturb it.
    const float e = std::clamp(elevation + input.pitch, -1.3f, 1.3f);
    cameraAngle += 0.035f * dt * slow;
    const float a = cameraAngle + input.yaw;
    Camera camera;
    camera.eye = {distance * std::sin(a) * std::cos(e), distance * std::sin(e), distance * std::cos(a) * std::cos(e)};
    camera.forward = unitOrForward({-camera.eye[0], -camera.eye[1], -camera.eye[2]});
    camera.right = unitOrForward({-camera.forward[2], 0.0f, camera.forward[0]});
    camera.up = cross(camera.right, camera.forward);
    const float aspect = static_cast<float>(input.width) / static_cast<float>(std::max(input.height, 1));
    camera.viewProj = multiply(perspective(2.0f * kHalfFov, aspect, 0.1f, 400.0f),
                               lookAt(camera.eye, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}));
    return camera;
}

// The programs stay. The empty framebuffer handle makes the next ensureTarget call build a new
// target.
void BlackHole::releaseBuffers() {
    targetFbo = {};  // ensureTarget makes both again
    target = {};
    restart = true;
}

void BlackHole::ensureTarget(int width, int height) {
    if (targetFbo && width == targetWidth && height == targetHeight) return;
    // Stores the size as asked for, before the clamp to 1, so that a request of size 0 matches
    // itself in the test above.
    targetWidth = width;
    targetHeight = height;
    if (!makeSceneTarget(target, targetFbo, std::max(1, width), std::max(1, height), true)) {
        log::error("Singularitäts-Framebuffer {}x{} unvollständig", width, height);
    }
}

// Draws half 0 or 1 of the sheet, disc, halo and jets into the bound framebuffer; the caller sets
// viewport and additive blending.
void BlackHole::drawDiscHalf(int half, const Camera& camera, const AudioFrame& audio, float time, float pixelScale) {
    const float coreDepth = -(camera.eye[0] * camera.forward[0] + camera.eye[1] * camera.forward[1] +
                              camera.eye[2] * camera.forward[2]);
    const float u = 0.25f * orbitPhase;
    // Two loops half a cycle apart: u 0.25 gives phases 1 and 3 and layerB 0.5. phaseA jumps back
    // when layerB is 1 and phaseB when it is 0, so a cross-fade by layerB hides both jumps.
    const float phaseA = 4.0f * fract(u);
    const float phaseB = 4.0f * fract(u + 0.5f);
    const float layerB = std::fabs(2.0f * fract(u) - 1.0f);
    const float lum = look[kLuminosity] * (1.0f + 0.5f * flash);
    const float side = static_cast<float>(half);
    auto common = [&](GLuint id) {
        // The numbers are the locations declared in the shaders; uniformLocation maps them to the
        // linked ones, because the qualifiers were taken out before compiling.
        glProgramUniformMatrix4fv(id, gl::uniformLocation(id, 0), 1, GL_FALSE, camera.viewProj.data());
        glProgramUniform4f(id, gl::uniformLocation(id, 1), camera.eye[0], camera.eye[1], camera.eye[2], pixelScale);
        glProgramUniform4f(id, gl::uniformLocation(id, 2), camera.forward[0], camera.forward[1], camera.forward[2],
                           coreDepth);
        glProgramUniform4f(id, gl::uniformLocation(id, 4), look[kThickness], 1.0f - 0.15f * look[kHaloPull] + 0.08f * shock,
                           0.12f * beatGlow, 0.9f);
        glProgramUniform4f(id, gl::uniformLocation(id, 6), shockRadius, shockStrength, 1.3f, 0.15f);
    };
    auto mode = [](GLuint id, float kind, float half_, float z, float t) {
        glProgramUniform4f(id, gl::uniformLocation(id, 7), kind, half_, z, t);
    };

    const GLuint sheet = sheetProgram.get();
    common(sheet);
    mode(sheet, 0.0f, side, 0.0f, time);
    glProgramUniform4f(sheet, gl::uniformLocation(sheet, 3), phaseA, phaseB, layerB, look[kDensity]);
    glProgramUniform4f(sheet, gl::uniformLocation(sheet, 5), look[kHeat], lum, audio.treble, time);
    glUseProgram(sheet);
    glDrawArrays(GL_TRIANGLES, 0, kSheetVertices);

    const GLuint points = pointsProgram.get();
    common(points);
    glProgramUniform4f(points, gl::uniformLocation(points, 3), orbitPhase, look[kFallShare], fallPhase, look[kDensity]);
    glProgramUniform4f(points, gl::uniformLocation(points, 5), look[kHeat], lum, audio.treble, audio.mid);
    glUseProgram(points);
    mode(points, 0.0f, side, 0.0f, time);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kDiscParticles);
    mode(points, 1.0f, side, look[kHaloPull], time);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kHaloParticles);
    if (jetLength > 0.01f) {
        mode(points, 2.0f, side, jetLength, time);
        glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kJetParticles);
    }
}

void BlackHole::draw(const FrameInput& input) {
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    // Advances the timers and springs, so it must run just once per frame.
    const Camera camera = update(input);
    const float pixelScale = static_cast<float>(input.height) / 900.0f;
    ensureTarget(input.width, input.height);

    const float zeros[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, targetFbo.get());
    glClearBufferfv(GL_COLOR, 0, zeros);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous));
    glBindFramebuffer(GL_FRAMEBUFFER, targetFbo.get());
    glViewport(0, 0, std::max(1, targetWidth), std::max(1, targetHeight));
    glDisable(GL_BLEND);

    const GLuint sky = skyProgram.get();
    glProgramUniform4f(sky, gl::uniformLocation(sky, 0), camera.eye[0], camera.eye[1], camera.eye[2], kTanHalfFov);
    glProgramUniform4f(sky, gl::uniformLocation(sky, 1), camera.right[0], camera.right[1], camera.right[2], 0.0f);
    glProgramUniform4f(sky, gl::uniformLocation(sky, 2), camera.up[0], camera.up[1], camera.up[2], 0.0f);
    glProgramUniform4f(sky, gl::uniformLocation(sky, 3), camera.forward[0], camera.forward[1], camera.forward[2], 0.0f);
    glProgramUniform4f(sky, gl::uniformLocation(sky, 4), look[kSkyBrightness], 0.15f, 0.0f, 0.0f);
    glUseProgram(sky);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glEnable(GL_BLEND);
    // Adding does not depend on order, so the particles need no sorting.
    glBlendFunc(GL_ONE, GL_ONE);
    drawDiscHalf(0, camera, audio, input.time, pixelScale);

    // The target must be unbound before the lens samples it, as reading a texture while drawing
    // into it is undefined in OpenGL.
    glBindFramebuffer(GL_FRAMEBUFFER, input.framebuffer);
    glViewport(0, 0, input.width, input.height);
    glDisable(GL_BLEND);

    gl::bindTextureUnit(13, target.get());
    const Vec3 origin = {0.0f, 0.0f, 0.0f};
    const auto hole = toScreen(camera.viewProj, origin);
    // Picks the point 1.32 units to the camera's right in the plane y = 0: with the eye on +z, t
    // is 0 and the point is (1.32, 0, 0).
    const float t = std::atan2(-camera.eye[0], camera.eye[2]);
    const auto approaching = toScreen(camera.viewProj, {1.32f * std::cos(t), 0.0f, 1.32f * std::sin(t)});
    // Turns world units at the origin's distance into fractions of the picture height: distance
    // 19.5 gives 0.0668, so 1.32 units become about 0.088.
    const float screen = 1.0f / (2.0f * distance * kTanHalfFov);
    const float ringR = 1.32f * look[kRingRadius] * (1.0f + 0.05f * bass) * screen;
    const float re = 1.5f * look[kEinsteinRadius] * (1.0f + 0.15f * bass) * screen;
    const float height = static_cast<float>(std::max(input.height, 1));
    const float aspect = static_cast<float>(input.width) / height;
    // The aspect factor puts x in the same height units as y.
    const float dx = aspect * (approaching[0] - hole[0]);
    const float dy = approaching[1] - hole[1];
    const float length = std::max(1e-5f, std::sqrt(dx * dx + dy * dy));
    const GLuint lens = lensProgram.get();
    glProgramUniform4f(lens, gl::uniformLocation(lens, 0), hole[0], hole[1], re, 0.93f * ringR / std::max(re, 1e-5f));
    // 1.5 / height is one and a half pixels, a floor for this term when the picture is small.
    glProgramUniform4f(lens, gl::uniformLocation(lens, 1), ringR, 0.035f * ringR + 1.5f / height,
                       look[kRingBrightness] * (1.0f + 0.6f * shock), 0.8f * look[kCorona] + shock);
    glProgramUniform4f(lens, gl::uniformLocation(lens, 2), dx / length, dy / length, input.time, 1.0f);
    glProgramUniform4f(lens, gl::uniformLocation(lens, 3), shockRadius * screen, 0.6f * shockStrength, 0.0f, 0.0f);
    glUseProgram(lens);
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    // Drawn after the lens, so this half is not distorted; blending stays enabled on return.
    drawDiscHalf(1, camera, audio, input.time, pixelScale);
}

}  // namespace velm
