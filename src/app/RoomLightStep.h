// The room lights' part of every frame, after the picture (or the export's slice) is rendered and
// before a requested screenshot is written: the driver takes the settings, a reported LED count goes
// back into them, the picture is read back only while the strip follows it, and the driver gets the
// frame's analysis, colours and title. Main thread, GL context current.
#pragma once

#include <string>

#include "audio/AudioFrame.h"
#include "core/Settings.h"
#include "light/LightShow.h"
#include "render/AmbientCapture.h"

namespace velm {

class MediaController;
class RoomLight;

struct RoomLightFrame {
    const AudioFrame* audio = nullptr;         // the main analyser's frame, never null
    LightPalette vizColors{};                  // the renderer's current palette
    const LightPalette* coverColors = nullptr; // the shown cover's colours, or null
    std::string title;                         // what plays, for the controller's effect choice
    float dt = 0;
    float time = 0;
    int width = 0;                             // framebuffer size for the picture read-back
    int height = 0;
    bool exporting = false;                    // a video export renders instead of the window
};

inline constexpr int kWledAmbientMode = 1;  // the strip follows the picture

// Skipped entirely in a fresh run without a "--wled" address (`skip`).
void stepRoomLight(RoomLight& light, Settings& settings, AmbientCapture& ambient, const RoomLightFrame& frame,
                   bool skip);

// The title the lights see: what the own player plays, else another player's shown title.
std::string lightTitle(const MediaController& media);

}  // namespace velm
