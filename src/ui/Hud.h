// The heads-up display at the top right: tempo, frame rate and four level meters in a translucent
// panel behind every window.
#pragma once

#include "ui/UiContext.h"

#include <array>
#include <string>

namespace velm::ui {

inline constexpr int kHudRows = 6;

// One row: its label, the value as text and the meter's value (negative: no meter).
struct HudRow {
    const char* label = "";
    std::string value;
    float meter = -1.0f;
};

// The six rows for an analysis frame (null reads as silence) and a frame rate; not translated.
std::array<HudRow, kHudRows> hudRows(const AudioFrame* audio, float fps);

// The room the panel takes at the right edge when `show_hud` is on (also while it is faded out, so
// the corner buttons keep their place), else 0.
float hudRoom(const UiContext& context, float scale);

// Draws the panel (nothing while the controls are faded out) and returns hudRoom.
float drawHud(const UiContext& context, float scale, float controlsAlpha);

}  // namespace velm::ui
