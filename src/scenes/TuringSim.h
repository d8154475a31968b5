// Mode 42 "Turing-Muster": a Gray-Scott reaction-diffusion grid (A and B in a float ping-pong field,
// 360 rows) that glides between six feed/kill presets, is seeded with B on starts, drops, strong
// beats and preset changes, runs more steps when the music is louder and shows B as a wet, lit
// surface. Main thread, context current; drawn with blending off.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "render/PingPongField.h"
#include "scenes/SceneMath.h"

#include <array>

namespace velm {

class TuringSim {
public:
    struct FrameInput {
        const AudioFrame* audio = nullptr;
        float dt = 0;  // seconds
    };

    static constexpr int kGridHeight = 360;
    static constexpr int kMaxSteps = 48;
    static constexpr int kMaxSeeds = 8;

    bool init();
    // Frees the grid while the mode is not shown; the programs stay. The next frame makes it again
    // and starts afresh.
    void releaseBuffers();
    // One frame: the CPU step, the reaction steps and the picture into framebuffer at w x h.
    void updateAndDraw(const FrameInput& input, GLuint framebuffer, int w, int h);
    // The CPU part of a frame (presets, seeds, rates, step count, flash); true when the field is to be
    // cleared and reseeded first. Needs no GL.
    bool update(const FrameInput& input);
    // Grid columns for a picture of w x h: the picture's aspect at the grid's rows, at least 16.
    static int gridWidth(int w, int h, int rows = kGridHeight);
    // The grid's rows: 360, or rowLimit when that is set and lower.
    int gridRows() const;
    // Reaction steps of a frame of h seconds (after the cap) at the given level: 1..48.
    static int stepCount(float level, float h);

    gl::Program stepProgram;
    gl::Program displayProgram;
    PingPongField field;       // RG32F: red A, green B
    bool reseed = true;        // the renderer sets it on every mode change
    float time = 0;
    float feed = 0.0545f;
    float kill = 0.062f;
    int preset = 0;
    float presetTimer = 0;
    float flash = 0;
    SceneRandom rng{24301};
    std::array<std::array<float, 4>, kMaxSeeds> seeds{};  // x, y in 0..1, radius in picture heights, 0
    int seedCount = 0;         // seeds waiting for this frame's first step
    int steps = 0;             // reaction steps of the last frame
    int rowLimit = 0;          // the most grid rows, 0: none; tests use it to step fewer texels
};

}  // namespace velm
