// Mode 48 "Terrain": the spectrum of the last seconds as a glowing, translucent landscape under a
// slowly orbiting camera; a fixed 128 x 96 grid reads one history row per grid row, and a cover, when
// shown, lies on the surface. Main thread, context current; drawn with additive blending on.
#pragma once

#include "audio/AudioFrame.h"
#include "render/Gl.h"
#include "scenes/SceneMath.h"

namespace velm {

class SpectralTerrain {
public:
    struct FrameInput {
        const AudioFrame* audio = nullptr;
        float dt = 0;      // seconds
        float aspect = 1;  // target width / height
        float yaw = 0;     // the mouse view
        float pitch = 0;
        float zoom = 1;
    };

    bool init();
    // Updates the camera state and draws the surface.
    void draw(const FrameInput& input);
    // The state part of draw.
    void update(const FrameInput& input);
    // The camera's eye of the current state and view.
    Vec3 eye(const FrameInput& input) const;
    Mat4 viewProjection(const FrameInput& input) const;
    // What a mode change does: the distance and field-of-view springs start again.
    void restart() { firstFrame = true; }

    gl::Program program;          // landscape program
    bool firstFrame = true;       // the springs are set on the first draw
    float orbit = 0;              // camera orbit angle in radians
    float lift = 0;               // vertical lift of the whole surface
    float distance = 1;           // distance spring, 1 = normal distance
    float distanceVelocity = 0;
    float fov = 55;               // field-of-view spring in degrees
    float fovVelocity = 0;
};

}  // namespace velm
