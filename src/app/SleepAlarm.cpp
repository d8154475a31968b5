/*
 * Works out each frame's output volume and picture brightness from the sleep timer, the alarm and
 * the settings. Times are kept as absolute points: sleepAt and alarmRingingSince on the frame
 * clock, where -1 means off, nextAlarm and snoozeUntil on the calendar clock. Within a step the
 * timer comes first, then the schedule and the snooze. The ramp of a ringing alarm comes last,
 * because it overrides the volume the timer left.
 */
#include "app/SleepAlarm.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"

namespace velm {
namespace {

constexpr std::time_t kRingAgainAfter = 60;  // the next alarm is searched from one minute later
constexpr float kSunriseFloor = 0.12f;
constexpr float kRampFloor = 0.08f;

// Joins the settings that decide when the alarm rings, for example "1,420,31", so schedule notices
// a change by comparing strings. Changes to the alarm's volume or station leave the planned time
// alone.
std::string scheduleKey(const Settings& settings) {
    return std::string(settings.alarm_enabled ? "1" : "0") + "," + std::to_string(settings.alarm_minutes) + "," +
           std::to_string(settings.alarm_days);
}

}  // namespace

SleepAlarm::Requests SleepAlarm::step(Settings& settings, double now, std::time_t wallNow, bool userActive, bool fresh,
                                      const Facts& facts) {
    Requests requests;
    const double left = sleepAt - now;
    // The remaining share is squared: with 30 s left, 0.5 gives 0.25 for both sound and picture.
    // The clamp covers the frame in which the time has already run out.
    const double t = sleepAt >= 0 && left < kFadeSeconds ? std::pow(std::clamp(left / kFadeSeconds, 0.0, 1.0), 2.0)
                                                         : 1.0;
    sleepFade = static_cast<float>(t);
    if (sleepAt >= 0 && now >= sleepAt) {
        sleepAt = -1;
        requests.pause = facts.playing || facts.otherPlayerPlaying;
        sleepExpired = true;
        sleepFade = 1;  // the volume setting is untouched: the next playback is at normal volume
        log::info("Schlaf-Timer abgelaufen");
    }
    if (sleepExpired && userActive) sleepExpired = false;
    float b = sleepExpired ? 0.0f : static_cast<float>(t);

    // schedule runs first because it may replace nextAlarm. The window is half open: an alarm at
    // 1000 rings from 1000 up to 2799.
    if (schedule(settings, wallNow, fresh) && nextAlarm && *nextAlarm <= wallNow && wallNow < *nextAlarm + kLateLimit) {
        fire(settings, now);
        requests.ring = true;
        // Searching from a minute ahead keeps the alarm that just rang from being picked again.
        nextAlarm = velm::nextAlarm(settings, wallNow + kRingAgainAfter);
    }
    if (snoozed && wallNow >= snoozeUntil) {
        snoozed = false;
        fire(settings, now);
        requests.ring = true;
    }

    float volume = settings.muted ? 0.0f : settings.volume * sleepFade;
    if (alarmRingingSince >= 0) {
        const double elapsed = now - alarmRingingSince;
        const double ramp = 60.0 * settings.alarm_ramp_minutes;
        // A ramp of 0 minutes counts as finished, which also avoids dividing by zero.
        const auto x = static_cast<float>(settings.alarm_ramp_minutes <= 0 ? 1.0 : std::clamp(elapsed / ramp, 0.0, 1.0));
        // Half way up the ramp this gives 0.88 * 0.25 + 0.12 = 0.34. The minimum lets a picture
        // darkened further by the sleep timer stay darker.
        if (settings.alarm_sunrise) b = std::min((1.0f - kSunriseFloor) * x * x + kSunriseFloor, b);
        if (elapsed > static_cast<double>(kLateLimit)) alarmRingingSince = -1;  // this frame still ramps
        // Linear, unlike the brightness: half way gives 0.92 * 0.5 + 0.08 = 0.54 of the alarm
        // volume.
        volume = ((1.0f - kRampFloor) * x + kRampFloor) * settings.alarm_volume;
        // With the ramp complete the alarm volume becomes the user's setting, so the level does
        // not jump when the ringing ends.
        if (x >= 1.0f && !settings.muted) settings.volume = settings.alarm_volume;
    }
    brightness = b;
    // Only a changed volume is requested; appliedVolume starts at -1, so the first step sends one.
    if (volume != appliedVolume) {
        requests.volume = std::clamp(volume, 0.0f, 1.0f);
        appliedVolume = volume;
    }
    return requests;
}

// Keeps the next alarm in step with its settings; false when nothing may ring (a fresh start).
bool SleepAlarm::schedule(const Settings& settings, std::time_t wallNow, bool fresh) {
    std::string key = scheduleKey(settings);
    // alarmSignature starts empty and a key never is, so the first call computes the alarm too.
    if (key != alarmSignature || (nextAlarm && wallNow > *nextAlarm + kLateLimit)) {
        alarmSignature = std::move(key);
        // An alarm missed by more than half an hour (the computer slept) is dropped, not rung late.
        nextAlarm = fresh ? std::nullopt : velm::nextAlarm(settings, wallNow);
        if (fresh) return false;
    }
    return !fresh;
}

void SleepAlarm::setSleepMinutes(int minutes, double now) {
    if (minutes == 0) sleepAt = -1;
    if (minutes > 0) sleepAt = now + 60.0 * minutes;
}

bool SleepAlarm::endRinging(bool snooze, bool playing, std::time_t wallNow) {
    alarmRingingSince = -1;
    // A plain stop also cancels a snooze that was still pending.
    snoozed = snooze;
    if (snooze) snoozeUntil = wallNow + kSnoozeSeconds;
    return playing;
}

void SleepAlarm::fire(Settings& settings, double now) {
    log::info("Wecker klingelt");
    // Ends a running sleep timer, which would otherwise fade and pause the music the alarm starts.
    sleepAt = -1;
    sleepExpired = false;
    settings.muted = false;
    if (settings.alarm_sunrise) settings.mode = kSunriseMode;
    alarmRingingSince = now;
}

std::optional<Station> alarmStation(const Settings& settings, const std::vector<Station>& favourites) {
    if (settings.alarm_station_url.empty()) return std::nullopt;
    // Searching backwards makes the first hit the last match in the list.
    const auto favourite = std::find_if(favourites.rbegin(), favourites.rend(), [&](const Station& station) {
        return station.url == settings.alarm_station_url;
    });
    if (favourite != favourites.rend()) return *favourite;
    Station station;
    station.name = settings.alarm_station_name;
    station.url = settings.alarm_station_url;
    return station;
}

}  // namespace velm
