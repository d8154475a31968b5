/*
 * Pins down the rules that a Settings record keeps: how two records compare, what sanitize does to
 * values outside their range, and which moment nextAlarm picks. The equality cases come first
 * because the sanitize cases compare whole records, so they rely on every kind of member taking
 * part in the comparison. Each sanitize case starts from a default record, changes a few members,
 * sanitizes it and compares it with a second default record that carries only the expected
 * outcome. The alarm cases share a fixture that swaps the process's time zone for a fixed one and
 * puts the old one back, since local time depends on that global state.
 */
#include "core/Settings.h"
#include "support/UtcTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

namespace velm {
namespace {

using test::utc;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The sanitize table needs this: its expected records are built from defaults and never sanitized
// themselves, so a default outside its range would make unrelated cases fail.
TEST(SettingsTest, DefaultsCompareEqualAndAreAlreadySane) {
    const Settings defaults;
    Settings copy = defaults;
    EXPECT_EQ(copy, defaults);
    sanitize(copy);
    EXPECT_EQ(copy, defaults);
}

TEST(SettingsTest, EqualityLooksAtEveryKindOfMember) {
    const Settings defaults;
    // Each change touches one member, so a comparison that skips that member is caught by its own
    // pass of the loop. Arrays are probed away from their first element (colour 2, gain 9) to show
    // that the comparison runs on past the start.
    const std::function<void(Settings&)> changes[] = {
        [](Settings& s) { s.language = 2; },
        [](Settings& s) { s.show_splash = false; },
        [](Settings& s) { s.smoothing = 0.56f; },
        [](Settings& s) { s.custom_colors[2].b = 0.5f; },
        [](Settings& s) { s.eq_gains[9] = 1.0f; },
        [](Settings& s) { s.alarm_station_name = "x"; },
        [](Settings& s) { s.usage_seconds = 1.0; },
        [](Settings& s) { s.donation_hint_disabled = true; },
    };
    for (const auto& change : changes) {
        Settings changed = defaults;
        change(changed);
        EXPECT_FALSE(changed == defaults);
    }
    // Floats compare by value, not by bytes: -0.0f and 0.0f have different bits but count as
    // equal, so a bytewise comparison of the record would fail here.
    Settings negativeZero = defaults;
    negativeZero.sensitivity_db = -0.0f;
    EXPECT_EQ(negativeZero, defaults);
    // NaN equals nothing, itself included, so a record holding one differs even from itself. The
    // sanitize cases profit from this: a NaN that sanitize left in place could not pass their
    // comparison.
    Settings notANumber = defaults;
    notANumber.glow = kNan;
    EXPECT_FALSE(notANumber == notANumber);
}

// One sanitize rule: `set` puts values in, `expect` applies the expected outcome to a default record,
// and the sanitised record must equal it (so no other field may move).
struct SanitizeCase {
    // Becomes the last part of the test's name, so it has to be unique within the table and made
    // of letters, digits and underscores, as GoogleTest demands.
    const char* name;
    std::function<void(Settings&)> set;
    // Applied to a fresh default record, not to the result. An empty function therefore means that
    // everything put in by `set` must fall back to its default.
    std::function<void(Settings&)> expect;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SanitizeCase. Without it a failure would print the bytes of the struct.
void PrintTo(const SanitizeCase& c, std::ostream* os) { *os << c.name; }

class SanitizeTest : public ::testing::TestWithParam<SanitizeCase> {};

TEST_P(SanitizeTest, BringsValuesIntoRangeAndIsIdempotent) {
    Settings actual;
    GetParam().set(actual);
    sanitize(actual);
    Settings expected;
    GetParam().expect(expected);
    EXPECT_EQ(actual, expected);
    // A second pass must change nothing. This catches rules that feed each other, where the result
    // of one would be moved again by another on the next run.
    Settings again = actual;
    sanitize(again);
    EXPECT_EQ(again, actual);
}

// The longest token that is kept and the shortest that is emptied. At namespace scope the table's
// lambdas can use them without a capture.
const std::string k64(64, 't');
const std::string k65(65, 't');

INSTANTIATE_TEST_SUITE_P(
    Boundaries, SanitizeTest,
    ::testing::Values(
        SanitizeCase{"BandCountLow", [](Settings& s) { s.band_count = 8; }, [](Settings& s) { s.band_count = 16; }},
        SanitizeCase{"BandCount17", [](Settings& s) { s.band_count = 17; }, [](Settings& s) { s.band_count = 17; }},
        SanitizeCase{"BandCountHigh", [](Settings& s) { s.band_count = 300; }, [](Settings& s) { s.band_count = 256; }},
        SanitizeCase{"CycleZero", [](Settings& s) { s.cycle_seconds = 0; }, [](Settings& s) { s.cycle_seconds = 5; }},
        SanitizeCase{"CycleSix", [](Settings& s) { s.cycle_seconds = 6; }, [](Settings& s) { s.cycle_seconds = 6; }},
        SanitizeCase{"CycleHigh", [](Settings& s) { s.cycle_seconds = 601; }, [](Settings& s) { s.cycle_seconds = 600; }},
        SanitizeCase{"Port80", [](Settings& s) { s.remote_port = 80; }, [](Settings& s) { s.remote_port = 1024; }},
        SanitizeCase{"Port1025", [](Settings& s) { s.remote_port = 1025; }, [](Settings& s) { s.remote_port = 1025; }},
        SanitizeCase{"Port70000", [](Settings& s) { s.remote_port = 70000; },
                     [](Settings& s) { s.remote_port = 65000; }},
        SanitizeCase{"VideoFps44", [](Settings& s) { s.video_fps = 44; }, [](Settings& s) { s.video_fps = 30; }},
        SanitizeCase{"VideoFps45", [](Settings& s) { s.video_fps = 45; }, [](Settings& s) { s.video_fps = 60; }},
        SanitizeCase{"VideoFps120", [](Settings& s) { s.video_fps = 120; }, [](Settings& s) { s.video_fps = 60; }},
        SanitizeCase{"TitlesOffFoldIntoSeconds",
                     [](Settings& s) {
                         // Two members fold into one: zero seconds now stands for titles switched
                         // off. The expected record leaves show_titles at its default, so the
                         // switch itself must be back on afterwards, and the 12 seconds are lost.
                         s.show_titles = false;
                         s.title_seconds = 12;
                     },
                     [](Settings& s) { s.title_seconds = 0; }},
        SanitizeCase{"TitleSecondsHigh", [](Settings& s) { s.title_seconds = 40; },
                     [](Settings& s) { s.title_seconds = 30; }},
        SanitizeCase{"LanguageExtremes",
                     [](Settings& s) {
                         // The ends of int show that the bounds are found by comparing, not by
                         // arithmetic that could overflow.
                         s.language = std::numeric_limits<int>::max();
                         s.fps_mode = std::numeric_limits<int>::min();
                     },
                     [](Settings& s) {
                         s.language = 2;
                         s.fps_mode = 0;
                     }},
        SanitizeCase{"ZeroOrOneIntegers",
                     [](Settings& s) {
                         // 7 and 2 come down to 1. mic_style is absent from the expected side, so
                         // -3 has to land on its default.
                         s.audio_source = 7;
                         s.mic_style = -3;
                         s.clock_style = 2;
                     },
                     [](Settings& s) {
                         s.audio_source = 1;
                         s.clock_style = 1;
                     }},
        SanitizeCase{"EqPresetOwnGainsStays", [](Settings& s) { s.eq_preset = -1; },
                     [](Settings& s) { s.eq_preset = -1; }},
        SanitizeCase{"EqPresetBelowOwn", [](Settings& s) { s.eq_preset = -2; }, [](Settings& s) { s.eq_preset = -1; }},
        SanitizeCase{"EqGains",
                     [](Settings& s) {
                         // Gains treat non-finite values unlike the other floats: both infinities
                         // and NaN go back to the default instead of to the nearest bound. Finite
                         // ones are clamped to -12..12, so 20 becomes 12, -12.5 becomes -12 and
                         // 11.5 stays.
                         s.eq_gains[0] = kInf;
                         s.eq_gains[1] = 20.0f;
                         s.eq_gains[2] = -kInf;
                         s.eq_gains[3] = kNan;
                         s.eq_gains[4] = -12.5f;
                         s.eq_gains[5] = 11.5f;
                     },
                     [](Settings& s) {
                         s.eq_gains[1] = 12.0f;
                         s.eq_gains[4] = -12.0f;
                         s.eq_gains[5] = 11.5f;
                     }},
        SanitizeCase{"FloatClamps",
                     [](Settings& s) {
                         s.render_scale = 0.2f;
                         s.sensitivity_db = 30.0f;
                         s.alarm_volume = 0.0f;
                         // Here an infinity counts as merely too large or too small and takes the
                         // nearest bound, 3 for the speed and 1 for the crossfade.
                         s.wled_speed = kInf;
                         s.crossfade_seconds = -kInf;
                     },
                     [](Settings& s) {
                         s.render_scale = 0.5f;
                         s.sensitivity_db = 12.0f;
                         s.alarm_volume = 0.05f;
                         s.wled_speed = 3.0f;
                         s.crossfade_seconds = 1.0f;
                     }},
        SanitizeCase{"FloatNotANumberTakesLowerBound",
                     [](Settings& s) {
                         // Every ordered comparison with NaN is false, so a plain clamp would pass
                         // it through. The lower bound is used instead, and that is not zero
                         // everywhere: the brightness ends at 0.05.
                         s.volume = kNan;
                         s.light_brightness = kNan;
                     },
                     [](Settings& s) {
                         s.volume = 0.0f;
                         s.light_brightness = 0.05f;
                     }},
        SanitizeCase{"Colors",
                     [](Settings& s) {
                         // Each channel is clamped to 0..1 by itself, NaN giving 0, so the valid
                         // 0.25 survives between two bad neighbours.
                         s.custom_colors[1] = Color3{1.5f, -0.1f, kNan};
                         s.light_color = Color3{-1.0f, 0.25f, 2.0f};
                     },
                     [](Settings& s) {
                         s.custom_colors[1] = Color3{1.0f, 0.0f, 0.0f};
                         s.light_color = Color3{0.0f, 0.25f, 1.0f};
                     }},
        SanitizeCase{"AlarmDaysHighBits", [](Settings& s) { s.alarm_days = 255; },
                     [](Settings& s) { s.alarm_days = 127; }},
        SanitizeCase{"AlarmDaysNegative", [](Settings& s) { s.alarm_days = -1; },
                     [](Settings& s) { s.alarm_days = 127; }},
        SanitizeCase{"AlarmMinutes", [](Settings& s) { s.alarm_minutes = 1440; },
                     [](Settings& s) { s.alarm_minutes = 1439; }},
        SanitizeCase{"StationFtp", [](Settings& s) { s.alarm_station_url = "ftp://radio.example/x"; },
                     [](Settings&) {}},
        SanitizeCase{"StationCapitalScheme", [](Settings& s) { s.alarm_station_url = "HTTP://radio.example/x"; },
                     [](Settings&) {}},
        SanitizeCase{"StationHttp", [](Settings& s) { s.alarm_station_url = "http://radio.example/x"; },
                     [](Settings& s) { s.alarm_station_url = "http://radio.example/x"; }},
        SanitizeCase{"StationHttps", [](Settings& s) { s.alarm_station_url = "https://radio.example/x"; },
                     [](Settings& s) { s.alarm_station_url = "https://radio.example/x"; }},
        SanitizeCase{"Token64Stays", [](Settings& s) { s.remote_token = k64; },
                     [](Settings& s) { s.remote_token = k64; }},
        SanitizeCase{"Token65Emptied", [](Settings& s) { s.remote_token = k65; }, [](Settings&) {}},
        SanitizeCase{"UnruledValuesStay",
                     [](Settings& s) {
                         // Members without a rule must come through untouched, even negative or
                         // very long ones.
                         s.wled_fx = -50;
                         s.window_x = -7000;
                         s.alarm_station_name = std::string(500, 'n');
                     },
                     [](Settings& s) {
                         s.wled_fx = -50;
                         s.window_x = -7000;
                         s.alarm_station_name = std::string(500, 'n');
                     }},
        SanitizeCase{"CountersNotNegative",
                     [](Settings& s) {
                         s.update_last_check = -5.0;
                         s.usage_seconds = std::numeric_limits<double>::quiet_NaN();
                         s.update_skipped = -1;
                     },
                     [](Settings&) {}},
        SanitizeCase{"WindowSize",
                     [](Settings& s) {
                         s.window_width = 10;
                         s.window_height = 20000;
                     },
                     [](Settings& s) {
                         s.window_width = 320;
                         s.window_height = 16384;
                     }},
        SanitizeCase{"LightSides",
                     [](Settings& s) {
                         // The left side is missing from the expected record because -1 has to end
                         // at its default; the other two stop at their upper bounds.
                         s.wled_side_left = -1;
                         s.wled_side_bottom = 2001;
                         s.wled_leds = 5000;
                     },
                     [](Settings& s) {
                         s.wled_side_bottom = 2000;
                         s.wled_leds = 4096;
                     }}),
    [](const ::testing::TestParamInfo<SanitizeCase>& info) { return std::string(info.param.name); });

// nextAlarm under a fixed zone with daylight saving (Central European rules, written out so no zone
// database is needed). Expected moments are given in UTC.
class NextAlarmTest : public ::testing::Test {
protected:
    // In a POSIX zone text the sign is reversed, so CET-1 lies one hour ahead of UTC. tzset has to
    // follow setenv for the C library to take up the new zone.
    void SetUp() override {
        // Copied into a string because the setenv below may invalidate the pointer that getenv
        // returned.
        if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
        ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        ::tzset();
        settings_.alarm_enabled = true;
    }

