// The computed parts of the playback and extras pages: the equalizer curve's levels and placement,
// the preset preview, the sleep countdown line and the next-alarm line under a fixed time zone.
#include <gtest/gtest.h>

#include "core/I18n.h"
#include "core/Settings.h"
#include "playback/Equalizer.h"
#include "settingswindow/Pages.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace velm {
namespace {

using namespace settingswindow;

TEST(SoundPagePartsTest, CurveFollowsTheEqualizerResponseOnlyWhileItIsOn) {
    Settings settings;
    settings.eq_gains = {6, -5, 4, 2, 0.3f, -3, 1, 3, 5, -6};
    settings.eq_enabled = true;
    int nonZero = 0;
    for (int i = 0; i < kCurvePoints; ++i) {
        const float f = 20.0f * std::pow(1000.0f, i / 120.0f);
        const float expected = Equalizer::responseDb(settings.eq_gains, f, 48000.0f);
        EXPECT_FLOAT_EQ(curveLevel(settings, i), expected) << "point " << i;
        nonZero += std::fabs(expected) > 0.1f;
    }
    EXPECT_GT(nonZero, 100);
    // The curve runs from 20 Hz: the 31 Hz boost shows at its start, the 16 kHz cut at point 116.
    EXPECT_GT(curveLevel(settings, 0), 2.0f);
    EXPECT_LT(curveLevel(settings, 116), -2.0f);

    settings.eq_enabled = false;  // off: flat on the zero line whatever the gains
    for (int i = 0; i < kCurvePoints; ++i) EXPECT_EQ(curveLevel(settings, i), 0.0f);
}

TEST(SoundPagePartsTest, TinyGainsAreIgnoredAndLargeLevelsAreClampedToTheMargin) {
    Settings settings;
    settings.eq_enabled = true;
    settings.eq_gains.fill(0.05f);
    for (int i = 0; i < kCurvePoints; ++i) EXPECT_EQ(curveLevel(settings, i), 0.0f);
    settings.eq_gains.fill(-0.05f);
    for (int i = 0; i < kCurvePoints; ++i) EXPECT_EQ(curveLevel(settings, i), 0.0f);

    settings.eq_gains = {12, 12, 12, 12, 0, 0, 0, 0, 0, 0};
    float peak = 0;
    for (int i = 0; i < kCurvePoints; ++i) peak = std::max(peak, curveLevel(settings, i));
    EXPECT_GT(peak, 15.0f);
    EXPECT_EQ(curveOffset(peak), 1.0f);
    EXPECT_EQ(curveOffset(-peak), -1.0f);
    EXPECT_FLOAT_EQ(curveOffset(7.5f), 0.5f);
    EXPECT_FLOAT_EQ(curveOffset(-15.0f), -1.0f);
    EXPECT_EQ(curveOffset(0.0f), 0.0f);
}

TEST(SoundPagePartsTest, PresetPreviewNamesThePresetOrCustom) {
    i18n::setGerman(true);
    EXPECT_STREQ(presetPreview(1), "Mehr Bass");
    EXPECT_STREQ(presetPreview(9), "Leise hören");
    for (int outside : {-1, 10, 99}) EXPECT_STREQ(presetPreview(outside), "Eigene") << outside;
    const std::array<float, 10> bass{6, 5, 4, 2, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(kPresets[1].gains, bass);
    i18n::setGerman(false);
    EXPECT_STREQ(presetPreview(-1), "Custom");
    EXPECT_STREQ(presetPreview(2), "Treble boost");
    i18n::setGerman(true);
}

TEST(ExtrasPagePartsTest, SleepLineCountsDownWholeSeconds) {
    i18n::setGerman(true);
    EXPECT_EQ(sleepLine(125.7).rfind("Noch 2:05 – ", 0), 0u) << sleepLine(125.7);
    EXPECT_EQ(sleepLine(0.4).rfind("Noch 0:00", 0), 0u);
    EXPECT_EQ(sleepLine(5400).rfind("Noch 90:00", 0), 0u);
    EXPECT_EQ(sleepLine(-1), "Taste Z stellt ihn schnell: 15, 30, 60, 90 Minuten, aus.");
    i18n::setGerman(false);
    EXPECT_EQ(sleepLine(125.7).rfind("2:05 left", 0), 0u);
    i18n::setGerman(true);
}

class NextAlarmLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        if (old != nullptr) savedZone = old;
        hadZone = old != nullptr;
        setenv("TZ", "CET-1", 1);  // a fixed zone an hour east of UTC, no daylight saving
        tzset();
        i18n::setGerman(true);
    }
    void TearDown() override {
        if (hadZone) setenv("TZ", savedZone.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    std::string savedZone;
    bool hadZone = false;
};

TEST_F(NextAlarmLineTest, TuesdayAlarmFromTuesdayMorning) {
    Settings settings;
    settings.alarm_enabled = true;
    settings.alarm_minutes = 420;
    settings.alarm_days = 1 << 1;  // Tuesday only
    // Tuesday 2 January 2024, 06:00 and 07:00 local (05:00 and 06:00 UTC).
    const std::time_t six = 1704171600;
    const std::time_t seven = six + 3600;
    EXPECT_EQ(nextAlarmLine(settings, six), "Nächster Wecker: Di, 07:00 Uhr");
    EXPECT_EQ(nextAlarm(settings, six), std::optional<std::time_t>(seven));
    // From 07:00 exactly the next one is a week later; the line reads the same.
    EXPECT_EQ(nextAlarmLine(settings, seven), "Nächster Wecker: Di, 07:00 Uhr");
    EXPECT_EQ(nextAlarm(settings, seven), std::optional<std::time_t>(seven + 7 * 86400));

    settings.alarm_days = 1 << 6;  // Sunday: the line names the computed date's weekday
    EXPECT_EQ(nextAlarmLine(settings, six), "Nächster Wecker: So, 07:00 Uhr");
    i18n::setGerman(false);
    EXPECT_EQ(nextAlarmLine(settings, six), "Next alarm: Su, 07:00");
    i18n::setGerman(true);

    settings.alarm_days = 0;  // no day chosen: no line
    EXPECT_EQ(nextAlarmLine(settings, six), "");
    settings.alarm_days = 127;
    settings.alarm_enabled = false;
    EXPECT_EQ(nextAlarmLine(settings, six), "");
}

}  // namespace
}  // namespace velm
