/*
 * Frame-time arithmetic for fading the interface, without any state of its own.
 */
#include "ui/Fade.h"

#include <algorithm>
#include <cmath>

namespace velm::ui {
namespace {

constexpr double kIdleOverWindow = 12.0;
constexpr double kIdleOverPicture = 2.5;

}  // namespace

float easeTowards(float value, float target, float dt, float tauRise, float tauFall) {
    const float tau = target > value ? tauRise : tauFall;
    // The exponential makes the speed independent of the frame rate: with dt equal to tau, 0 moves
    // to about 0.63 of a target of 1.
    return value + (target - value) * (1.0f - std::exp(-dt / tau));
}

bool controlsStayVisible(float interfaceIdle, double shellIdle, bool pointerOverWindow) {
    const double idle = std::min(static_cast<double>(interfaceIdle), shellIdle);
    return idle < (pointerOverWindow ? kIdleOverWindow : kIdleOverPicture);
}

}  // namespace velm::ui