    void TearDown() override {
        if (savedTz_) {
            ::setenv("TZ", savedTz_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    Settings settings_;
    // Empty when TZ was not set at all, which differs from being set to an empty text; TearDown
    // restores either state.
    std::optional<std::string> savedTz_;
};

TEST_F(NextAlarmTest, WeekdaysAtSevenInWinter) {
    settings_.alarm_minutes = 420;
    // Bit 0 is Monday, so 31 (bits 0 to 4) means Monday to Friday. The 420 minutes after midnight
    // are 07:00 local, 06:00 UTC in winter.
    settings_.alarm_days = 31;
    // Friday 16 January 2026, 08:00 local (UTC+1): the next weekday is Monday.
    EXPECT_EQ(nextAlarm(settings_, utc(2026, 1, 16, 7, 0)), utc(2026, 1, 19, 6, 0));
    // Monday 06:59:59 local: the same morning.
    EXPECT_EQ(nextAlarm(settings_, utc(2026, 1, 19, 5, 59, 59)), utc(2026, 1, 19, 6, 0));
    // Exactly at the alarm: strictly later, so Tuesday.
    EXPECT_EQ(nextAlarm(settings_, utc(2026, 1, 19, 6, 0)), utc(2026, 1, 20, 6, 0));
    // New Year's Eve (Wednesday) after the alarm: Thursday 1 January of the next year.
    EXPECT_EQ(nextAlarm(settings_, utc(2025, 12, 31, 7, 0)), utc(2026, 1, 1, 6, 0));
}

TEST_F(NextAlarmTest, OnlySundayAfterTheAlarmWaitsAWholeWeek) {
    settings_.alarm_minutes = 420;
    // Bit 6 is Sunday. With today's alarm already past, the search has to reach the same weekday
    // seven days on; one that stopped after six days would find nothing.
    settings_.alarm_days = 1 << 6;
    // Sunday 18 January 2026, 10:00 local.
    EXPECT_EQ(nextAlarm(settings_, utc(2026, 1, 18, 9, 0)), utc(2026, 1, 25, 6, 0));
}

// The alarm follows the wall clock, not a fixed 24 hours: from 07:00 on 28 March to 07:00 on 29
// March only 23 hours pass, so adding 86400 seconds would ring at 08:00.
TEST_F(NextAlarmTest, KeepsTheLocalTimeAcrossClockChanges) {
    settings_.alarm_minutes = 420;
    settings_.alarm_days = 127;
    // Clocks go forward in the night to Sunday 29 March 2026: 07:00 is then UTC+2.
    EXPECT_EQ(nextAlarm(settings_, utc(2026, 3, 28, 7, 0)), utc(2026, 3, 29, 5, 0));
    EXPECT_EQ(nextAlarm(settings_, utc(2026, 3, 29, 5, 0)), utc(2026, 3, 30, 5, 0));
    // Clocks go back in the night to Sunday 25 October 2026: 07:00 is then UTC+1 again.
    EXPECT_EQ(nextAlarm(settings_, utc(2026, 10, 24, 6, 0)), utc(2026, 10, 25, 6, 0));
    // Only Mondays: from the Friday before the change to the Monday after it.
    settings_.alarm_days = 1;
    // The change lies between now and the alarm, so the offset must be that of the target day:
    // with Friday's UTC+1 the result would be 06:00 UTC, an hour late.
    EXPECT_EQ(nextAlarm(settings_, utc(2026, 3, 27, 12, 0)), utc(2026, 3, 30, 5, 0));
}

TEST_F(NextAlarmTest, NothingWhenOffOrNoWeekdayChosen) {
    const std::time_t now = utc(2026, 1, 16, 7, 0);
    settings_.alarm_days = 0;
    EXPECT_EQ(nextAlarm(settings_, now), std::nullopt);
    // The record is not sanitized here, so nextAlarm itself has to ignore the bits above Sunday.
    settings_.alarm_days = 128;  // only a bit beyond Sunday
    EXPECT_EQ(nextAlarm(settings_, now), std::nullopt);
    settings_.alarm_days = 127;
    settings_.alarm_enabled = false;
    EXPECT_EQ(nextAlarm(settings_, now), std::nullopt);
}

}  // namespace
}  // namespace velm
