/*
 * Flies a camera along a winding canyon and feeds a GPU particle simulation that is then drawn as
 * sky, columns and sparks. update advances the clock, speed and distance, lets fly derive the
 * camera from them, ages the beat waves and packs the results into one SimBlock. updateAndDraw
 * uploads that block, runs the simulation and draws the three layers with the camera vectors fly
 * left in the members. The restart flag ties the parts together: a new grid size or released
 * buffers set it, and the next block carries it once. After releaseBuffers, remakeBuffers has to
 * run before the next draw.
 */
#include "scenes/VoxelFlight.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

// A longer frame counts as 50 ms, so after a stall the flight resumes slowly instead of leaping
// ahead.
constexpr float kMaxStep = 0.05f;
constexpr float kWaveLife = 5.0f;
// In radians, about 74 degrees. Staying off the vertical keeps the horizontal part of forward well
// above zero, which fly and update divide by.
constexpr float kMaxElevation = 1.3f;

const AudioFrame kQuiet{};

using V3 = std::array<float, 3>;

// The floor under the squared length avoids a division by zero; a zero vector comes back as zero,
// not as NaN.
V3 normalized(const V3& v, float minLengthSquared) {
    const float length = std::sqrt(std::max(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], minLengthSquared));
    return {v[0] / length, v[1] / length, v[2] / length};
}

