// The Mandelbulb flight, the black hole and the jellyfish sea drawn by the real renderer off screen
// under Xvfb (llvmpipe): each renders from the demo signal, is not black, changes over time, still
// moves in silence, leaves no GL error and no non-finite value; their programs build on both
// simulation paths, and they come back cleanly after mode changes.
#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "scenes/ModeCatalog.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace velm::test {
namespace {

// Drives one shared renderer through short runs of fixed 1/30 s frames and holds float snapshots
// of the scene against small thresholds. The harness opens on first use and stays for the whole
// process, so each parameterised test begins by resetting the settings and choosing its mode.
// Frames come either from the harness's own signal or from an all-zero analysis. A last plain test
// uses the same context just to build shader programs.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr float kFrameTime = 1.0f / 30.0f;

// The lambda runs once, on the first call, because a function-local static is initialised a single
// time; later calls return the same harness.
RenderHarness& harness() {
    static std::unique_ptr<RenderHarness> shared = [] {
        auto made = std::make_unique<RenderHarness>();
        if (!made->open(kWidth, kHeight)) {
            ADD_FAILURE() << made->error;
            return std::unique_ptr<RenderHarness>();
        }
        return made;
    }();
    return *shared;
}

class FlightScenesGlTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        RenderHarness& h = harness();
        ASSERT_TRUE(h.renderer.sceneTarget().width >= 0);
        // The harness outlives each test, so the defaults come back here; otherwise a mode set by
        // an earlier test would leak into the next.
        h.settings = Settings{};
        h.settings.particles = false;  // the scene alone
        h.settings.mode = GetParam();
    }
    // Runs even when an ASSERT has ended the body early, so an error raised by its draws still
    // surfaces.
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // Frames of a silent analysis straight through the renderer.
    void renderSilence(int count) {
        RenderHarness& h = harness();
        std::vector<float> bands(64, 0.0f);
        std::vector<float> waveform(512, 0.0f);
        AudioFrame frame;
        frame.bands = bands;
        frame.peaks = bands;
        frame.waveform = waveform;
        for (int i = 0; i < count; ++i) h.renderFrame(frame, kFrameTime);
    }
};

TEST_P(FlightScenesGlTest, RendersFromTheDemoSignalAndChanges) {
    RenderHarness& h = harness();
    for (int i = 0; i < 20; ++i) h.renderFrame(kFrameTime);
    const std::vector<float> first = sceneValues(harness());
    // Taken before the next batch, so it describes the same twentieth frame as the first snapshot.
    // It measures the final output on another scale than the scene values, hence 3.0 against
    // 0.004.
    const double output = meanBrightness(h.pixels());
    for (int i = 0; i < 20; ++i) h.renderFrame(kFrameTime);
    const std::vector<float> second = sceneValues(harness());
    EXPECT_GT(meanOf(first), 0.004) << modeInfo(GetParam()).name;
    EXPECT_GT(output, 3.0) << modeInfo(GetParam()).name;
    EXPECT_GT(meanChange(first, second), 0.001) << modeInfo(GetParam()).name;
    EXPECT_TRUE(allFinite(second)) << modeInfo(GetParam()).name;
}

TEST_P(FlightScenesGlTest, StillMovesInSilence) {
    renderSilence(10);
    const std::vector<float> first = sceneValues(harness());
    // Thirty frames put one second between the snapshots. The limits are half those used with the
    // demo signal.
    renderSilence(30);
    const std::vector<float> second = sceneValues(harness());
    EXPECT_GT(meanOf(second), 0.002) << modeInfo(GetParam()).name;
    EXPECT_GT(meanChange(first, second), 0.0005) << modeInfo(GetParam()).name;
    EXPECT_TRUE(allFinite(second)) << modeInfo(GetParam()).name;
}

TEST_P(FlightScenesGlTest, ComesBackAfterModeChanges) {
    RenderHarness& h = harness();
    // None of the tested modes is 0 or 5, so each step is a real change and the tested mode is
    // entered twice, from two different neighbours. The checks see it 3 frames (0.1 s) after the
    // second entry.
    for (const int mode : {0, GetParam(), 5, GetParam()}) {
        h.settings.mode = mode;
        for (int i = 0; i < 3; ++i) h.renderFrame(kFrameTime);
    }
    EXPECT_GT(meanOf(sceneValues(harness())), 0.002) << modeInfo(GetParam()).name;
    EXPECT_TRUE(allFinite(sceneValues(harness())));
}

// GoogleTest needs unique names without spaces or punctuation; 12 becomes Mode12.
std::string modeName(const ::testing::TestParamInfo<int>& info) {
    return "Mode" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Modes, FlightScenesGlTest, ::testing::Values(12, 20, 29), modeName);

TEST(FlightProgramsGlTest, EveryProgramBuildsOnBothSimulationPaths) {
    ASSERT_TRUE(harness().renderer.sceneTarget().width >= 0);
    const std::vector<std::pair<std::string, std::string>> programs = {
        {"shaders/fullscreen.vert", "shaders/mandelbulb.frag"},
        {"shaders/fullscreen.vert", "shaders/singularity_sky.frag"},
        {"shaders/singularity_points.vert", "shaders/singularity_points.frag"},
        {"shaders/singularity_sheet.vert", "shaders/singularity_sheet.frag"},
        {"shaders/fullscreen.vert", "shaders/singularity_lens.frag"},
        {"shaders/fullscreen.vert", "shaders/medusa.frag"},
        {"shaders/medusa_bell.vert", "shaders/medusa_bell.frag"},
        {"shaders/medusa_strand.vert", "shaders/medusa_strand.frag"},
        {"shaders/medusa_snow.vert", "shaders/medusa_snow.frag"}};
    // Comparing with an empty list instead of a count makes a failure print the entries that did
    // not build.
    EXPECT_EQ(programsFailingOnEitherPath(programs), std::vector<std::string>{});
}

}  // namespace
}  // namespace velm::test
