// What the interface may look at and touch in one frame, and what it asks the application to do
// afterwards. Both are plain records: the application fills the context before `Ui::draw` and carries
// out the actions after it, so the interface never calls the application back.
#pragma once

#include <array>
#include <string>

namespace velm {

struct Settings;
struct AudioFrame;
struct CaptureShared;
class MicCapture;
class MediaController;
struct ViewControl;
class RemoteControl;
class RemoteRelay;
class RoomLight;
struct Director;
namespace update {
class Updater;
}

// Filled anew every frame on the main thread. Pointers do not own; any of them may be null and every
// reader checks.
struct UiContext {
    Settings* settings = nullptr;            // the live settings, edited in place
    const AudioFrame* audio = nullptr;       // this frame's main analysis
    CaptureShared* capture = nullptr;        // the capture analysed this frame
    MicCapture* mic = nullptr;               // null when no microphone is open
    float fps = 0;                           // smoothed frames per second
    float gpuMs = 0;                         // GPU time of the current mode
    float resolutionFactor = 1;              // automatic resolution factor of the current mode
    bool fullscreen = false;
    bool focused = false;
    double now = 0;                          // seconds since program start
    double idleSeconds = 0;                  // seconds since the last user input
    MediaController* media = nullptr;
    ViewControl* view = nullptr;             // null: no view control
    update::Updater* updater = nullptr;      // null in automated runs
    double sleepRemaining = -1;              // seconds left on the sleep timer, -1 off
    RemoteControl* remote = nullptr;
    RemoteRelay* relay = nullptr;
    std::string relayLink;                   // the relay's phone link, empty while the relay is off
    RoomLight* roomLight = nullptr;
    Director* director = nullptr;
    float exportProgress = -1;               // 0..1 while a video export runs, else -1
    double exportSpeed = 0;                  // multiples of real time
    std::array<int, 3> exportInfo{};         // preview texture name, width, height
    bool alarmRinging = false;
};

// Requests of one frame, carried out by the application after the interface was drawn.
struct UiActions {
    bool toggleFullscreen = false;
    bool screenshot = false;
    bool openFiles = false;          // audio files for the queue
    bool openFolder = false;         // a folder for the queue
    bool trackChanged = false;       // the now-playing cover changed this frame
    bool addMusicFolder = false;     // a new library folder
    bool importStations = false;     // station lists into the group `dialogText`
    bool exportStations = false;     // the favourite stations as a list
    bool installUpdate = false;      // save and relaunch into the installed update
    std::string dialogText;          // the station group of an import
    int sleepMinutes = -1;           // -1 no change, 0 off, above 0 minutes from now
    bool snoozeAlarm = false;
    bool stopAlarm = false;
    bool startVideoExport = false;
    bool cancelVideoExport = false;
};

}  // namespace velm