V3 crossOf(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

float dotOf(const V3& a, const V3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Curvature of the canyon's middle line.
float pathCurvature(float z) {
    // This is the second derivative of pathX: 6 * 0.031² = 0.005766 and 3.5 * 0.067² = 0.0157115.
    // Change pathX and these factors must follow, or the camera banks out of step with the bends.
    return -0.005766f * std::sin(0.031f * z) - 0.0157115f * std::sin(0.067f * z + 1.3f);
}

}  // namespace

float VoxelFlight::pathX(float z) {
    return 6.0f * std::sin(0.031f * z) + 3.5f * std::sin(0.067f * z + 1.3f);
}

float VoxelFlight::floorY(float z) {
    return 0.6f * std::sin(0.05f * z) + 0.3f * std::sin(0.13f * z + 1.0f);
}

// Swings between 2.4 and 4.4.
float VoxelFlight::canyonHalfWidth(float z) {
    return 3.4f + std::sin(0.023f * z + 0.5f);
}

int VoxelFlight::gridFor(float density) {
    // A density of 0.5 gives 128 + 32 * 2 = 192. At 1.0 the product is 4, so the min holds the
    // result at 224, the size kMaxParticles is reckoned for; NaN and infinity fall back to 128.
    const float d = std::isfinite(density) ? std::clamp(density, 0.0f, 1.0f) : 0.0f;
    return 128 + 32 * std::min(3, static_cast<int>(4.0f * d));
}

bool VoxelFlight::init() {
    auto sim = buildComputeProgram("shaders/voxel_flight.comp");
    auto draw = buildProgram("shaders/voxel_draw.vert", "shaders/voxel_draw.frag");
    auto sky = buildProgram("shaders/fullscreen.vert", "shaders/voxel_sky.frag");
    // The members are assigned only once all three programs exist, so a failed build leaves them
    // as they were.
    if (!sim || !draw || !sky) return false;
    simProgram = std::move(*sim);
    drawProgram = std::move(*draw);
    skyProgram = std::move(*sky);
    particles.init(kMaxParticles);
    params = gl::createUniformBuffer(sizeof(SimBlock));
    return true;
}

void VoxelFlight::fly(const FrameInput& input, float dtc) {
    const float z = distance;
    eye = {pathX(z), floorY(z) + 1.15f + 0.12f * std::sin(0.5f * time), z};
    // The camera looks at a point 7 units further along the path and lower over the floor than the
    // eye, so it turns into bends early and gazes slightly down.
    const V3 aim = {pathX(z + 7.0f), floorY(z + 7.0f) + 0.8625f, z + 7.0f};
    const V3 d = normalized({aim[0] - eye[0], aim[1] - eye[1], aim[2] - eye[2]}, 1e-12f);

    const float cy = std::cos(input.yaw);
    const float sy = std::sin(input.yaw);
    const V3 turned = {d[0] * cy + d[2] * sy, d[1], d[2] * cy - d[0] * sy};
    const float h = std::max(std::hypot(turned[0], turned[2]), 1e-6f);
    // Turning by yaw keeps the horizontal length, so the path's own slope survives it. A positive
    // pitch lowers the gaze.
    const float elevation = std::clamp(std::atan2(d[1], h) - input.pitch, -kMaxElevation, kMaxElevation);
    forward = {std::cos(elevation) * turned[0] / h, std::sin(elevation), std::cos(elevation) * turned[2] / h};

    // The curvature is read 3 units ahead so the lean starts before the bend. With the present
    // path it peaks near 0.0215, giving about 0.30, just inside the clamp.
    const float bank = std::clamp(-14.0f * pathCurvature(z + 3.0f), -0.35f, 0.35f);
    // Exponential easing depends on elapsed time, not on the frame count, so the lean settles
    // equally fast at any frame rate; the other eased values work the same way.
    roll += (1.0f - std::exp(-1.5f * dtc)) * (bank - roll);
    // Level right and up vectors come first; the roll then turns the pair about forward, which
    // keeps all three perpendicular and of unit length.
    const V3 r0 = normalized({-forward[2], 0.0f, forward[0]}, 1e-12f);
    const V3 u0 = crossOf(r0, forward);
    const float cr = std::cos(roll);
    const float sr = std::sin(roll);
    right = {r0[0] * cr + u0[0] * sr, r0[1] * cr + u0[1] * sr, r0[2] * cr + u0[2] * sr};
    up = {u0[0] * cr - r0[0] * sr, u0[1] * cr - r0[1] * sr, u0[2] * cr - r0[2] * sr};

    const float zoom = input.zoom > 0.0f ? input.zoom : 1.0f;
    fieldOfView = std::clamp(1.05f / zoom, 0.25f, 1.7f);
    const float t = std::tan(0.5f * fieldOfView);
    const float aspect = input.aspect > 0.0f && std::isfinite(input.aspect) ? input.aspect : 1.0f;
    tanHalf = {aspect * t, t};
    const float f = 1.0f / t;
    // Rows of the matrix (x, y, z, w as functions of the world point), stored column-major.
    const std::array<V3, 4> axes = {{{right[0] * f / aspect, right[1] * f / aspect, right[2] * f / aspect},
                                     {up[0] * f, up[1] * f, up[2] * f},
                                     {forward[0] * 1.00025f, forward[1] * 1.00025f, forward[2] * 1.00025f},
                                     forward}};
    // Moves the eye to the origin. For a point d ahead, clip z is 1.00025 d - 0.1000125 and w is
    // d, so depth runs from -1 at d = 0.05 to +1 at about 400.
    const std::array<float, 4> offsets = {-dotOf(axes[0], eye), -dotOf(axes[1], eye),
                                          -dotOf(axes[2], eye) - 0.1000125f, -dotOf(axes[3], eye)};
    for (std::size_t row = 0; row < 4; ++row) {
        for (std::size_t column = 0; column < 3; ++column) viewProj[column * 4 + row] = axes[row][column];
        viewProj[12 + row] = offsets[row];
    }
}

void VoxelFlight::updateWaves(bool beat, float bass, float dtc) {
    // An expired wave is overwritten by the last one and k stays put, so the wave moved in is aged
    // in this pass too.
    for (int k = 0; k < waveCount;) {
        auto& wave = waves[static_cast<std::size_t>(k)];
        wave[2] += dtc;
        if (wave[2] > kWaveLife) {
            wave = waves[static_cast<std::size_t>(--waveCount)];
        } else {
            ++k;
        }
    }
    if (!beat) return;
    // With all slots taken, the oldest wave gives way: the last one moves into its place and slot
    // 3 becomes free. The literal 3 is kMaxWaves - 1 and must change with it.
    if (waveCount == kMaxWaves) {
        std::size_t oldest = 0;
        for (std::size_t k = 1; k < waves.size(); ++k) {
            if (waves[k][2] > waves[oldest][2]) oldest = k;
        }
        waves[oldest] = waves[3];
        waveCount = 3;
    }
    // A xorshift step; the state must never be zero, since zero would only yield zero.
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    // The upper 24 bits fit a float exactly, so u stays below 1 and the wave starts 9 to 15 units
    // ahead.
    const float u = static_cast<float>(rng >> 8) * (1.0f / 16777216.0f);
    const float z = distance + 9.0f + 6.0f * u;
    waves[static_cast<std::size_t>(waveCount++)] = {pathX(z), z, 0.0f, 0.45f + 0.6f * bass};
}

SimBlock VoxelFlight::update(const FrameInput& input) {
    const AudioFrame& a = input.audio != nullptr ? *input.audio : kQuiet;
    const float dtc = std::clamp(input.dt, 0.0f, kMaxStep);
    time += dtc;
    ++frame;
    const int n = gridFor(input.density);
    // gridN starts at 0, so the first call always lands here. Another grid size gives the
    // particles new meanings, hence the restart.
    if (n != gridN) {
        gridN = n;
        restart = true;
        waveCount = 0;
    } else if (restart) {
        waveCount = 0;
    }
    speed += (1.0f - std::exp(-0.8f * dtc)) * (3.0f + 7.0f * a.level - speed);
    distance += speed * dtc;
    if (distance > kWrap) distance -= kWrap;
    fly(input, dtc);
    mountainHeight += (1.0f - std::exp(-5.0f * dtc)) * (1.0f + 0.5f * a.bass - mountainHeight);
    updateWaves(a.beat, a.bass, dtc);

    SimBlock block{};
    const int columns = 4 * gridN * gridN;
    block.sim = {dtc, time, 0, 0};
    // With gridN 128 this is 65536 columns plus 8192 sparks. The restart flag is cleared below, so
    // a block that is never simulated loses the restart.
    block.counts = {columns + kSparks, waveCount, restart ? 1 : 0, simSeed(frame)};
    const float h = std::max(std::hypot(forward[0], forward[2]), 1e-6f);
    block.params = {eye[0], eye[2], forward[0] / h, forward[2] / h};
    for (int k = 0; k < waveCount; ++k) block.burst[static_cast<std::size_t>(k)] = waves[static_cast<std::size_t>(k)];
    const float n0 = static_cast<float>(gridN);
    block.params2 = {mountainHeight, n0, 24.0f / n0, 0.4f + 3.5f * a.treble * a.treble};
    restart = false;
    return block;
}

void VoxelFlight::remakeBuffers() {
    if (particles.capacity == 0) particles.init(kMaxParticles);
}

void VoxelFlight::releaseBuffers() {
    particles = {};
    // The particle state is gone with the buffers, so the next block must tell the simulation to
    // begin anew.
    restart = true;
}

void VoxelFlight::updateAndDraw(const FrameInput& input) {
    const SimBlock block = update(input);
    const int columns = 4 * gridN * gridN;
    gl::uploadUniformBlock(params.get(), 1, &block, sizeof(SimBlock));
    particles.simulate(simProgram.get(), columns + kSparks);

    glDisable(GL_BLEND);
    const GLuint sky = skyProgram.get();
    glProgramUniform3fv(sky, gl::uniformLocation(sky, 0), 1, forward.data());
    glProgramUniform3fv(sky, gl::uniformLocation(sky, 1), 1, right.data());
    glProgramUniform3fv(sky, gl::uniformLocation(sky, 2), 1, up.data());
    glProgramUniform2fv(sky, gl::uniformLocation(sky, 3), 1, tanHalf.data());
    // The transform-feedback step leaves no vertex array bound; the sky takes none of its attributes.
    glBindVertexArray(particles.currentSide().instanceVao.get());
    glUseProgram(sky);
    // Drawn before the depth test is on, so the sky writes no depth and the columns cover it.
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    const GLuint draw = drawProgram.get();
    glProgramUniformMatrix4fv(draw, gl::uniformLocation(draw, 0), 1, GL_FALSE, viewProj.data());
    glProgramUniform3fv(draw, gl::uniformLocation(draw, 4), 1, eye.data());
    glProgramUniform3fv(draw, gl::uniformLocation(draw, 5), 1, right.data());
    glProgramUniform1i(draw, gl::uniformLocation(draw, 6), 0);
    glProgramUniform1i(draw, gl::uniformLocation(draw, 7), gridN);
    glProgramUniform1f(draw, gl::uniformLocation(draw, 8), 24.0f / static_cast<float>(gridN));
    glUseProgram(draw);
    glBindVertexArray(particles.currentSide().instanceVao.get());
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, columns);

    glEnable(GL_BLEND);
    // Sparks add light, so their order does not matter; they are still tested against the columns'
    // depth but write none, and so cannot hide one another.
    glBlendFunc(GL_ONE, GL_ONE);
    glDepthMask(GL_FALSE);
    glProgramUniform1i(draw, gl::uniformLocation(draw, 6), 1);
    // The instanced call counts from 0, so the vertex array is asked for with the index of the
    // first spark, which follows the columns.
    glBindVertexArray(particles.drawVao(columns));
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kSparks);

    // The depth mask also governs glClear; left off, the next depth clear would do nothing.
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
}

}  // namespace velm
