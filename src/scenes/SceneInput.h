// What a 3-D scene that flies or orbits gets from the renderer each frame.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"

namespace velm {

struct SceneFrameInput {
    const AudioFrame* audio = nullptr;  // this frame's analysis
    float time = 0;                     // seconds, the frame block's clock
    float dt = 0;                       // frame time in seconds
    float aspect = 1;                   // target width / height
    int height = 0;                     // target height in pixels
    float yaw = 0;                      // the mouse view
    float pitch = 0;
    float zoom = 1;
};

}  // namespace velm

namespace velm {

// What a scene that draws through a target of its own gets: the scene framebuffer and its size
// instead of aspect and height.
struct SceneTargetInput {
    const AudioFrame* audio = nullptr;  // this frame's analysis
    float time = 0;                     // seconds, the renderer's clock
    float dt = 0;                       // frame time in seconds
    GLuint framebuffer = 0;             // the scene framebuffer drawn into
    int width = 0;                      // its size in pixels
    int height = 0;
    float yaw = 0;                      // the mouse view
    float pitch = 0;
    float zoom = 1;
};

}  // namespace velm
