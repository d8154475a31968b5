// The mouse view of the 3-D scenes: where the picture is turned and zoomed this frame, and where the
// user's dragging and scrolling point it. Kept here because the renderer reads it every frame.
#pragma once

namespace velm {

struct ViewControl {
    static constexpr float kMinZoom = 0.4f;
    static constexpr float kMaxZoom = 5.0f;

    float yaw = 0;         // radians, used this frame
    float pitch = 0;       // radians, -1.35..1.35
    float zoom = 1;        // 1 = normal
    float targetYaw = 0;   // where the interface eases the view towards
    float targetPitch = 0;
    float targetZoom = 1;
};

}  // namespace velm
