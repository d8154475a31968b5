/*
 * Decides once per frame whether the visual mode should change and returns the new mode without
 * storing it; the settings are only read. Either the director or the timer decides, not both, and
 * the timer lives with the caller.
 */
#include "app/ModeChange.h"

#include "playback/MediaController.h"
#include "scenes/ModeCatalog.h"

namespace velm {
namespace {

constexpr float kBeatWaitSeconds = 4.0f;  // a timed change waits at most this long for a beat

void resetDirector(Director& director) {
    director.primed = false;
    director.timeInMode = 0.0f;
    director.surgeTime = 0.0f;
    director.pendingTimer = -1.0f;
    director.pendingMode = -1;
}

int timedChange(const Settings& settings, float& modeTimer, const AudioFrame& frame, float dt) {
    modeTimer += dt;
    const auto cycle = static_cast<float>(settings.cycle_seconds);
    if (modeTimer < cycle) return -1;
    // With a 30 second cycle and no beat, the change comes once the timer passes 34. Silence
    // counts as a cue, so a quiet passage does not hold it up.
    const bool onCue = !settings.cycle_on_beat || frame.beat || frame.silent || modeTimer > cycle + kBeatWaitSeconds;
    if (!onCue) return -1;
    // Restarts from the actual change, so time spent waiting for a beat does not shorten the next
    // cycle.
    modeTimer = 0.0f;
    return stepMode(settings.mode, +1);
}

}  // namespace

int automaticModeChange(const Settings& settings, Director& director, float& modeTimer, const AudioFrame& frame,
                        float dt, std::string_view genre) {
    if (!settings.auto_cycle) {
        modeTimer = 0.0f;
        resetDirector(director);
        return -1;
    }
    if (settings.director) {
        return director.update(frame, dt, settings.mode, genre, static_cast<float>(settings.cycle_seconds));
    }
    return timedChange(settings, modeTimer, frame, dt);
}

std::string playingGenre(const MediaController& media) {
    const int kind = media.player.nowPlaying.kind;
    // Station or tags may be absent while something plays; the genre is then empty.
    if (kind == 2 && media.currentStation) return media.currentStation->tags;
    if (kind == 1 && media.currentTags) return media.currentTags->genre;
    return {};
}

}  // namespace velm
