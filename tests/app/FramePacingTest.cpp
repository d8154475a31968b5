// The frame-rate target, the lowered rate while nobody watches, the renderer's budget and the
// measure of user activity.
#include "app/FramePacing.h"

#include <gtest/gtest.h>

namespace velm {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Pins the timing rules with literal numbers and made-up time points, so no test waits.
// frameRateTarget() turns the setting into a rate, pacedRate() lowers a target, frameBudgetMs()
// gives the renderer's time per frame and pacingSleep() the rest of a period. UserActivity alone
// keeps state between calls: it compares an observation with the one before, so the order of its
// steps matters.
TEST(FramePacingTest, TargetsFollowTheFpsSetting) {
    EXPECT_EQ(frameRateTarget(1), 30.0);
    EXPECT_EQ(frameRateTarget(2), 60.0);
    EXPECT_EQ(frameRateTarget(3), 120.0);
    EXPECT_EQ(frameRateTarget(0), 240.0);
    EXPECT_EQ(frameRateTarget(7), 240.0);
    EXPECT_EQ(frameRateTarget(-1), 240.0);
}

TEST(FramePacingTest, BackgroundSaverLowersTheRateOnlyWhileNobodyInteracts) {
    struct Case {
        bool saver, interacting, silent, focused;
        double target, rate;
    };
    // The lowered rate is a ceiling: unfocused music brings 240 down to 30 but leaves 30 as it is.
    // Silence outranks focus, giving 15 even in a focused window.
    const Case cases[] = {
        {false, false, true, false, 60, 60},   // saver off: always the target
        {true, true, true, true, 60, 60},      // someone interacts
        {true, false, true, true, 60, 15},     // silence
        {true, false, false, true, 60, 60},    // music, focused
        {true, false, false, false, 60, 30},   // music, unfocused
        {true, false, false, false, 240, 30},
        {true, false, false, false, 30, 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pacedRate(c.target, c.saver, c.interacting, c.silent, c.focused), c.rate);
    }
}

TEST(FramePacingTest, BudgetFollowsTheSlowerOfRefreshAndTarget) {
    // The budget is 1000 / min(refresh, target): 60 and 240 give 16.7 ms, 144 and 30 give 33.3 ms.
    // A last argument of 0 means that no fixed budget is set.
    EXPECT_FLOAT_EQ(frameBudgetMs(60, 240, false, 0), 1000.0f / 60.0f);
    EXPECT_FLOAT_EQ(frameBudgetMs(120, 240, false, 0), 1000.0f / 120.0f);
    EXPECT_FLOAT_EQ(frameBudgetMs(144, 30, false, 0), 1000.0f / 30.0f);
    EXPECT_EQ(frameBudgetMs(60, 60, true, 0), 0.0f) << "automated runs and the benchmark are not governed";
    EXPECT_EQ(frameBudgetMs(60, 60, true, 50), 50.0f) << "--budget wins in every case";
    EXPECT_EQ(frameBudgetMs(60, 60, false, 50), 50.0f);
}

TEST(FramePacingTest, SleepCountsTheFramesWorkAgainstThePeriod) {
    const SteadyTime start{};
    // A period at 30 lasts 33.3 ms, so 10 ms of work leave 23.3 ms to sleep.
    EXPECT_NEAR(pacingSleep(30, start, start + milliseconds(10)).count(), 1.0 / 30 - 0.010, 1e-9);
    // 40 ms of work overrun the 16.7 ms period; the sleep stops at 0 instead of going negative.
    EXPECT_EQ(pacingSleep(60, start, start + milliseconds(40)).count(), 0.0);
}

TEST(FramePacingTest, CursorButtonsAndKeysCountAsActivity) {
    const SteadyTime start{};
    UserActivity activity(start);
    UserActivity::Input input;
    activity.observe(start + seconds(5), input);
    EXPECT_EQ(activity.idleSeconds(start + seconds(5)), 5.0) << "nothing happened";

    input.cursorX = 10;  // moved, but neither hovered nor focused
    activity.observe(start + seconds(6), input);
    EXPECT_EQ(activity.idleSeconds(start + seconds(6)), 6.0);
    input.cursorX = 20;
    input.hovered = true;
    // The move from 10 to 20 is stamped with 7 s, and the next idle times count from there: 8 - 7
    // = 1, 9 - 7 = 2, 10 - 7 = 3.
    activity.observe(start + seconds(7), input);
    EXPECT_EQ(activity.idleSeconds(start + seconds(8)), 1.0);
    activity.observe(start + seconds(9), input);  // the cursor rests
    EXPECT_EQ(activity.idleSeconds(start + seconds(9)), 2.0);

    input.buttonOrWheel = true;  // a button without the focus does not count
    activity.observe(start + seconds(10), input);
    EXPECT_EQ(activity.idleSeconds(start + seconds(10)), 3.0);
    input.focused = true;
    activity.observe(start + seconds(11), input);
    EXPECT_EQ(activity.idleSeconds(start + seconds(11)), 0.0);

    // With the button cleared and the cursor at rest, only the key can reset the time; without it
    // the idle time would be 20 - 11 = 9 s.
    input.buttonOrWheel = false;
    input.keyTyped = true;  // typing wakes the picture as the mouse does
    activity.observe(start + seconds(20), input);
    EXPECT_EQ(activity.idleSeconds(start + seconds(20)), 0.0);
}

}  // namespace
}  // namespace velm
