// What a 3-D scene that flies or orbits gets from the renderer each frame.
#pragma once

#include "audio/AudioFrame.h"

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
