// The per-frame steps of the services the application owns beside the picture: the phone remote with
// the relay, the sleep timer and the alarm, the room lights and the update check. Each step hands the
// frame to its unit and carries out what the unit asks for.
#include "app/Application.h"

#include "app/CaptureChoice.h"
#include "app/RoomLightStep.h"

#include <GLFW/glfw3.h>

#include <ctime>

namespace velm {

void Application::startRemote() {
    remote = std::make_unique<RemoteControl>(media->library.get(), media->karaoke.get());
    relay = std::make_unique<RemoteRelay>(remote.get());
    relay->answeredFile = dataDir / "relay-answered.txt";
    remoteGlue.showWish = [this](const WishNotice& wish) {
        ui.showWish(wish.wisher, wish.title, wish.artist, wish.cover, wish.place);
    };
}

void Application::updatePlayback(double now, bool userActive) {
    media->applySettings(settings);
    media->update();
    playbackNow = now;
    remoteGlue.step(settings, *media, remote.get(), relay.get(), options.fresh, now);
    relayWanted = settings.remote_enabled && !options.fresh && settings.remote_internet;
    const Player& player = media->player;
    SleepAlarm::Facts facts;
    facts.playing = player.state == kPlayerPlaying;
    facts.otherPlayerPlaying = player.nowPlaying.kind == 0 && (!media->info.title.empty() ||
                               !media->info.artist.empty()) && media->playlist.tracks.empty() &&
                               !media->currentStation && media->info.playing;
    const SleepAlarm::Requests requests =
        sleepAlarm.step(settings, now, std::time(nullptr), userActive, options.fresh, facts);
    if (requests.pause) media->togglePlay();
    if (requests.ring) fireAlarm();
    if (requests.volume) media->player.setVolume(*requests.volume);
}

// The alarm has started ringing: the window comes forward and the music starts.
void Application::fireAlarm() {
    GLFWwindow* window = context.window();
    if (glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_TRUE) glfwRestoreWindow(window);
    glfwShowWindow(window);
    glfwFocusWindow(window);
    if (const std::optional<Station> station = alarmStation(settings, media->stations.favourites)) {
        media->playStation(*station);
    } else if (media->player.state != kPlayerPlaying) {
        media->togglePlay();
    }
}

void Application::stepLights(const AudioFrame& audio, float dt, double t, int width, int height) {
    RoomLightFrame frame;
    frame.audio = &audio;
    frame.vizColors = renderer.palette;
    frame.coverColors = testCover.texture ? &testCoverColors : nullptr;
    frame.title = lightTitle(*media);
    frame.dt = dt;
    frame.time = static_cast<float>(t);
    frame.width = width;
    frame.height = height;
    frame.exporting = videoExport != nullptr;
    stepRoomLight(roomLight, settings, ambient, frame, options.fresh && options.wledHost.empty());
}

void Application::checkForUpdate(double t) {
    if (updater && updateSchedule.due(settings, t, std::time(nullptr), options.fresh)) updater->check(false);
}

}  // namespace velm
