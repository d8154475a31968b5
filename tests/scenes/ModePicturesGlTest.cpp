// Faults that show only in the picture of a mode, caught by pixel statistics of its scene target:
// a camera that flies into the fractal it looks at, a sun that colours the sea's haze, a sea that
// stops short of the horizon, spark glows cut into rectangles at their grid cells. The frames are
// driven by a steady synthetic analysis, so time and travel are exact and any moment of a mode can be
// reached with a few large steps.
#include <gtest/gtest.h>

#include "RenderHarness.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace velm::test {
namespace {

constexpr int kBands = 64;
constexpr int kWaveform = 512;

RenderHarness* harness() {
    static std::unique_ptr<RenderHarness> shared = [] {
        auto made = std::make_unique<RenderHarness>();
        if (!made->open(320, 180)) {
            ADD_FAILURE() << made->error;
            return std::unique_ptr<RenderHarness>();
        }
        return made;
    }();
    return shared.get();
}

// A steady mid-loud frame: every band at `band`, no beat, a flat waveform.
struct SteadyFrame {
    std::vector<float> bands;
    std::vector<float> waveform = std::vector<float>(kWaveform, 0.0f);
    AudioFrame frame;
    explicit SteadyFrame(float band) : bands(kBands, band) {
        frame.bands = bands;
        frame.peaks = bands;
        frame.waveform = waveform;
        frame.level = band;
        frame.bass = band;
        frame.mid = band;
        frame.treble = band;
        frame.silent = false;
    }
};

// One scene picture of the scene target, RGB as luminance 0..255, bottom row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<float> red;
    std::vector<float> luma;
    float redAt(int x, int y) const { return red[static_cast<std::size_t>(y * width + x)]; }
    float lumaAt(int x, int y) const { return luma[static_cast<std::size_t>(y * width + x)]; }
};

Picture scenePicture() {
    const Renderer::Target& scene = harness()->renderer.sceneTarget();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(scene.width) * static_cast<std::size_t>(scene.height) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene.framebuffer.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, scene.width, scene.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    Picture out{scene.width, scene.height, {}, {}};
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out.red.push_back(rgba[i]);
        out.luma.push_back(0.2126f * rgba[i] + 0.7152f * rgba[i + 1] + 0.0722f * rgba[i + 2]);
    }
    return out;
}

double standardDeviation(const std::vector<float>& values) {
    double sum = 0;
    double squares = 0;
    for (float v : values) {
        sum += v;
        squares += static_cast<double>(v) * v;
    }
    const double n = static_cast<double>(values.size());
    return std::sqrt(std::max(squares / n - (sum / n) * (sum / n), 0.0));
}

// Mean luminance of the columns [x0, x1) over the rows [y0, y1) (fractions of the picture).
double meanOf(const Picture& p, double x0, double x1, double y0, double y1) {
    double sum = 0;
    int count = 0;
    for (int y = static_cast<int>(y0 * p.height); y < static_cast<int>(y1 * p.height); ++y) {
        for (int x = static_cast<int>(x0 * p.width); x < static_cast<int>(x1 * p.width); ++x) {
            sum += p.lumaAt(x, y);
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

class ModePicturesGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(harness(), nullptr) << "no GL context for the picture tests";
        RenderHarness& h = *harness();
        h.settings = Settings{};
        h.settings.particles = false;  // the star particles would cover the statistics
        h.settings.auto_resolution = false;
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // Renders one frame of `mode` at `width` x `height` after `dt` seconds.
    void step(int mode, const AudioFrame& frame, float dt, int width, int height) {
        harness()->settings.mode = mode;
        harness()->renderFrame(frame, dt, 0, width, height);
    }
};

// Apollonian caves: the camera drifts through the caves for minutes. When its path crosses the
// fractal, every ray stops at once and the frame turns into one flat colour; outside it the caves
// always show spheres of many sizes.
TEST_F(ModePicturesGlTest, ApollonianCameraStaysOutOfTheSpheres) {
    SteadyFrame loud(0.5f);
    double flattest = 1e9;
    double flattestAt = 0;
    for (int i = 0; i < 240; ++i) {
        step(15, loud.frame, 0.5f, 160, 90);
        const double spread = standardDeviation(scenePicture().luma);
        if (spread < flattest) {
            flattest = spread;
            flattestAt = harness()->time;
        }
    }
    EXPECT_GT(flattest, 3.0) << "flat frame at " << flattestAt << " s";
}

// Water in calm music at 320 x 180: `count` pictures 1.7 s apart, after two seconds.
std::vector<Picture> waterPictures(int count) {
    SteadyFrame calm(0.3f);
    std::vector<Picture> pictures;
    for (int i = 0; i < 4 + count; ++i) {
        harness()->settings.mode = 21;
        harness()->renderFrame(calm.frame, i < 4 ? 0.5f : 1.7f, 0, 320, 180);
        if (i >= 4) pictures.push_back(scenePicture());
    }
    return pictures;
}

// Water: the sun's disc reaches below the horizon; the level sky that the sea's haze and the missed
// rays show must not carry it, or a light column runs from the sun to the bottom of the frame.
TEST_F(ModePicturesGlTest, WaterHazeCarriesNoSunColumn) {
    for (const Picture& p : waterPictures(6)) {
        const double centre = meanOf(p, 0.46, 0.54, 0.0, 0.2);
        const double sides = 0.5 * (meanOf(p, 0.25, 0.35, 0.0, 0.2) + meanOf(p, 0.65, 0.75, 0.0, 0.2));
        EXPECT_LT(centre, sides * 1.3);
    }
}

// Water: rays that skim the crests towards the horizon run out of march steps before they meet a
// wave. They end on the sea there, under the fog; painted as the haze over the horizon instead, they
// leave a flat bright band between the sea and the horizon. The horizon lies at 0.43 of the height.
TEST_F(ModePicturesGlTest, WaterSeaReachesTheHorizon) {
    for (const Picture& p : waterPictures(4)) {
        double horizon = 0;
        for (double y = 0.40; y < 0.46; y += 1.0 / p.height) {
            horizon = std::max({horizon, meanOf(p, 0.0, 0.35, y, y + 1.0 / p.height),
                                meanOf(p, 0.65, 1.0, y, y + 1.0 / p.height)});
        }
        const double below = 0.5 * (meanOf(p, 0.0, 0.35, 0.33, 0.39) + meanOf(p, 0.65, 1.0, 0.33, 0.39));
        EXPECT_LT(below, 0.92 * horizon) << "horizon " << horizon;
    }
}

// Campfire: a spark's glow and tail run smoothly to nothing. A glow cut at its grid cell leaves a
// hard horizontal edge several pixels wide where the cell ends (about a hundred in these frames).
TEST_F(ModePicturesGlTest, CampfireSparksHaveNoHardEdges) {
    SteadyFrame loud(0.6f);
    int hardEdges = 0;
    for (int i = 0; i < 4; ++i) {
        step(50, loud.frame, 0.37f, 640, 360);
        const Picture p = scenePicture();
        // Above the flames: the upper third, the middle half of the width.
        for (int y = 2 * p.height / 3; y + 1 < p.height; ++y) {
            int run = 0;
            for (int x = p.width / 4; x < 3 * p.width / 4; ++x) {
                const float jump = std::fabs(p.redAt(x, y + 1) - p.redAt(x, y));
                run = jump > 24.0f ? run + 1 : 0;
                if (run == 4) ++hardEdges;
            }
        }
    }
    EXPECT_LT(hardEdges, 30);  // a few from the tree tops against the sky
}

}  // namespace
}  // namespace velm::test
