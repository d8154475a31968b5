// Pure per-frame arithmetic of the renderer: the resolution governor, the oscilloscope gain and the
// ambient capture's sizes.
#include "render/AmbientCapture.h"
#include "render/Renderer.h"
#include "render/ResolutionGovernor.h"

#include <gtest/gtest.h>

#include <vector>

namespace velm {
namespace {

// Feeds fixed inputs to three per-frame calculations and checks the results against values worked
// out by hand. The governor keeps state: simulate() calls update() once per 0.01 s frame with a
// constant GPU time and records when the level of mode 5 moves, so the tests can check both the
// order of the steps and their timing. The gain and size functions get what they need as
// arguments, and the gain test passes each result back in itself.
constexpr float kDt = 0.01f;
constexpr float kBudget = 10.0f;
constexpr int kMode = 5;

// Times (seconds from the first update) at which the mode's level changed, and the levels.
struct Steps {
    std::vector<float> times;
    std::vector<int> levels;
};

// The load stays at gpuMs whatever level is chosen, so a step down brings no relief here. A change
// seen after update i is stamped (i + 1) * kDt, the time that has passed once that update has run.
Steps simulate(ResolutionGovernor& governor, float gpuMs, float seconds) {
    Steps steps;
    int level = governor.level[kMode];
    const int frames = static_cast<int>(seconds / kDt);
    for (int i = 0; i < frames; ++i) {
        governor.update(kMode, gpuMs, kBudget, kDt);
        if (governor.level[kMode] != level) {
            level = governor.level[kMode];
            steps.times.push_back(static_cast<float>(i + 1) * kDt);
            steps.levels.push_back(level);
        }
    }
    return steps;
}

TEST(ResolutionGovernorTest, SlowModeStepsDownToHalf) {
    ResolutionGovernor governor;
    const Steps steps = simulate(governor, 0.9f * kBudget, 8.0f);
    // The run goes on for 3.4 s after the fourth step at about 4.6 s, long enough to show a fifth
    // step if this load caused one.
    ASSERT_EQ(steps.levels, (std::vector<int>{1, 2, 3, 4}));
    // 1 s hold after the mode change, then 0.6 s over; after each step 0.4 s hold and 0.6 s over.
    EXPECT_NEAR(steps.times[0], 1.6f, 3 * kDt);
    for (std::size_t i = 1; i < steps.times.size(); ++i) {
        EXPECT_NEAR(steps.times[i] - steps.times[i - 1], 1.0f, 3 * kDt);
    }
    EXPECT_EQ(governor.scaleOf(kMode), 0.5f);
}

TEST(ResolutionGovernorTest, LightModeClimbsBackAfterFiveSeconds) {
    ResolutionGovernor governor;
    governor.level[kMode] = 2;  // 0.72: predicted finer time 0.2 x (0.85 / 0.72)^2, about 28 %
    const Steps steps = simulate(governor, 0.2f * kBudget, 14.0f);
    ASSERT_EQ(steps.levels, (std::vector<int>{1, 0}));
    // 1 s of hold and 5 s of light load give 6.0 s; the next step needs 0.4 s of hold and another
    // 5 s, hence 11.4 s.
    EXPECT_NEAR(steps.times[0], 6.0f, 3 * kDt);
    EXPECT_NEAR(steps.times[1], 11.4f, 3 * kDt);
}

TEST(ResolutionGovernorTest, LevelsArePerModeAndKeptWhenReturning) {
    ResolutionGovernor governor;
    simulate(governor, 0.9f * kBudget, 3.0f);
    const int level = governor.level[kMode];
    // Without a step in the first 3 s, the checks below would only compare the starting level with
    // itself.
    ASSERT_GT(level, 0);
    for (int i = 0; i < 300; ++i) governor.update(7, 0.9f * kBudget, kBudget, kDt);
    EXPECT_EQ(governor.level[kMode], level);
    governor.update(kMode, 0.9f * kBudget, kBudget, kDt);
    EXPECT_EQ(governor.level[kMode], level);
    EXPECT_EQ(governor.scaleOf(kMode), ResolutionGovernor::kSteps[static_cast<std::size_t>(level)]);
}

TEST(ResolutionGovernorTest, NoMeasurementOrNoBudgetChangesNothing) {
    struct Case {
        float gpuMs;
        float budgetMs;
    };
    for (const Case c : {Case{-1.0f, kBudget}, Case{50.0f, 0.0f}}) {
        ResolutionGovernor governor;
        // 1000 frames are 10 s, far more than the 1.6 s after which an overload lowers the level.
        for (int i = 0; i < 1000; ++i) governor.update(kMode, c.gpuMs, c.budgetMs, kDt);
        EXPECT_EQ(governor.level[kMode], 0);
    }
    ResolutionGovernor governor;
    // Mode numbers outside the range leave the governor untouched, so mode keeps its initial -1,
    // and their scale is full size.
    governor.update(52, 50.0f, kBudget, kDt);
    governor.update(-1, 50.0f, kBudget, kDt);
    EXPECT_EQ(governor.mode, -1);
    EXPECT_EQ(governor.scaleOf(52), 1.0f);
}

TEST(OscilloscopeGainTest, ClimbsSlowlyOnSilenceAndFallsFastOnATransient) {
    const std::vector<float> silence(512, 0.0f);
    float gain = 2;
    gain = Renderer::nextXyGain(gain, silence, 0.1f);
    EXPECT_NEAR(gain, 2 + 0.15f * 10, 1e-4);  // 1.5 per second of the gap to 12
    // Each call leaves 0.85 of the gap, so the remaining 8.5 shrinks to almost nothing in 200
    // calls.
    for (int i = 0; i < 200; ++i) gain = Renderer::nextXyGain(gain, silence, 0.1f);
    EXPECT_NEAR(gain, 12, 1e-3);

    std::vector<float> loud(512, 0.0f);
    // A single negative sample sets the target, so magnitude counts and not sign or average. The
    // gain then drops by 0.3 of the gap of 11, from 12 to 8.7.
    loud[100] = -0.9f;  // target 1
    gain = Renderer::nextXyGain(12, loud, 0.1f);
    EXPECT_NEAR(gain, 12 - 0.3f * 11, 1e-4);
}

TEST(AmbientCaptureTest, SizesOfTheReadLevel) {
    struct Case {
        int width, height;
        int halfWidth, halfHeight, level, mipWidth, mipHeight;
    };
    // Halving rounds down but never below 1, as 129 x 1 gives 64 x 1. In these rows the level is
    // the first whose longer side is at most 64: 960 x 540 shifted right by 4 is 60 x 33.
    const Case cases[] = {
        {1920, 1080, 960, 540, 4, 60, 33},
        {100, 100, 50, 50, 0, 50, 50},
        {129, 1, 64, 1, 0, 64, 1},
        {1, 1, 1, 1, 0, 1, 1},
        {3840, 200, 1920, 100, 5, 60, 3},
    };
    for (const Case& c : cases) {
        const AmbientCapture::Sizes s = AmbientCapture::sizesFor(c.width, c.height);
        EXPECT_EQ(s.halfWidth, c.halfWidth) << c.width << "x" << c.height;
        EXPECT_EQ(s.halfHeight, c.halfHeight) << c.width << "x" << c.height;
        EXPECT_EQ(s.mipLevel, c.level) << c.width << "x" << c.height;
        EXPECT_EQ(s.mipWidth, c.mipWidth) << c.width << "x" << c.height;
        EXPECT_EQ(s.mipHeight, c.mipHeight) << c.width << "x" << c.height;
    }
}

}  // namespace
}  // namespace velm
