/*
 * Flies a camera along a curved centre line and prepares the rings, light gates and lens for each
 * frame. The flight is held in travel: the camera sits at world z = -travel, while everything sent
 * to the shader uses z relative to the camera. Each update moves the flight first, then the gates,
 * then the rings, which read both. Drawing runs that update before it builds the matrix and
 * uploads the two ring arrays.
 */
#include "scenes/LightTunnel.h"

#include "render/ShaderAssembly.h"

#include <algorithm>
#include <cmath>

namespace velm {
namespace {

constexpr float kDegrees = 0.01745329252f;
constexpr float kBaseSpeed = 14.0f;
constexpr float kRingSpacing = 2.0f;
constexpr float kTubeLength = 88.0f;
constexpr float kNearestRing = 81.0f;  // relative z = s - 81, -81 .. 7
constexpr float kGateStart = -80.0f;
constexpr float kGatePassed = 7.0f;
constexpr float kBaseFov = 55.0f;
constexpr int kPiecesPerRing = 56;  // 48 ring pieces and 8 struts

const AudioFrame kQuiet{};

// The centre line depends on world z alone. Rings, camera and banking all sample these two
// functions, so they must share them or the camera would leave the tube.
float centreX(float w) {
    return 3.4f * std::sin(0.055f * w) + 1.8f * std::sin(0.021f * w + 1.3f);
}

float centreY(float w) {
    return 2.6f * std::cos(0.041f * w) + 1.2f * std::cos(0.017f * w + 0.7f);
}

}  // namespace

bool LightTunnel::init() {
    auto built = buildProgram("shaders/tunnel_lines.vert", "shaders/tunnel_lines.frag");
    if (!built) return false;
    program = std::move(*built);
    return true;
}

// Only raises a flag for the field of view; the next update resets the spring. Travel, speed and
// bank carry on.
void LightTunnel::restart() {
    firstFrame = true;
    gates.fill(Gate{});
}

void LightTunnel::placeGate(float z, float strength) {
    auto slot = std::find_if(gates.begin(), gates.end(), [](const Gate& gate) { return gate.strength <= 0.0f; });
    if (slot == gates.end()) {
        // The camera flies towards negative z, so the largest z belongs to the gate it reaches
        // first or has already passed.
        slot = std::max_element(gates.begin(), gates.end(), [](const Gate& a, const Gate& b) { return a.z < b.z; });
    }
    *slot = Gate{z, strength};
}

void LightTunnel::update(const FrameInput& input) {
    const AudioFrame& audio = input.audio != nullptr ? *input.audio : kQuiet;
    const MusicState& music = audio.music;
    const float d = sceneDt(input.dt);
    if (firstFrame) {
        fov = kBaseFov;
        fovVelocity = 0.0f;
        firstFrame = false;
    }

    const float drive = (1.3f * audio.level + 0.45f) * (1.0f + 0.6f * music.buildUp) * (1.0f - 0.35f * music.calm);
    const float target = kBaseSpeed * (drive + 0.5f * audio.beatPulse + 1.2f * music.impact);
    // Capping the step at 1 keeps a long frame from shooting past the target speed.
    speed += (target - speed) * std::min(3.0f * d, 1.0f);
    twistPhase += d * (0.25f + 0.5f * audio.level);
    travel += speed * d;

    // Gates go before rings, so a gate placed or freed in this frame already counts in gateValue.
    updateGates(audio);
    updateRings(audio);

    // A second difference of the centre line at 0, 11 and 22 units ahead, zero where the tube runs
    // straight. Offsets of 0, 1 and 4 give 2, which scales to 1.1 and is clamped to a roll of 0.7.
    const float bend = centreX(-travel) - 2.0f * centreX(-11.0f - travel) + centreX(-22.0f - travel);
    bank += (std::clamp(0.55f * bend, -0.7f, 0.7f) - bank) * std::min(2.5f * d, 1.0f);

    const float fast = std::min(speed / 45.0f, 1.0f);
    const float widening = 1.0f - 0.1f * music.buildUp + 0.07f * fast + 0.07f * audio.beatPulse;
    springStep(fov, fovVelocity, kBaseFov * widening / std::max(input.zoom, 0.3f), 16.0f, 8.0f, d);
}

void LightTunnel::updateGates(const AudioFrame& audio) {
    if (audio.beat && audio.beatPulse > 0.3f) {
        placeGate(kGateStart - travel, std::min(1.0f, 0.6f * audio.beatPulse + 0.5f));
    }
    // A beat and an impact in the same frame take two slots at the same z; the rings use the
    // stronger one.
    if (audio.music.impactNow > 0.0f) placeGate(kGateStart - travel, 1.0f);
    for (Gate& gate : gates) {
        if (gate.strength > 0.0f && gate.z + travel > kGatePassed) gate = Gate{};
    }
}

void LightTunnel::updateRings(const AudioFrame& audio) {
    const int bands = static_cast<int>(audio.bands.size());
    for (int i = 0; i < kRings; ++i) {
        // 44 rings at a spacing of 2 fill the length of 88 exactly, so wrapping keeps them even.
        // Ring 43 at travel 3 gives 89, wraps to 1 and reappears at the far end with relative z
        // -80.
        const float s = std::fmod(kRingSpacing * static_cast<float>(i) + travel, kTubeLength);
        const float relative = s - kNearestRing;
        const float nearness = s / kTubeLength;
        // Travel cancels out between wraps, so each ring stands still in the world while the
        // camera moves.
        const float w = relative - travel;
        float value = 0.0f;
        if (bands > 0) {
            // The nearest rings read the lowest band index and the farthest the highest; with 64
            // bands, a ring halfway along reads band 31.
            const float position = std::floor((1.0f - nearness) * static_cast<float>(bands - 1));
            const int band = std::min(static_cast<int>(position), bands - 1);
            value = std::clamp((audio.bands[static_cast<std::size_t>(band)] - 0.3f) * 2.2f, -1.0f, 1.0f);
        }
        float gateValue = 0.0f;
        for (const Gate& gate : gates) {
            if (gate.strength <= 0.0f) continue;
            // A gate's light falls to zero 2 units away, so strength 0.8 at distance 1 gives 0.4.
            // Overlapping gates do not add up.
            gateValue = std::max(gateValue, gate.strength * std::max(0.0f, 1.0f - 0.5f * std::fabs(w - gate.z)));
        }
        const std::size_t k = static_cast<std::size_t>(i) * 4;
        ringA[k] = relative;
        ringA[k + 1] = centreX(w);
        ringA[k + 2] = centreY(w);
        ringA[k + 3] = nearness;
        ringB[k] = value;
        ringB[k + 1] = 0.13f * static_cast<float>(i) + twistPhase;
        ringB[k + 2] = gateValue;
        ringB[k + 3] = 0.0f;
    }
}

Mat4 LightTunnel::viewProjection(const FrameInput& input) const {
    const Vec3 eye = {centreX(-travel) + 0.3f * std::sin(0.23f * input.time),
                      centreY(-travel) + 0.24f * std::cos(0.17f * input.time), 0.0f};
    const Vec3 target = {centreX(-13.0f - travel) + 13.0f * std::sin(input.yaw),
                         centreY(-13.0f - travel) + 13.0f * std::sin(input.pitch), -13.0f};
    const float roll = bank + 0.05f * std::sin(0.11f * input.time);
    const Vec3 forward = normalize({target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]});
    // The target lies 13 units ahead in z, so forward is never parallel to the y axis and this
    // cross product cannot vanish.
    const Vec3 side = normalize(cross(forward, {0.0f, 1.0f, 0.0f}));
    const Vec3 up = cross(side, forward);
    const float c = std::cos(roll);
    const float sn = std::sin(roll);
    const Vec3 rolledUp = {up[0] * c + side[0] * sn, up[1] * c + side[1] * sn, up[2] * c + side[2] * sn};
    // At the zoom floor of 0.3 the spring aims for about 183 degrees, which no perspective matrix
    // can represent; the clamp holds it at 100.
    const float angle = std::clamp(fov, 20.0f, 100.0f) * kDegrees;
    return multiply(perspective(angle, input.aspect, 0.1f, 200.0f), lookAt(eye, target, rolledUp));
}

