// Modes 30 "Fluid", 35 "Kymatik" and 38 "Tintentropfen": one incompressible 2-D fluid solved on the
// GPU with the stable-fluids method (semi-Lagrangian advection, vorticity confinement, Jacobi
// pressure projection) on half-float textures. The music injects forces and dye as soft splats;
// Kymatik adds heat, shock rings and up to 65,536 sparks carried by the flow. The per-frame forces
// are worked out on the CPU (callable without GL) as a list of splats. Main thread, context current;
// drawn with blending off.
#pragma once

#include "audio/AudioFrame.h"
#include "core/Color3.h"
#include "render/Gl.h"
#include "render/ParticleBuffer.h"
#include "render/PingPongField.h"
#include "render/SimBlock.h"
#include "scenes/SceneMath.h"

#include <array>
#include <cstdint>
#include <vector>

namespace velm {

class FluidSim {
public:
    struct FrameInput {
        const AudioFrame* audio = nullptr;
        float dt = 0;                 // seconds
        std::array<Color3, 3> colors;  // the renderer's palette A, B, C
        bool cymatics = false;        // mode 35
        bool ink = false;             // mode 38; neither flag: mode 30
    };

    // Two sides of one field; steps read `current` and render into the other, splats add in place.
    struct DoubleField {
        std::array<PingPongField::Side, 2> sides;
        int current = 0;
    };

    struct Sizes {
        int simWidth = 0;
        int simHeight = 0;
        int dyeWidth = 0;
        int dyeHeight = 0;
        bool operator==(const Sizes&) const = default;
    };

    // One soft Gaussian splat: value x exp(-|d|^2 / radius), d in texture coordinates, x by the aspect.
    struct Splat {
        bool velocity = true;  // into the velocity field, else into the dye
        float x = 0;           // texture coordinates 0..1, y up
        float y = 0;
        std::array<float, 3> value{};
        float radius = 0;
    };

    // What the CPU part of a frame hands the GL passes.
    struct Step {
        float h = 0;                     // the capped step time
        float vorticity = 0;             // confinement strength
        float velocityDissipation = 0;
        float dyeDissipation = 0;
        bool sparks = false;             // Kymatik: simulate and draw the sparks with `block`
        SimBlock block;
    };

    static constexpr int kSparks = 65536;
    static constexpr int kSimHeight = 192;
    static constexpr int kPressureIterations = 22;

    bool init();
    // Frees the fields and the sparks while the mode is not shown; the programs stay. remakeBuffers,
    // called before a frame's bindings, makes them again, and the scene starts afresh.
    void releaseBuffers();
    void remakeBuffers();
    void updateAndDraw(const FrameInput& input, GLuint framebuffer, int w, int h);
    // The CPU part of a frame (forces, dye, rings, sparks' block) for a picture of w x h with the
    // given field sizes; fills `splats`. Needs no GL.
    Step update(const FrameInput& input, const Sizes& sizes, int w, int h);
    // Simulation grid 192 rows at the picture's aspect; dye rows follow the picture (64..720).
    static Sizes fieldSizes(int w, int h);
    // What the renderer does on a mode change.
    void restart();

    // Programs, in the order they are built.
    gl::Program advectProgram;
    gl::Program curlProgram;
    gl::Program vorticityProgram;
    gl::Program divergenceProgram;
    gl::Program pressureProgram;
    gl::Program gradientProgram;
    gl::Program splatProgram;
    gl::Program displayProgram;
    gl::Program cymaticsProgram;
    gl::Program sparkProgram;
    gl::Program streakProgram;
    ParticleBuffer sparks;
    gl::Buffer params;  // the sparks' 320-byte SimBlock buffer
    DoubleField velocity;   // RG16F
    DoubleField dye;        // RGBA16F
    DoubleField pressure;   // R16F
    PingPongField::Side divergence;  // R16F
    PingPongField::Side curl;        // R16F
    Sizes sizes;
    bool needsClear = true;
    float time = 0;
    SceneRandom rng{12648430};
    bool sparksRestart = true;
    int sparkCursor = 0;
    float sparkFraction = 0;
    float kickTimer = 0;
    float trebleTimer = 0;
    std::uint32_t sparkSteps = 0;
    std::array<std::array<float, 4>, 4> rings{};  // x radius in picture heights, y strength
    int ringCursor = 0;
    std::vector<Splat> splats;  // this frame's splats, in order

private:
    void forcesKymatik(const AudioFrame& a, float h, float simAspect);
    void forcesInk(const AudioFrame& a, float h, const std::array<Color3, 3>& colors);
    void forcesFluid(const AudioFrame& a, float h, const std::array<Color3, 3>& colors);
    void sparkBlock(const AudioFrame& a, float h, int w, int height, Step& step);
    void makeFields();
    void clearFields();
    void applySplat(const Splat& splat);
    void pass(GLuint program, const PingPongField::Side& target, int width, int height);
};

}  // namespace velm
