// Mode 20 "Singularität": a black hole with an accretion disc seen by a slowly orbiting camera. Sky,
// far half of the disc and dust halo go into a target of the scene's own; a lens pass bends that
// picture around the hole, blackens the shadow and adds the photon ring; the near half of the disc is
// drawn on top. Song sections blend five looks; an impact sends a shock wave and fires jets.
// Main thread, GL context current.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "scenes/SceneInput.h"
#include "scenes/SceneMath.h"

#include <array>

namespace velm {

class BlackHole {
public:
    static constexpr int kLookSize = 14;
    using Look = std::array<float, kLookSize>;
    // Indices into a look.
    enum LookIndex {
        kDensity, kThickness, kOrbitSpeed, kRingBrightness, kRingRadius, kEinsteinRadius, kCorona,
        kHaloPull, kFallShare, kLuminosity, kBreath, kHeat, kSkyBrightness, kJets
    };

    using FrameInput = SceneTargetInput;
    using Camera = SceneCamera;

    // Weights of the presets calm, groove, peak and breath for the song state; they sum to 1.
    static std::array<float, 4> presetWeights(const MusicState& music);

    bool init();
    // Frees the picture target while the mode is not shown; the programs stay. The next frame makes it again
    // and starts afresh.
    void releaseBuffers();
    // Advances the scene by one frame and draws it into input.framebuffer.
    void draw(const FrameInput& input);
    // The state part of draw: impact envelopes, look, phases, camera springs.
    Camera update(const FrameInput& input);

    gl::Program skyProgram;
    gl::Program pointsProgram;
    gl::Program sheetProgram;
    gl::Program lensProgram;
    gl::Texture target;
    gl::Framebuffer targetFbo;
    int targetWidth = 0;
    int targetHeight = 0;
    Look look{};
    float sinceImpact = 1e9f;
    float impactStrength = 0;
    float shock = 0;
    float jetLength = 0;
    float orbitPhase = 0;
    float fallPhase = 0;
    float cameraAngle = 0.6f;
    float distance = 0, distanceVelocity = 0;
    float elevation = 0, elevationVelocity = 0;
    float beatGlow = 0;
    float flash = 0;
    float shockRadius = 0;
    float shockStrength = 0;
    float bass = 0;
    bool restart = true;

    BlackHole();

private:
    void ensureTarget(int width, int height);
    void drawDiscHalf(int half, const Camera& camera, const AudioFrame& audio, float time, float pixelScale);
};

}  // namespace velm
