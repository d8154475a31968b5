// Mode 11: a low flight through an endless canyon of height-map columns. Every grid point of four
// world-anchored clipmap levels is one GPU particle (a ring buffer over grid cells, so the terrain
// never swims); each column hangs on a spring that beat waves throw up; the last 8192 particles are
// sparks blowing from the peaks. The CPU flies the camera and fills the simulation block (callable
// without GL); sky, columns and sparks go into the scene target with depth. Main thread, context
// current; drawn with blending off.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "render/ParticleBuffer.h"
#include "render/SimBlock.h"

#include <array>
#include <cstdint>

namespace velm {

class VoxelFlight {
public:
    struct FrameInput {
        const AudioFrame* audio = nullptr;
        float density = 0;  // the particle-density setting 0..1
        float dt = 0;       // seconds
        float aspect = 1;   // scene width / height
        float yaw = 0;      // the mouse view
        float pitch = 0;
        float zoom = 1;
    };

    static constexpr int kSparks = 8192;
    static constexpr int kMaxGrid = 224;
    static constexpr int kMaxParticles = 4 * kMaxGrid * kMaxGrid + kSparks;
    static constexpr int kMaxWaves = 4;
    static constexpr float kWrap = 60000.0f;

    bool init();
    // Frees the particle buffers while the mode is not shown; the programs stay. remakeBuffers,
    // called before a frame's bindings, makes them again, and the scene starts afresh.
    void releaseBuffers();
    void remakeBuffers();
    // Advances the flight and the simulation one step and draws into the bound framebuffer, whose
    // depth the renderer has cleared.
    void updateAndDraw(const FrameInput& input);
    // The CPU part of a frame: flight, camera, waves and the simulation block. Needs no GL.
    SimBlock update(const FrameInput& input);
    // Points per side of one grid level for a density: 128, 160, 192 or 224.
    static int gridFor(float density);
    // The canyon: its middle line, its floor and its half width at world z.
    static float pathX(float z);
    static float floorY(float z);
    static float canyonHalfWidth(float z);

    ParticleBuffer particles;
    gl::Buffer params;
    gl::Program simProgram;
    gl::Program drawProgram;
    gl::Program skyProgram;
    bool restart = true;
    int gridN = 0;
    float time = 0;
    std::uint32_t frame = 0;
    std::uint32_t rng = 19088743;
    float distance = 0;
    float speed = 4;
    float roll = 0;
    float mountainHeight = 1;
    std::array<float, 3> eye{0, 0, 0};
    std::array<float, 3> forward{0, 0, 1};
    std::array<float, 3> right{1, 0, 0};
    std::array<float, 3> up{0, 1, 0};
    std::array<float, 16> viewProj{};
    std::array<float, 2> tanHalf{1, 0.6f};
    std::array<std::array<float, 4>, kMaxWaves> waves{};  // x, z, age, strength
    int waveCount = 0;
    float fieldOfView = 1.05f;  // vertical, radians, of the last frame

private:
    void fly(const FrameInput& input, float dtc);
    void updateWaves(bool beat, float bass, float dtc);
};

}  // namespace velm
