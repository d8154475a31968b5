// When a track with a cover starts, its picture assembles from 288 x 288 points of light over the
// darkened visualisation, stands and breathes with the bass, and dissolves from the centre outward in
// a smoky swirl; after 6.5 s it is over. The points read their colours from the transition's own
// mip-mapped copy of the cover, which also serves the particle modes 31 and 33 as their cover
// picture. Main thread, GL context current.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "render/ParticleBuffer.h"

#include <cstdint>

namespace velm {

class CoverTransition {
public:
    static constexpr int kGrid = 288;
    static constexpr int kPoints = kGrid * kGrid;
    static constexpr int kDrawBatch = kPoints / 4;  // points per draw
    static constexpr float kDuration = 6.5f;      // seconds; time at or beyond it means inactive
    static constexpr float kCoverHeight = 0.62f;  // in picture heights

    // Builds the three programs and makes the buffers; false (the builder logged why) on failure.
    bool init();
    // Starts (or restarts) the transition with a copy of the given cover; false (and nothing done) for
    // texture 0 or a texture without a positive size. A cover of another size than the copy gets a new
    // copy texture under a new name, and the old name is deleted.
    bool start(GLuint cover, float coverAspect);
    // One frame into the bound framebuffer (the scene target) of w x h pixels; nothing when inactive.
    // The renderer advances `time`.
    void draw(const AudioFrame& audio, float dt, int w, int h);

    bool active() const { return time < kDuration && copy; }

    // The aspect kept for a cover: width / height limited to 0.5..2.
    static float clampAspect(float coverAspect);
    // The mip level of a copy whose larger side is `size` pixels, so that one texel covers one point.
    static float mipLevelOf(int size);
    // The dimming of the picture at a time of the transition: up to 72 %.
    static float dimAt(float time);
    // Mip levels of a full chain for the larger side.
    static int levelCountOf(int width, int height);

    gl::Program dissolveProgram;
    gl::Program pointProgram;
    gl::Program dimProgram;
    ParticleBuffer points;
    gl::Buffer simBuffer;
    gl::Texture copy;  // RGBA8 with all mip levels
    int copyWidth = 0;
    int copyHeight = 0;
    float aspect = 1;
    float time = kDuration;
    bool restart = false;
    std::uint32_t drawCounter = 0;
};

}  // namespace velm
