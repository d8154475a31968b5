// The user's 3-D view of the scenes: where the renderer looks this frame and where dragging and
// scrolling point it. Owned by the application, moved by the interface, read by the renderer.
#pragma once

namespace velm {

struct ViewControl {
    static constexpr float kMinZoom = 0.4f;
    static constexpr float kMaxZoom = 5.0f;
    static constexpr float kMaxPitch = 1.35f;  // radians, either way

    float yaw = 0.0f;         // radians, used this frame
    float pitch = 0.0f;       // radians, within +-kMaxPitch
    float zoom = 1.0f;        // within kMinZoom..kMaxZoom
    float targetYaw = 0.0f;   // where the user points the view
    float targetPitch = 0.0f;
    float targetZoom = 1.0f;
};

}  // namespace velm
