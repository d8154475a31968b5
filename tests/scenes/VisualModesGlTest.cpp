// The full-screen shader modes and the rain pond, light tunnel, spectral terrain and light bloom
// scenes, drawn by the real renderer off screen under Xvfb (llvmpipe): each renders from the demo
// signal, is not black and changes over time; the ones that keep a base motion still move in
// silence; every program builds on both simulation paths; the cover reaches the modes that show it.
#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "scenes/ModeCatalog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace velm::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr float kFrameTime = 1.0f / 30.0f;
constexpr int kBands = 64;
constexpr int kWaveform = 512;

// The modes of the full-screen shaders and of the four scenes.
constexpr std::array<int, 23> kModesUnderTest = {1,  6,  13, 14, 15, 17, 18, 19, 21, 28, 34, 36,
                                                 37, 40, 43, 44, 45, 46, 50, 4,  48, 49, 51};
// Velm and Mäusekino draw only spectrum and needles: in silence they rest at their base values.
constexpr std::array<int, 21> kMovingInSilence = {6,  13, 14, 15, 17, 18, 19, 21, 34, 36, 37,
                                                  40, 43, 44, 45, 46, 50, 4,  48, 49, 51};

// The shared harness, null when no GL context could be opened.
RenderHarness* openHarness() {
    static std::unique_ptr<RenderHarness> shared = [] {
        auto made = std::make_unique<RenderHarness>();
        if (!made->open(kWidth, kHeight)) {
            ADD_FAILURE() << made->error;
            return std::unique_ptr<RenderHarness>();
        }
        return made;
    }();
    return shared.get();
}

RenderHarness& harness() { return *openHarness(); }

// A silent analysis frame: no bands, no beat, calm.
struct SilentFrame {
    std::vector<float> bands = std::vector<float>(kBands, 0.0f);
    std::vector<float> waveform = std::vector<float>(kWaveform, 0.0f);
    AudioFrame frame;
    SilentFrame() {
        frame.bands = bands;
        frame.peaks = bands;
        frame.waveform = waveform;
        frame.silent = true;
    }
};

class VisualModesGlTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_NE(openHarness(), nullptr) << "no GL context for the visual modes";
        RenderHarness& h = harness();
        h.settings = Settings{};
        h.settings.mode = GetParam();
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }

    // Renders frames of silence (or of the given frame) straight through the renderer.
    void renderFrames(int count, const AudioFrame& frame, GLuint cover = 0) {
        for (int i = 0; i < count; ++i) harness().renderFrame(frame, kFrameTime, cover);
    }
};

TEST_P(VisualModesGlTest, RendersFromTheDemoSignalAndChanges) {
    RenderHarness& h = harness();
    for (int i = 0; i < 20; ++i) h.renderFrame(kFrameTime);
    const std::vector<std::uint8_t> first = scenePixels(harness());
    const double firstOutput = meanBrightness(h.pixels());
    for (int i = 0; i < 20; ++i) h.renderFrame(kFrameTime);
    const std::vector<std::uint8_t> second = scenePixels(harness());
    EXPECT_GT(meanBrightness(first), 1.0) << modeInfo(GetParam()).name;
    EXPECT_GT(firstOutput, 3.0) << modeInfo(GetParam()).name;
    EXPECT_GT(meanDifference(first, second), 0.3) << modeInfo(GetParam()).name;
    EXPECT_TRUE(sceneIsFinite(harness())) << modeInfo(GetParam()).name;
}

// The modes with a base motion of their own.
class SilentModesGlTest : public VisualModesGlTest {};

TEST_P(SilentModesGlTest, StillMovesInSilence) {
    const int mode = GetParam();
    harness().settings.particles = false;  // the star particles move anyway
    SilentFrame silence;
    renderFrames(10, silence.frame);
    const std::vector<std::uint8_t> first = scenePixels(harness());
    renderFrames(30, silence.frame);
    const std::vector<std::uint8_t> second = scenePixels(harness());
    EXPECT_GT(meanBrightness(second), 0.3) << modeInfo(mode).name;
    EXPECT_GT(meanDifference(first, second), 0.1) << modeInfo(mode).name;
    EXPECT_TRUE(sceneIsFinite(harness())) << modeInfo(mode).name;
}

std::string modeName(const ::testing::TestParamInfo<int>& info) {
    return "Mode" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Modes, VisualModesGlTest, ::testing::ValuesIn(kModesUnderTest), modeName);
INSTANTIATE_TEST_SUITE_P(Modes, SilentModesGlTest, ::testing::ValuesIn(kMovingInSilence), modeName);

// The modes that lay the cover into their own picture look different with a cover.
class CoverModesGlTest : public VisualModesGlTest {};

TEST_P(CoverModesGlTest, CoverChangesThePicture) {
    gl::Texture cover = gl::createTexture(GL_TEXTURE_2D);
    std::vector<std::uint8_t> texels(64 * 64 * 4);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = &texels[static_cast<std::size_t>(y * 64 + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 4);
            p[1] = static_cast<std::uint8_t>(255 - y * 4);
            p[2] = ((x / 8 + y / 8) % 2) != 0 ? 255 : 0;
            p[3] = 255;
        }
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    harness().settings.particles = false;
    harness().settings.cover_transition = false;
    harness().settings.cover_backdrop = GetParam() == 37;  // the disco builds the cover in only then
    SilentFrame silence;
    renderFrames(2, silence.frame);
    const std::vector<std::uint8_t> without = scenePixels(harness());
    renderFrames(50, silence.frame, cover.get());  // the cover fades in over 1.2 s
    const std::vector<std::uint8_t> with = scenePixels(harness());
    EXPECT_GT(meanDifference(without, with), 0.5) << modeInfo(GetParam()).name;
}

INSTANTIATE_TEST_SUITE_P(Modes, CoverModesGlTest, ::testing::Values(46, 37, 4, 48, 49), modeName);

TEST(VisualProgramsGlTest, EveryProgramBuildsOnBothSimulationPaths) {
    ASSERT_NE(openHarness(), nullptr) << "no GL context for the visual modes";
    std::vector<std::pair<std::string, std::string>> programs = {
        {"shaders/fullscreen.vert", "shaders/rainpond.frag"},
        {"shaders/tunnel_lines.vert", "shaders/tunnel_lines.frag"},
        {"shaders/landscape.vert", "shaders/landscape.frag"},
        {"shaders/bloom_petal.vert", "shaders/bloom_petal.frag"},
        {"shaders/bloom_points.vert", "shaders/bloom_points.frag"}};
    for (const ModeInfo& row : kModes) {
        if (row.shader != nullptr) programs.emplace_back("shaders/fullscreen.vert", row.shader);
    }
    EXPECT_EQ(programs.size(), 24u);
    EXPECT_EQ(programsFailingOnEitherPath(programs), std::vector<std::string>{});
}

}  // namespace
}  // namespace velm::test
