#include "app/SlidingRate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velm {
namespace {

// Frames of `seconds` each for `forSeconds`, as the frame loop hands them over.
void frames(SlidingRate& rate, double seconds, double forSeconds) {
    for (double t = 0; t < forSeconds - 1e-9; t += seconds) rate.add(seconds, 1.0);
}

// The heads-up display's frame rate at steady rates from 3 to 240 frames a second, one second after
// the start and one second after a change (the figure of the old rate must be gone by then).
TEST(SlidingRate, FramesPerSecondAreRightWithinASecondAtAnyRate) {
    struct Case {
        double before;  // frames per second first, for 20 s (0: none)
        double after;   // then this rate for 1 s
    };
    const Case cases[] = {{0, 3}, {0, 7}, {0, 30}, {0, 60}, {0, 144}, {0, 240}, {60, 3},
                          {3, 60}, {240, 7}, {144, 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.before) + " then " + std::to_string(c.after));
        SlidingRate rate;
        if (c.before > 0) frames(rate, 1.0 / c.before, 20.0);
        frames(rate, 1.0 / c.after, 1.0);
        EXPECT_NEAR(rate.rate(), c.after, 0.01 * c.after);
    }
}

// Frames of uneven length count by their time: 10 ms and 90 ms in turn are 20 frames a second,
// not the mean of 100 and 11.
TEST(SlidingRate, UnevenFramesCountByTheirTime) {
    SlidingRate rate;
    for (int i = 0; i < 50; ++i) {
        rate.add(0.010, 1.0);
        rate.add(0.090, 1.0);
    }
    EXPECT_NEAR(rate.rate(), 20.0, 1e-9);
}

// Stretches longer than the window (an export step that renders a large frame for 2 s): the newest
// stretch alone decides, at once.
TEST(SlidingRate, ALongStretchDecidesAtOnce) {
    SlidingRate rate;
    EXPECT_EQ(rate.rate(), 0.0);
    rate.add(0.0, 5.0);  // no time: left out
    EXPECT_EQ(rate.rate(), 0.0);
    for (int i = 0; i < 30; ++i) rate.add(0.12, 0.6);  // 5 seconds of video per second of work
    EXPECT_NEAR(rate.rate(), 5.0, 1e-9);
    rate.add(2.0, 1.0);
    EXPECT_NEAR(rate.rate(), 0.5, 1e-9);
    rate.add(2.0, 3.0);
    EXPECT_NEAR(rate.rate(), 1.5, 1e-9);
}

}  // namespace
}  // namespace velm
