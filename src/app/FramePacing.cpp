/*
 * Pure functions turn settings and window state into a rate, a GPU budget and a sleep time, while
 * UserActivity keeps the one piece of state, the time of the last input. All times are passed in,
 * so nothing here reads a clock.
 */
#include "app/FramePacing.h"

#include <algorithm>
#include <array>

namespace velm {
namespace {

constexpr std::array<double, 3> kTargets = {30.0, 60.0, 120.0};  // fps_mode 1..3
constexpr double kUnlimitedTarget = 240.0;
constexpr double kSilentRate = 15.0;
constexpr double kUnfocusedRate = 30.0;

}  // namespace

double frameRateTarget(int fpsMode) {
    if (fpsMode < 1 || fpsMode > static_cast<int>(kTargets.size())) return kUnlimitedTarget;
    return kTargets[static_cast<std::size_t>(fpsMode - 1)];
}

double pacedRate(double target, bool backgroundSaver, bool interacting, bool silent, bool focused) {
    if (!backgroundSaver || interacting) return target;
    if (silent) return kSilentRate;
    // The minimum keeps a target below 30 from being raised.
    return focused ? target : std::min(kUnfocusedRate, target);
}

float frameBudgetMs(double refreshHz, double target, bool ungoverned, float budgetOption) {
    if (budgetOption > 0.0f) return budgetOption;
    if (ungoverned) return 0.0f;
    // A 60 Hz display with target 240 gives 1000 / 60, about 16.7 ms.
    return static_cast<float>(1000.0 / std::min(refreshHz, target));
}

std::chrono::duration<double> pacingSleep(double rate, SteadyTime frameStart, SteadyTime now) {
    const std::chrono::duration<double> remaining =
        std::chrono::duration<double>(1.0 / rate) - std::chrono::duration<double>(now - frameStart);
    // At rate 60, 10 ms of work leave about 6.7 ms; 20 ms would leave a negative rest, which
    // becomes zero.
    return std::max(remaining, std::chrono::duration<double>::zero());
}

void UserActivity::observe(SteadyTime now, const Input& input) {
    const bool moved = input.cursorX != lastCursorX || input.cursorY != lastCursorY;
    if (moved && (input.hovered || input.focused)) lastInput = now;
    // Stored even when the move did not count, so gaining focus later does not turn an old move
    // into activity.
    lastCursorX = input.cursorX;
    lastCursorY = input.cursorY;
    if (input.focused && input.buttonOrWheel) lastInput = now;
    if (input.keyTyped) lastInput = now;
}

double UserActivity::idleSeconds(SteadyTime now) const {
    return std::chrono::duration<double>(now - lastInput).count();
}

}  // namespace velm
