// The automatic mode change: the timer with and without waiting for a beat, the director, and the
// reset while automatic changing is off.
#include "app/ModeChange.h"

#include <gtest/gtest.h>

#include "scenes/ModeCatalog.h"

namespace velm {
namespace {

// A default frame counts as silence, and silence also ends the wait for a beat, so the flag must
// be cleared here or the on-beat tests would change too early.
AudioFrame music(bool beat = false) {
    AudioFrame frame;
    frame.silent = false;
    frame.beat = beat;
    return frame;
}

// Mode 1 is the starting point of the expected stepMode(1, +1), and 10 seconds is the limit that
// the timer values in the tests are chosen around.
Settings timed(bool onBeat) {
    Settings settings;
    settings.auto_cycle = true;
    settings.director = false;
    settings.cycle_seconds = 10;
    settings.cycle_on_beat = onBeat;
    settings.mode = 1;
    return settings;
}

// Runs whole seconds of frames without a beat; the second at which the mode changed, or -1.
int secondOfChange(const Settings& settings, float& timer, Director& director, int maxSeconds) {
    // The timer and the director belong to the caller and carry over from one call to the next, so
    // the seconds add up.
    for (int second = 1; second <= maxSeconds; ++second) {
        if (automaticModeChange(settings, director, timer, music(), 1.0f, {}) >= 0) return second;
    }
    return -1;
}

TEST(ModeChangeTest, TimerChangesToTheNextModeInMenuOrder) {
    const Settings settings = timed(false);
    Director director;
    float timer = 0;
    // The tenth step of one second brings the timer to exactly 10, so reaching the limit is
    // enough. The change also sets the timer back to 0.
    EXPECT_EQ(secondOfChange(settings, timer, director, 20), 10);
    EXPECT_EQ(timer, 0.0f);
    timer = 10;
    EXPECT_EQ(automaticModeChange(settings, director, timer, music(), 0.0f, {}), stepMode(1, +1));
}

TEST(ModeChangeTest, OnBeatTheChangeWaitsForABeatOrSilenceAtMostFourSeconds) {
    const Settings settings = timed(true);
    Director director;
    float timer = 0;
    // With steps of one second the timer stands at 14 after the 14th call, which is not yet past
    // the limit; the 15th call exceeds it.
    EXPECT_EQ(secondOfChange(settings, timer, director, 20), 15) << "no beat: after 10 + 4 s";

    // 11 lies inside the waiting window from 10 to 14, and a step of 0 s keeps it there, so only
    // the beat or the silence can cause the change.
    timer = 11;
    EXPECT_EQ(automaticModeChange(settings, director, timer, music(true), 0.0f, {}), stepMode(1, +1));
    timer = 11;
    AudioFrame silence;  // silent by default
    EXPECT_EQ(automaticModeChange(settings, director, timer, silence, 0.0f, {}), stepMode(1, +1));
    timer = 5;
    EXPECT_EQ(automaticModeChange(settings, director, timer, music(true), 0.0f, {}), -1) << "too early";
}

TEST(ModeChangeTest, DirectorDecidesWhenItIsOnAndTheTimerRests) {
    Settings settings = timed(true);
    settings.director = true;
    Director director;
    // Starting at 3 shows both possible mistakes: a running timer would end near 4 after ten steps
    // of 0.1 s, and a reset one at 0.
    float timer = 3;
    for (int i = 0; i < 10; ++i) automaticModeChange(settings, director, timer, music(), 0.1f, "techno");
    EXPECT_EQ(timer, 3.0f);
    EXPECT_TRUE(director.primed);
    EXPECT_GT(director.timeInMode, 0.0f);
}

TEST(ModeChangeTest, OffResetsTheTimerAndTheDirectorsModeState) {
    Settings settings;
    settings.auto_cycle = false;
    Director director;
    // The fields get values that differ from their reset state, so that a field left out of the
    // reset shows up below.
    director.primed = true;
    director.timeInMode = 5;
    director.surgeTime = 2;
    director.pendingTimer = 0.5f;
    director.pendingMode = 7;
    float timer = 30;
    EXPECT_EQ(automaticModeChange(settings, director, timer, music(true), 1.0f, {}), -1);
    EXPECT_EQ(timer, 0.0f);
    EXPECT_FALSE(director.primed);
    EXPECT_EQ(director.timeInMode, 0.0f);
    EXPECT_EQ(director.surgeTime, 0.0f);
    EXPECT_EQ(director.pendingTimer, -1.0f);
    EXPECT_EQ(director.pendingMode, -1);
}

}  // namespace
}  // namespace velm
