// The mouse's hold on the 3-D view: dragging turns it, the wheel zooms it, a reset brings it back,
// and every frame the view eases towards where the user pointed it. Pure arithmetic on ViewControl.
#pragma once

#include "render/ViewControl.h"

namespace velm::ui {

inline constexpr float kViewMaxPitch = 1.35f;  // radians either way

// Back to the state of program start: current values 0, targets yaw 0, pitch 0, zoom 1 (so the
// zoom eases up from 0 with every new mode).
void restartView(ViewControl& view);

// Targets back to yaw 0, pitch 0, zoom 1; the current values ease there.
void resetViewTarget(ViewControl& view);

// A drag by (dx, dy) pixels at the interface scale: yaw freely, pitch within +-1.35.
void dragView(ViewControl& view, float dx, float dy, float scale);

// The wheel: zoom grows by exp(0.12 per notch), within 0.4..5.
void zoomView(ViewControl& view, float wheel);

// The current values move towards the targets by 1 - exp(-10 dt).
void easeView(ViewControl& view, float dt);

// Whether any target differs from yaw 0, pitch 0, zoom 1 by 0.001 or more.
bool viewMoved(const ViewControl& view);

}  // namespace velm::ui
