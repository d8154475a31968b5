/*
 * Dragging, the wheel and a reset write only the target values, and easeView alone carries the
 * current yaw, pitch and zoom after them, so it has to run every frame. viewMoved looks at the
 * targets, so it turns false right after resetViewTarget while the picture is still gliding back.
 */
#include "ui/ViewMouse.h"

#include <algorithm>
#include <cmath>

namespace velm::ui {
namespace {

constexpr float kDragRadiansPerPixel = 0.006f;
constexpr float kMinDragScale = 0.5f;  // small scales would make the drag too fast
constexpr float kZoomPerNotch = 0.12f;
constexpr float kEaseRate = 10.0f;
constexpr float kMovedBy = 0.001f;

}  // namespace

void restartView(ViewControl& view) {
    view = ViewControl{};
    view.zoom = 0.0f;
}

void resetViewTarget(ViewControl& view) {
    view.targetYaw = 0.0f;
    view.targetPitch = 0.0f;
    view.targetZoom = 1.0f;
}

void dragView(ViewControl& view, float dx, float dy, float scale) {
    const float k = kDragRadiansPerPixel / std::max(kMinDragScale, scale);
    view.targetYaw += dx * k;
    view.targetPitch = std::clamp(view.targetPitch + dy * k, -kViewMaxPitch, kViewMaxPitch);
}

void zoomView(ViewControl& view, float wheel) {
    view.targetZoom =
        std::clamp(view.targetZoom * std::exp(kZoomPerNotch * wheel), ViewControl::kMinZoom, ViewControl::kMaxZoom);
}

void easeView(ViewControl& view, float dt) {
    // The exponential makes the glide independent of the frame rate: two steps of dt / 2 leave the
    // same remainder as one of dt. At 1/60 s a is about 0.15.
    const float a = 1.0f - std::exp(-kEaseRate * dt);
    view.yaw += (view.targetYaw - view.yaw) * a;
    view.pitch += (view.targetPitch - view.pitch) * a;
    view.zoom += (view.targetZoom - view.zoom) * a;
}

bool viewMoved(const ViewControl& view) {
    return std::abs(view.targetYaw) >= kMovedBy || std::abs(view.targetPitch) >= kMovedBy ||
           std::abs(view.targetZoom - 1.0f) >= kMovedBy;
}

}  // namespace velm::ui
