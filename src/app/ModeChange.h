// The automatic change of the visual mode: off, by the director that follows the music's energy,
// or by the timer after `cycle_seconds` (on the next beat when `cycle_on_beat` asks for it).
#pragma once

#include <string>
#include <string_view>

#include "audio/AudioFrame.h"
#include "core/Settings.h"
#include "scenes/Director.h"

namespace velm {

class MediaController;

// One frame of the automatic change. modeTimer counts the seconds in the current mode for the timer;
// genre is the genre text of what plays (may be empty). Returns the mode to switch to, or -1.
// With automatic changing off the timer and the director's per-mode state are reset.
int automaticModeChange(const Settings& settings, Director& director, float& modeTimer, const AudioFrame& frame,
                        float dt, std::string_view genre);

// The genre text of what plays, for the director: the current station's tag list while radio plays,
// the playing file's genre tag, else nothing.
std::string playingGenre(const MediaController& media);

}  // namespace velm
