// The hint line: one centred line above the media bar. The status toast has it while it runs;
// otherwise it tells a newcomer what to press, says when the sound cannot be captured, and asks
// for music once per silent stretch.
#pragma once

#include "ui/UiContext.h"

#include <imgui.h>

namespace velm::ui {

// What the line depends on in one frame.
struct HintInputs {
    bool toastShowing = false;  // the status toast has the line
    double now = 0;             // seconds since program start
    float dt = 0;               // seconds of this frame
    double usageSeconds = 0;    // seconds of use over all runs
    bool windowOpen = false;    // the settings window, the library window or one of its dialogs
    int audioSource = 0;        // 0 = the system sound
    int captureStatus = 0;      // of the capture analysed this frame
    bool silent = false;        // the analysis frame is silent
};

// The hint of a frame: no text when nothing is drawn (opacity 0.01 or less counts as nothing).
struct Hint {
    const char* text = nullptr;  // translated
    ImVec4 colour{};
    float opacity = 0.0f;
};

// Picks this frame's hint and moves the silence clock (seconds of the current silent stretch that
// were shown, -1 while sound plays).
Hint chooseHint(const HintInputs& inputs, float& silenceTime);

// The inputs of a frame from the interface's context.
HintInputs hintInputs(const UiContext& context, bool toastShowing, bool windowOpen, float dt);

// Chooses and draws the hint centred at the line's top (display height - 44 s - mediaBarHeight)
// with a black shadow. The status toast draws itself; call this right after it.
void drawHints(const HintInputs& inputs, float& silenceTime, float scale, float mediaBarHeight);

}  // namespace velm::ui
