// How fast the frame loop runs: the frame-rate target of the settings, the lower rate while nobody
// watches, the renderer's GPU budget, and the measure of user activity that decides who watches.
#pragma once

#include <chrono>

namespace velm {

using SteadyTime = std::chrono::steady_clock::time_point;

// Frames per second for the `fps_mode` setting: 1 gives 30, 2 gives 60, 3 gives 120, anything else
// (0 follows the display, whose refresh limits the rate through the swap) 240.
double frameRateTarget(int fpsMode);

// The rate of this frame: the target while someone interacts or the background saver is off;
// otherwise 15 while the sound is silent, else the target when focused and at most 30 when not.
double pacedRate(double target, bool backgroundSaver, bool interacting, bool silent, bool focused);

// Milliseconds of GPU time per frame the renderer may use: 1000 / min(refresh, target), 0 (no
// governing) when `ungoverned`, and a positive `budgetOption` ("--budget") in every case.
float frameBudgetMs(double refreshHz, double target, bool ungoverned, float budgetOption);

// Seconds left of the frame's period after the work since frameStart; the caller sleeps them.
std::chrono::duration<double> pacingSleep(double rate, SteadyTime frameStart, SteadyTime now);

// When the user last did something: moved the cursor over or inside the window, pressed a mouse
// button or typed a key while the window had the focus.
class UserActivity {
public:
    explicit UserActivity(SteadyTime start) : lastInput(start) {}

    struct Input {
        double cursorX = 0;           // cursor position in window coordinates
        double cursorY = 0;
        bool hovered = false;         // the cursor is over the window
        bool focused = false;         // the window has the input focus
        bool buttonOrWheel = false;   // a mouse button is down or the wheel turned
        bool keyTyped = false;        // a key or character arrived since the last frame
    };

    void observe(SteadyTime now, const Input& input);
    double idleSeconds(SteadyTime now) const;

private:
    SteadyTime lastInput;     // last activity
    double lastCursorX = 0;   // cursor of the previous frame
    double lastCursorY = 0;
};

}  // namespace velm
