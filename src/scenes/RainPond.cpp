/*
 * Turns audio into raindrops and a slow camera orbit, and draws the pond in a single pass. draw
 * runs update first, so the camera and the uniforms already show this frame's orbit and drops.
 * Drops go into a fixed ring whose oldest slot is overwritten, so none has to be removed. Their
 * birth times come from input.time, while drizzle and orbit advance by the limited frame time.
 */
#include "scenes/RainPond.h"

#include "render/ShaderAssembly.h"
#include "scenes/SceneMath.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

constexpr float kTau = 6.28318530718f;
constexpr float kKickRadius = 8.5f;
constexpr float kDrizzleRadius = 14.45f;
constexpr float kDrizzleInterval = 0.16f;  // seconds per drop at rate 1
constexpr float kOrbitSpeed = 0.02f;       // rad/s
constexpr float kWaterLevel = -1.2f;
constexpr float kWaveHeight = 0.42f;
constexpr float kHalfFieldOfView = 0.43633232f;  // 25 degrees

const AudioFrame kQuiet{};

}  // namespace

bool RainPond::init() {
    auto built = buildProgram("shaders/fullscreen.vert", "shaders/rainpond.frag");
    if (!built) return false;
    program = std::move(*built);
    return true;
}

void RainPond::restart() {
    drops.fill(0.0f);
    nextDrop = 0;
    rainCarry = 0.0f;
}

float RainPond::random() {
    // The generator is a temporary, so its state must be copied back; otherwise each call would
    // return the same number.
    SceneRandom generator(rng);
    const float u = generator.next();
    rng = generator.state;
    return u;
}

void RainPond::addDrop(float x, float z, float birth, float strength) {
    // Each drop takes four floats, so slot 5 starts at index 20; after slot 21 the ring returns to
    // 0.
    float* slot = &drops[static_cast<std::size_t>(nextDrop) * 4];
    slot[0] = x;
    slot[1] = z;
    slot[2] = birth;
    slot[3] = strength;
    nextDrop = (nextDrop + 1) % kDropSlots;
}

void RainPond::update(const FrameInput& input) {
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    const float d = sceneDt(input.dt);
    if (audio.beat && !audio.silent) {
        // The square root spreads drops evenly over the disc's area: a draw of 0.25 lands at half
        // the radius, which encloses a quarter of the area. A plain factor would crowd the centre.
        const float radius = kKickRadius * std::sqrt(random());
        const float angle = kTau * random();
        addDrop(radius * std::cos(angle), radius * std::sin(angle), input.time, 0.7f + 0.8f * audio.beatPulse);
    }
    // Impacts land at one fixed spot and, unlike the other drops, are not held back by silence.
    if (audio.music.impactNow > 0.0f) addDrop(0.0f, 2.5f, input.time, audio.music.impactNow + 1.4f);
    if (!audio.silent) {
        // With treble, buildUp and calm at 0 the rate is 0.4, one drop per 0.4 s; full calm lowers
        // it to 0.16, one per second.
        const float rate = std::max(0.05f, (0.4f + 1.8f * audio.treble) * (1.0f + 2.5f * audio.music.buildUp) *
                                               (1.0f - 0.6f * audio.music.calm));
        rainCarry += rate * d / kDrizzleInterval;
        // A long frame can owe several drops, and the fraction left over is carried on so that the
        // rate holds across frames.
        while (rainCarry >= 1.0f) {
            rainCarry -= 1.0f;
            const float radius = kDrizzleRadius * std::sqrt(random());
            const float angle = kTau * random();
            const float strength = 0.12f + 0.22f * random();
            addDrop(radius * std::cos(angle), radius * std::sin(angle), input.time, strength);
        }
    }
    orbit += kOrbitSpeed * d;
}

RainPond::Camera RainPond::camera(const FrameInput& input) const {
    const float yaw = orbit + input.yaw;
    const float distance = 10.5f / std::max(0.2f, input.zoom);
    // The sine alone spans -2.6 to 9.4, so it is the lower bound that acts, keeping the eye above
    // the water level of -1.2.
    const float height = std::clamp(3.4f + 6.0f * std::sin(input.pitch), 0.4f, 14.0f);
    const float eyeX = distance * std::sin(yaw);
    const float eyeZ = distance * std::cos(yaw);
    Camera result;
    result.camera = {eyeX, height, eyeZ, 1.0f / std::tan(kHalfFieldOfView)};
    // Points from the eye to the spot at water level on the orbit's axis; its length is not
    // normalised.
    result.look = {-eyeX, kWaterLevel - height, -eyeZ, kWaveHeight};
    // Uses orbit without input.yaw, so the cover's direction follows the slow orbit but not the
    // mouse.
    result.coverFrame = {std::cos(orbit), -std::sin(orbit), 0.0f, 0.0f};
    return result;
}

void RainPond::draw(const FrameInput& input) {
    update(input);
    const Camera view = camera(input);
    const GLuint id = program.get();
    glProgramUniform4fv(id, gl::uniformLocation(id, 0), 1, view.camera.data());
    glProgramUniform4fv(id, gl::uniformLocation(id, 1), 1, view.look.data());
    glProgramUniform4fv(id, gl::uniformLocation(id, 2), kDropSlots, drops.data());
    // Index 24 is 2 plus the 22 drop slots, so kDropSlots cannot change without this number.
    glProgramUniform4fv(id, gl::uniformLocation(id, 24), 1, view.coverFrame.data());
    glUseProgram(id);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

}  // namespace velm
