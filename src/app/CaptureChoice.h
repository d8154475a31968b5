// Which sample rings stand for the music this frame: the capture source, or the player's own output
// when the system sound is chosen but cannot hear the player (the tap is down or stays silent).
#pragma once

#include "audio/CaptureShared.h"

namespace velm {

inline constexpr int kPlayerPlaying = 1;  // the player's state while it sounds

// source: the capture source's rings; playerOutput: the player's output tap, null without a player;
// audioSource: the `audio_source` setting (0 system sound); playerState: the player's state.
// Reads the newest 1024 mono samples of both only while the player plays with the system sound.
const CaptureShared& chooseCapture(const CaptureShared& source, const CaptureShared* playerOutput, int audioSource,
                                   int playerState);

}  // namespace velm
