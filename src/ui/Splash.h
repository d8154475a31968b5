// The start screen: the logo rising out of a glow, the title and the version, fading out after two
// seconds or at once when the user clicks or presses Escape, Space or Enter.
#pragma once

#include "render/Image.h"

namespace velm::ui {

inline constexpr float kSplashFadeStart = 2.0f;  // seconds; the fade-out begins here
inline constexpr float kSplashEnd = 2.8f;        // the splash is over past this
inline constexpr float kSplashMaxStep = 0.05f;   // longest step of one frame

// Advances the splash's clock: a skip before the fade-out jumps to it; a frame counts at most
// 0.05 s; past the end the clock becomes -1 (over for good). Returns whether it is still showing.
bool advanceSplash(float& splashTime, float dt, bool skip);

// Draws the splash at its time t on the foreground draw list.
void drawSplash(float t, float scale, const ImageTexture& logo);

}  // namespace velm::ui
