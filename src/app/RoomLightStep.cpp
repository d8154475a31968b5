/*
 * Takes the lights' driver through one frame in a fixed order: settings in, LED count out, picture
 * captured or released, then a single update with the frame's inputs.
 */
#include "app/RoomLightStep.h"

#include "light/RoomLight.h"
#include "playback/MediaController.h"

namespace velm {

void stepRoomLight(RoomLight& light, Settings& settings, AmbientCapture& ambient, const RoomLightFrame& frame,
                   bool skip) {
    if (skip) return;
    light.configure(settings);
    // The count arrives after configure has run, so the driver is configured with it from the next
    // frame on.
    if (const std::optional<int> count = light.takeLedCount()) settings.wled_leds = *count;
    bool captured = false;
    if (light.wledActive() && light.wledMode() == kWledAmbientMode) {
        // While an export renders its own frames the window's picture is neither read nor dropped.
        if (!frame.exporting) {
            ambient.capture(frame.width, frame.height);
            captured = true;
        }
    } else {
        ambient.release();
    }
    RoomLight::Input input;
    input.audio = frame.audio;
    input.vizColors = frame.vizColors;
    input.coverColors = frame.coverColors;
    // Null whenever this frame captured nothing, so during an export the driver gets no picture
    // instead of a stale one.
    input.ambient = captured ? &ambient.latest : nullptr;
    input.title = frame.title;
    input.dt = frame.dt;
    input.time = frame.time;
    light.update(input);
}

std::string lightTitle(const MediaController& media) {
    const NowPlaying& playing = media.player.nowPlaying;
    if (playing.kind != 0) return playing.title;
    if (!media.info.title.empty() || !media.info.artist.empty()) return media.info.title;
    return {};
}

}  // namespace velm
