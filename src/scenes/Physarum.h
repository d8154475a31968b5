// Mode 41 "Schleimpilz": a slime-mould transport network grown by up to 1,048,576 agents of two
// species; each senses the scent trail with three feelers, turns toward its own scent and away from
// the other's, steps and deposits. The agents live in a particle buffer, the trail (540 rows, red and
// green for the two species) in a ping-pong field. Main thread, context current; blending off.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "render/ParticleBuffer.h"
#include "render/PingPongField.h"
#include "render/SimBlock.h"

#include <cstdint>

namespace velm {

class Physarum {
public:
    struct FrameInput {
        const AudioFrame* audio = nullptr;
        float dt = 0;         // seconds
        float density = 0;    // the particle-density setting
        float dropFlash = 0;  // the renderer's drop flash
    };

    // What the CPU part of a frame hands the GL part.
    struct Step {
        SimBlock block;           // the simulation parameters of this step
        bool clearTrail = false;  // reseeding: both trail sides start empty
        float deposit = 0;        // scent per agent (uAmount)
        float decay = 1;          // trail decay of this frame
    };

    static constexpr int kMaxAgents = 1048576;
    static constexpr int kTrailHeight = 540;

    bool init();
    // Frees the agents and the trail while the mode is not shown; the programs stay. The next frame makes them again
    // and starts afresh.
    void releaseBuffers();
    void updateAndDraw(const FrameInput& input, GLuint framebuffer, int w, int h);
    // The CPU part of a frame on a trail of the given width; needs no GL.
    Step update(const FrameInput& input, int trailWidth);
    // Agents for a density: 250,000 at 0, 1,024,000 at 1, within 1,000 .. 1,048,576.
    static int agentCountFor(float density);
    // Trail columns for a picture of w x h: the picture's aspect at the given rows (540), at least 16.
    static int trailWidth(int w, int h, int rows = kTrailHeight);
    // The trail's rows: 540, or rowLimit when that is set and lower.
    int trailRows() const;

    gl::Program simProgram;
    gl::Program depositProgram;
    gl::Program diffuseProgram;
    gl::Program displayProgram;
    ParticleBuffer agents;
    bool agentsReady = false;  // the buffer is made on the first frame
    gl::Buffer params;         // the 320-byte SimBlock buffer
    PingPongField trail;       // RG16F: scent of species 0 and 1
    bool reseed = true;        // the renderer sets it on every mode change
    int agentCount = 0;
    int agentLimit = 0;  // the most agents, 0: none; tests use it, like rowLimit, to step less
    int rowLimit = 0;    // the most trail rows, 0: none
    float time = 0;
    float flash = 0;
    std::uint32_t stepCounter = 0;
};

}  // namespace velm
