/*
 * Judges the smoothed GPU time of the mode on screen against the budget and moves that mode's step
 * coarser after a short overload, finer only after a long calm. Each mode keeps its own step,
 * while the average, timers and hold are shared and start afresh at a mode change or a step. Call
 * update once per frame; scaleOf only reads.
 */
#include "render/ResolutionGovernor.h"

#include <algorithm>

namespace velm {
namespace {

constexpr float kOverFraction = 0.85f;   // of the budget: too slow
constexpr float kUnderFraction = 0.6f;   // of the budget: the next finer step would fit
constexpr float kOverSeconds = 0.6f;
constexpr float kUnderSeconds = 5.0f;
constexpr float kModeHold = 1.0f;
constexpr float kStepHold = 0.4f;
constexpr float kAverageRate = 4.0f;     // per second
constexpr int kCoarsestBeforeLast = 3;   // a level up to this may still go one step coarser

}  // namespace

void ResolutionGovernor::update(int newMode, float gpuMs, float budgetMs, float dt) {
    if (newMode < 0 || newMode >= kModes) return;
    if (newMode != mode) {
        mode = newMode;
        averageMs = -1;
        overTime = 0;
        underTime = 0;
        hold = kModeHold - dt;
        return;
    }
    if (hold > 0) {
        hold -= dt;
        return;
    }
    if (gpuMs < 0 || budgetMs <= 0) return;
    // The first reading counts whole; later ones close 4 * dt of the gap, capped at 1 so a long
    // frame cannot overshoot.
    averageMs = averageMs < 0 ? gpuMs : averageMs + (gpuMs - averageMs) * std::min(kAverageRate * dt, 1.0f);

    const int l = level[static_cast<std::size_t>(mode)];
    const float ratio = l > 0 ? kSteps[static_cast<std::size_t>(l - 1)] / kSteps[static_cast<std::size_t>(l)] : 1.0f;
    overTime = averageMs > kOverFraction * budgetMs ? overTime + dt : 0.0f;
    const bool coarser = l <= kCoarsestBeforeLast && overTime > kOverSeconds;

    int next = l;
    // Cost is assumed to follow the pixel count, hence the square: at level 1, 4 ms times (1 /
    // 0.85)² gives about 5.5 ms, which fits under 6 of a 10 ms budget.
    if (l > 0 && averageMs * ratio * ratio < kUnderFraction * budgetMs) {
        underTime += dt;
        if (coarser) {
            next = l + 1;
        } else if (underTime > kUnderSeconds) {
            next = l - 1;
        } else {
            return;
        }
    } else {
        underTime = 0;
        if (!coarser) return;
        next = l + 1;
    }
    level[static_cast<std::size_t>(mode)] = next;
    averageMs = -1;
    hold = kStepHold;
    overTime = 0;
    underTime = 0;
}

float ResolutionGovernor::scaleOf(int id) const {
    if (id < 0 || id >= kModes) return kSteps[0];
    return kSteps[static_cast<std::size_t>(level[static_cast<std::size_t>(id)])];
}

}  // namespace velm
