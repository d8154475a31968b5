// The sleep timer and the alarm clock as tables over a set frame clock and a set wall clock (UTC), and
// the daily update check's rule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "app/SleepAlarm.h"
#include "app/UpdateSchedule.h"
#include "support/UtcTime.h"

namespace velm {
namespace {

// Wide enough for float rounding, yet smaller than the smallest fade in the tables, 1/3600 or
// about 0.00028, which therefore still differs from 0.
constexpr float kEps = 1e-4f;

using test::utc;

// Drives the alarm one frame at a time. `now` is the frame clock in seconds, which the sleep timer
// and the ramps run on; `wall` is the time of day, which decides when an alarm is due. Settings
// and alarm keep their state between steps, so the order of the rows in a table matters.
class SleepAlarmTest : public ::testing::Test {
protected:
    // Alarm times are local times of day. With the zone set to UTC, 7 * 60 minutes means the same
    // moment as utc(..., 7, 0).
    static void SetUpTestSuite() {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // The alarm gets the fixture's own settings and may change them: a ringing alarm lifts the
    // mute and sets mode and volume.
    SleepAlarm::Requests step(double now, std::time_t wall, bool userActive = false, bool playing = false) {
        SleepAlarm::Facts facts;
        facts.playing = playing;
        return alarm.step(settings, now, wall, userActive, fresh, facts);
    }

    Settings settings;
    SleepAlarm alarm;
    // Handed to each step; while it is true, the alarm does not ring.
    bool fresh = false;
    // Monday, 14 December 2026.
    const std::time_t monday0659 = utc(2026, 12, 14, 6, 59);
};

TEST_F(SleepAlarmTest, OneMinuteTimerFadesThenPausesAndStaysDarkUntilTheUserActs) {
    settings.volume = 0.8f;
    alarm.setSleepMinutes(1, 0);
    struct Row {
        double now;
        bool userActive;
        bool pause;
        float fade;
        float brightness;
        double remaining;
    };
    // The fade is the square of the remaining share of the last minute. The rows build on each
    // other: the dark screen after second 60 comes from the expiry and lasts until a row reports
    // the user as active.
    const Row rows[] = {
        {0.0, false, false, 1.0f, 1.0f, 60},      // the whole minute is the fade: (60/60)^2
        {30.0, false, false, 0.25f, 0.25f, 30},   // half way: a quarter
        {59.0, false, false, 1.0f / 3600, 1.0f / 3600, 1},
        {60.0, false, true, 1.0f, 0.0f, -1},      // expired: paused, dark, normal volume next time
        {61.0, false, false, 1.0f, 0.0f, -1},     // stays dark
        {62.0, true, false, 1.0f, 1.0f, -1},      // the user moved
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.now);
        // Playback is reported as running in each row, so a pause is requested at the expiry and
        // must not be repeated in the row after it.
        const SleepAlarm::Requests requests = step(row.now, monday0659, row.userActive, true);
        EXPECT_EQ(requests.pause, row.pause);
        EXPECT_NEAR(alarm.sleepFade, row.fade, kEps);
        EXPECT_NEAR(alarm.brightness, row.brightness, kEps);
        // -1 stands for no running timer, as the rows from the expiry on expect.
        EXPECT_DOUBLE_EQ(alarm.sleepRemaining(row.now), row.remaining);
        // Half way this is 0.8 * 0.25 = 0.2. At the expiry the fade is back at 1, so 0.8 applies
        // again while the pause request silences the playback.
        EXPECT_NEAR(alarm.appliedVolume, settings.volume * row.fade, kEps);
    }
    EXPECT_FLOAT_EQ(settings.volume, 0.8f);  // the fade never touches the setting
}

TEST_F(SleepAlarmTest, SleepRequestsAndExpiryWithNothingPlaying) {
    alarm.setSleepMinutes(10, 5);
    // Minutes are added to the frame clock: 5 + 10 * 60 = 605.
    EXPECT_DOUBLE_EQ(alarm.sleepAt, 605);
    alarm.setSleepMinutes(-1, 7);
    EXPECT_DOUBLE_EQ(alarm.sleepAt, 605);  // -1 leaves it alone
    alarm.setSleepMinutes(0, 7);
    // 0 minutes switches the timer off, which a negative sleepAt marks.
    EXPECT_LT(alarm.sleepAt, 0);
    alarm.setSleepMinutes(1, 0);
    EXPECT_FALSE(step(60, monday0659, false, false).pause);  // nothing plays: nothing to pause
    EXPECT_TRUE(alarm.sleepExpired);
}

TEST_F(SleepAlarmTest, OutputVolumeIsRequestedOnlyWhenItChanges) {
    settings.volume = 0.5f;
    // The first step has no earlier volume to compare with, so it reports one even though the
    // setting has not moved.
    ASSERT_TRUE(step(0, monday0659).volume.has_value());
    EXPECT_FALSE(step(1, monday0659).volume.has_value());
    settings.muted = true;
    // Muting counts as a change of the output from 0.5 to 0.
    const auto muted = step(2, monday0659).volume;
    ASSERT_TRUE(muted.has_value());
    EXPECT_FLOAT_EQ(*muted, 0.0f);
}

TEST_F(SleepAlarmTest, WeekdayAlarmRampsSunriseAndSettlesAtTheAlarmVolume) {
    settings.alarm_enabled = true;
    settings.alarm_minutes = 7 * 60;
    // 31 is 1 + 2 + 4 + 8 + 16, the five low bits, one for each day.
    settings.alarm_days = 31;  // Monday to Friday
    settings.alarm_ramp_minutes = 5;
    settings.alarm_sunrise = true;
    settings.alarm_volume = 0.6f;
    settings.volume = 0.3f;
    settings.muted = true;
    settings.mode = 12;
    alarm.setSleepMinutes(30, 0);
    struct Row {
        double now;
        std::time_t wall;
        bool ring;
        float volume;
        float brightness;
    };
    const std::time_t seven = monday0659 + 60;
    // With p as the elapsed share of the 300 s ramp, the volume is (0.08 + 0.92 * p) * 0.6 and the
    // brightness 0.12 + 0.88 * p * p. At 150 s p is 0.5, which gives 0.324 and 0.34. The sound
    // thus starts audible and rises evenly, while the light starts slowly.
    const Row rows[] = {
        {0, monday0659, false, 0.0f, 1.0f},  // muted, before the alarm
        {60, seven, true, 0.08f * 0.6f, 0.12f},
        {61, seven + 1, false, (0.92f / 300 + 0.08f) * 0.6f, 0.88f / 90000 + 0.12f},
        {210, seven + 150, false, (0.92f * 0.5f + 0.08f) * 0.6f, 0.88f * 0.25f + 0.12f},
        {360, seven + 300, false, 0.6f, 1.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.now);
        const SleepAlarm::Requests requests = step(row.now, row.wall);
        EXPECT_EQ(requests.ring, row.ring);
        EXPECT_NEAR(alarm.appliedVolume, row.volume, kEps);
        EXPECT_NEAR(alarm.brightness, row.brightness, kEps);
    }
    // The test began muted and in mode 12; the alarm has replaced both, otherwise it would ring
    // unheard and without its sunrise.
    EXPECT_FALSE(settings.muted);
    EXPECT_EQ(settings.mode, SleepAlarm::kSunriseMode);
    EXPECT_LT(alarm.sleepAt, 0);                // the alarm ends the sleep timer
    EXPECT_FLOAT_EQ(settings.volume, 0.6f);     // reached: the setting follows
    EXPECT_EQ(alarm.nextAlarm, utc(2026, 12, 15, 7, 0));  // searched again from a minute later
    EXPECT_TRUE(alarm.ringing());
    // The alarm rang at frame second 60, so this is 1801 s later, just past the 1800 s for which
    // it counts as ringing.
    step(60 + 1801, seven + 1801);
    EXPECT_FALSE(alarm.ringing());  // half an hour later it no longer counts as ringing
}

TEST_F(SleepAlarmTest, SnoozeRingsNineMinutesLaterAndStopEndsIt) {
    settings.alarm_enabled = true;
    settings.alarm_minutes = 7 * 60;
    settings.alarm_ramp_minutes = 0;
    settings.alarm_sunrise = false;
    settings.alarm_volume = 0.7f;
    const std::time_t seven = monday0659 + 60;
    // A step before seven is needed: from it the alarm finds 07:00 as its next time. One that
    // first runs after the alarm time looks ahead to a later day.
    step(0, monday0659);
    EXPECT_TRUE(step(60, seven).ring);
    EXPECT_NEAR(alarm.appliedVolume, 0.7f, kEps);  // no ramp: full volume at once
    EXPECT_NEAR(alarm.brightness, 1.0f, kEps);     // no sunrise
    // The first argument asks for a snooze, the second says whether something plays; the return
    // value tells the caller to pause.
    EXPECT_TRUE(alarm.endRinging(true, true, seven));  // playing: the caller pauses
    EXPECT_FALSE(alarm.ringing());
    struct Row {
        std::time_t wall;
        bool ring;
    };
    // Nine minutes are 540 s: silent at 539, ringing at 540, and no second ring at 600.
    const Row rows[] = {{seven + 60, false}, {seven + 539, false}, {seven + 540, true}, {seven + 600, false}};
    double now = 60;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wall - seven);
        // The frame clock moves one second a row while the wall clock jumps by minutes, so the
        // snooze has to follow the wall clock.
        EXPECT_EQ(step(now += 1, row.wall).ring, row.ring);
    }
    EXPECT_FALSE(alarm.endRinging(false, false, seven + 601));  // stop while nothing plays: no pause
    EXPECT_FALSE(alarm.ringing());
    EXPECT_FALSE(step(now += 1, seven + 1140).ring);  // a stop arms no repeat
}

