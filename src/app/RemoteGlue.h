// The phone remote's part of the per-frame playback step: it hands the settings to the hub and the
// relay, carries out the commands phones queued and publishes what plays, at most every 0.3 s.
// Phones reach the program only through the hub's queue, and the interface only through `showWish`.
// Main thread only.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "core/Settings.h"
#include "remote/RemoteState.h"

namespace velm {

class MediaController;
class RemoteControl;
class RemoteRelay;

// What the wish toast shows of a phone's wish.
struct WishNotice {
    std::string wisher;  // the guest's name as the hub cleaned it; may be empty
    std::string title;
    std::string artist;
    std::filesystem::path cover;  // the wished file, whose picture the toast shows
    int place = 0;                // 1 = right after the current track; 0 = not found in the queue
};

class RemoteGlue {
public:
    static constexpr double kPublishInterval = 0.3;  // seconds between two published states at least
    static constexpr double kQueueSaveInterval = 1.0;  // seconds between two queue saves phones caused

    // Configures the hub and the relay from the settings, then (only while the LAN server runs or the
    // relay is on) carries out the queued commands and publishes. `fresh` is a fresh-start run.
    void step(Settings& settings, MediaController& media, RemoteControl* remote, RemoteRelay* relay, bool fresh,
              double now);

    // One phone command.
    void carryOut(const RemoteCommand& command, Settings& settings, MediaController& media);

    // The state phones see now; `wallNow` is the calendar time in seconds (another player's position).
    static RemoteState buildState(const Settings& settings, MediaController& media, double wallNow);

    // Receives every accepted wish; the interface's wish toast.
    std::function<void(const WishNotice&)> showWish;
    double lastStatePublish = -1;  // frame time of the last published state
    double lastQueueSave = -1e9;   // frame time of the last queue save phones caused
    bool queueSaveWaiting = false;  // phones changed the queue since that save

private:
    void wish(const RemoteCommand& command, MediaController& media);
};

}  // namespace velm
