// The sleep timer and the alarm clock, once per frame at the end of the playback step. The timer fades
// sound and picture out over its last minute, then asks for a pause and keeps the picture dark until
// the user acts; the alarm rings on its weekdays, raises the volume slowly and brightens the picture
// from dark. Pure state over injected clocks: the application carries out the returned requests.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "radio/Station.h"

namespace velm {

class SleepAlarm {
public:
    static constexpr double kFadeSeconds = 60;       // the sleep fade's length
    static constexpr std::time_t kLateLimit = 1800;  // an alarm later than this is dropped; ringing ends
    static constexpr std::time_t kSnoozeSeconds = 540;
    static constexpr int kSunriseMode = 3;           // "Horizont"

    // What the player does now, as far as the timer needs it.
    struct Facts {
        bool playing = false;             // the own player plays
        bool otherPlayerPlaying = false;  // nothing of our own is loaded and another player shown plays
    };

    // What the application must do after a step.
    struct Requests {
        bool pause = false;  // the sleep timer ran out: pause what plays
        bool ring = false;   // the alarm starts: log, raise the window, start the music
        std::optional<float> volume;  // a new output volume 0..1 for the player
    };

    // `now` is the frame time in seconds, `wallNow` the calendar time, `fresh` a fresh-start run.
    Requests step(Settings& settings, double now, std::time_t wallNow, bool userActive, bool fresh,
                  const Facts& facts);

    // The interface's sleep request: -1 nothing, 0 off, m > 0 minutes from now.
    void setSleepMinutes(int minutes, double now);
    // Snooze or stop of a ringing alarm; true when the caller must pause the playing player.
    bool endRinging(bool snooze, bool playing, std::time_t wallNow);
    // Starts ringing (also from the schedule and the snooze); changes the settings the alarm implies.
    void fire(Settings& settings, double now);

    double sleepRemaining(double now) const { return sleepAt >= 0 ? sleepAt - now : -1; }
    bool ringing() const { return alarmRingingSince >= 0; }

    double sleepAt = -1;
    bool sleepExpired = false;
    float brightness = 1;
    float sleepFade = 1;
    std::optional<std::time_t> nextAlarm;
    std::string alarmSignature;
    double alarmRingingSince = -1;
    std::time_t snoozeUntil = 0;
    bool snoozed = false;
    float appliedVolume = -1;

private:
    bool schedule(const Settings& settings, std::time_t wallNow, bool fresh);
};

// The station the alarm plays: the last favourite with the alarm's address, else one made of the
// alarm's name and address; nothing when no address is set (the alarm resumes playback instead).
std::optional<Station> alarmStation(const Settings& settings, const std::vector<Station>& favourites);

}  // namespace velm
