// The GPU particle modes: up to a million particles that a simulation program advances each frame
// (compute shader, or transform feedback on OpenGL 4.1) and that are drawn from the same buffer as
// light streaks, or as depth-of-field points in the two camera modes (metamorphosis and noise
// sphere), which also take over the cover picture from the cover transition. The CPU only chooses the
// count, fills the simulation block from the music and draws. Main thread, GL context current.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "render/ParticleBuffer.h"
#include "render/SimBlock.h"

#include <array>
#include <cstdint>
#include <functional>

namespace velm {

class ParticleSystem {
public:
    static constexpr int kMaxParticles = 1048576;
    static constexpr int kModeCount = 11;
    static constexpr int kCoverShape = 6;

    struct FrameInput {
        int mode = 0;
        const AudioFrame* audio = nullptr;
        float density = 0.5f;  // particle density setting, used limited to 0..1
        float dt = 0;          // frame time in seconds
        float aspect = 1;      // width / height of the scene target
        float yaw = 0;         // the mouse view
        float pitch = 0;
        float zoom = 1;
    };

    // What the draw of this frame sets: the streak program's or the depth-of-field program's uniforms.
    struct DrawUniforms {
        bool depthOfField = false;
        int project = 0;                    // streaks: 1 for the 3-D modes
        float streak = 0;                   // seconds of motion a streak shows
        float intensity = 0;
        float explode = 0;                  // streaks: the attractor's spread and its rate
        float explodeRate = 0;
        std::array<float, 4> camera{};      // depth of field: yaw, pitch, distance, focus distance
        float aperture = 0;
        bool sprites = false;               // short streaks as point sprites, the rest as quads
    };

    // Builds the eleven simulations and both draw programs and makes the buffers; false (the builder
    // logged why) when a program fails.
    bool init();
    // Frees the particle buffers while the mode is not shown; the programs stay. remakeBuffers,
    // called before a frame's bindings, makes them again, and the scene starts afresh.
    void releaseBuffers();
    void remakeBuffers();
    // One simulation step and one draw of a particle mode; any other mode id draws nothing.
    // simulated, when given, is called between the simulation step and the draw (a pass hook).
    void updateAndDraw(const FrameInput& input, const std::function<void()>& simulated = {});
    // The CPU part of a frame: count, restart, timers and the music's parameters into `block` and
    // `draw`. False (and nothing changed) for a mode id that is not a particle mode.
    bool update(const FrameInput& input, SimBlock& block);

    // Index 0..10 of a particle mode in the program table, -1 for any other mode.
    static int modeIndex(int mode);
    // The largest particle count of a mode.
    static int maximumOf(int mode);
    // The count of a mode at a density (limited to 0..1): a multiple of 256, at least 256.
    static int countOf(int mode, float density);
    // How long the shape of mode 31 stays before the next beat may change it: 16 beats within 8..24 s,
    // 14 s without a tempo.
    static float holdSeconds(float bpm);

    ParticleBuffer particles;
    gl::Buffer simBuffer;
    std::array<gl::Program, kModeCount> simulations;
    gl::Program streakProgram;
    gl::Program spriteProgram;  // the streaks split into point sprites and quads
    gl::Program depthProgram;

    int lastMode = -1;
    int lastCount = 0;
    bool restart = true;  // set by the renderer on every mode change
    int countLimit = 0;   // the most particles any mode steps (a multiple of 256), 0: none; tests use it
    float simTime = 0;
    std::uint32_t frameCounter = 0;
    std::uint32_t rngState = 2654435769u;
    int burstCursor = 0;
    float burstTimer = 10;
    int attractorKind = 0;
    float attractorTimer = 0;
    float explode = 0;
    float explodeRate = 0;
    float bassFollower = 0;
    float pulsarAngle = 0;
    float flameTimer = 0;
    int flamePreset = 3;
    float flameAngle = 0;
    int shapeA = 0;
    int shapeB = 0;
    float shapeBlend = 1;
    float shapeTime = 0;
    float sinceDrop = 100;
    float dropGlow = 0;
    float orbitYaw = 0;
    float colorDrift = 0;
    GLuint coverTexture = 0;  // the cover transition's copy, not owned; 0 when none
    float coverAspect = 1;
    int coverSize = 0;
    float coverTime = -1;     // seconds since the handover, -1 = none
    bool coverPending = false;
    int lastShape = 0;
    float noiseAmp = 0;
    float noiseFreq = 2;
    float fieldTime = 0;
    DrawUniforms draw;        // of the last update

private:
    void resetModeState();
    float nextRandom();
    void flowParameters(const AudioFrame& a, SimBlock& block);
    void fireworksParameters(const AudioFrame& a, const FrameInput& input, int count, SimBlock& block);
    void attractorParameters(const AudioFrame& a, float h, SimBlock& block);
    void flameParameters(const AudioFrame& a, float h, SimBlock& block);
    void morphParameters(const FrameInput& input, const AudioFrame& a, float h, int count, SimBlock& block);
    void noiseParameters(const FrameInput& input, const AudioFrame& a, float h, int count, SimBlock& block);
    void coverLookup(int count, SimBlock& block) const;
    void drawParticles(int count);
};

}  // namespace velm