TEST_F(SleepAlarmTest, ScheduleRules) {
    settings.alarm_enabled = true;
    settings.alarm_minutes = 7 * 60;
    struct Row {
        const char* what;
        std::time_t firstStep;
        bool fresh;
        bool ring;
    };
    const Row rows[] = {
        {"started a few minutes after the alarm time", utc(2026, 12, 14, 7, 3), false, false},
        {"Saturday is not an alarm day", utc(2026, 12, 19, 7, 0), false, false},
        {"a fresh start never rings", utc(2026, 12, 14, 7, 0), true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new alarm for each row, so that no next alarm time found in an earlier row is left
        // over.
        alarm = SleepAlarm{};
        fresh = row.fresh;
        // The steps lie a minute before the row's time, on it and a second after it, so a late
        // reaction to the crossing would show too.
        EXPECT_FALSE(step(0, row.firstStep - 60).ring);
        EXPECT_FALSE(step(1, row.firstStep).ring);
        EXPECT_EQ(step(2, row.firstStep + 1).ring, row.ring);
    }
    // The computer slept through the alarm: 40 minutes late it is dropped, the next one is tomorrow's.
    alarm = SleepAlarm{};
    // The last row left this true, which would keep the alarm silent for the wrong reason.
    fresh = false;
    step(0, monday0659);
    EXPECT_FALSE(step(1, monday0659 + 60 + 2400).ring);
    EXPECT_EQ(alarm.nextAlarm, utc(2026, 12, 15, 7, 0));
    // A changed time is taken on the next frame.
    settings.alarm_minutes = 8 * 60;
    step(2, monday0659 + 60 + 2401);
    // The wall clock stands at 07:40:01, so 08:00 is still ahead today and the next alarm moves
    // back from the 15th to the 14th.
    EXPECT_EQ(alarm.nextAlarm, utc(2026, 12, 14, 8, 0));
}

TEST(AlarmStation, LastFavouriteWithTheAddressElseMadeFromTheSettings) {
    Settings settings;
    // Without an address in the settings there is no station to play.
    EXPECT_FALSE(alarmStation(settings, {}).has_value());
    settings.alarm_station_url = "http://127.0.0.1/stream";
    settings.alarm_station_name = "Wecker";
    Station first;
    first.name = "Erste";
    first.url = settings.alarm_station_url;
    first.tags = "jazz";
    Station other;
    other.url = "http://127.0.0.1/other";
    Station last = first;
    last.name = "Letzte";
    // The only favourite has another address, so name and address come from the settings.
    const auto made = alarmStation(settings, {other});
    ASSERT_TRUE(made.has_value());
    EXPECT_EQ(made->name, "Wecker");
    EXPECT_EQ(made->url, settings.alarm_station_url);
    // Two favourites share the address; the later one wins and brings its own name and tags, not
    // the name from the settings.
    const auto favourite = alarmStation(settings, {first, other, last});
    ASSERT_TRUE(favourite.has_value());
    EXPECT_EQ(favourite->name, "Letzte");
    EXPECT_EQ(favourite->tags, "jazz");
}

TEST(UpdateScheduleTest, DailyCheckAfterEightSecondsLookingOnceAMinute) {
    Settings settings;
    const std::time_t day = utc(2026, 12, 14, 12, 0);
    // At `day` 86300 s have passed since the last check, at day + 200 it is 86500 s, more than the
    // 86400 of a day.
    settings.update_last_check = static_cast<double>(day - 86400 + 100);  // due in 100 s of wall clock
    UpdateSchedule schedule;
    struct Row {
        const char* what;
        double now;
        std::time_t wall;
        bool due;
    };
    // One schedule runs through all rows. The frame clock spaces the looks: the first at 8 s, the
    // next no earlier than 68 s, so the row at 30 s is refused although a day has passed. The wall
    // clock decides whether a check is due.
    const Row rows[] = {
        {"too early after start", 7.9, day + 200, false},
        {"first look: not yet a day", 8.0, day, false},
        {"looks only once a minute", 30.0, day + 200, false},
        {"next look: a day has passed", 68.0, day + 200, true},
        {"checked just now", 128.0, day + 260, false},
        {"the clock went back", 188.0, day - 5000, true},
        {"after that, a day from the new time", 248.0, day - 4000, false},
        {"a day from the new time", 308.0, day - 5000 + 86400, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A due check also stores the wall time as the last check, which the following rows are
        // measured against. The last row is exactly 86400 s after the stored day - 5000, and that
        // is enough.
        EXPECT_EQ(schedule.due(settings, row.now, row.wall, false), row.due);
    }
    EXPECT_DOUBLE_EQ(settings.update_last_check, static_cast<double>(day - 5000 + 86400));
    settings.update_check = false;
    settings.update_last_check = 0;
    // With 0 as the last check one is long overdue, so only the switch holds it back.
    EXPECT_FALSE(schedule.due(settings, 1000, day, false));  // switched off
    settings.update_check = true;
    EXPECT_FALSE(schedule.due(settings, 1000, day, true));   // a fresh start
    // Same frame time as the two refusals above: neither of them may use up the look for this
    // minute.
    EXPECT_TRUE(schedule.due(settings, 1000, day, false));
}

}  // namespace
}  // namespace velm