void LightTunnel::draw(const FrameInput& input) {
    update(input);
    const Mat4 viewProj = viewProjection(input);
    // The lines are 1.2 px wide up to 1080 rows and grow beyond. Below 720 rows (a small window, or
    // the picture drawn smaller for speed) they keep their share of the picture: drawn at least
    // 0.8 px wide, with the light of their true width.
    const float height = static_cast<float>(input.height);
    // At 360 rows the true width is 0.6, so lines are drawn 0.8 wide with 0.75 of the light; at
    // 2160 rows they are 2.4 wide.
    const float lineWidth = 1.2f * std::max(1.0f, height / 1080.0f) * std::min(1.0f, height / 720.0f);
    const float drawnWidth = std::max(lineWidth, 0.8f);
    const GLuint id = program.get();
    glProgramUniformMatrix4fv(id, gl::uniformLocation(id, 0), 1, GL_FALSE, viewProj.data());
    glProgramUniform4f(id, gl::uniformLocation(id, 1), 1.0f, lineWidth / drawnWidth, drawnWidth, 1.0f);
    glProgramUniform4fv(id, gl::uniformLocation(id, 2), kRings, ringA.data());
    // The first array starts at 2 and takes 44 places, so the second begins at 46; this number has
    // to change along with kRings.
    glProgramUniform4fv(id, gl::uniformLocation(id, 46), kRings, ringB.data());
    glUseProgram(id);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 6, kRings * kPiecesPerRing);
}

}  // namespace velm
