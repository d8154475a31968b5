// The finished picture (scene, afterglow, bloom, streak, background, composite) of the renderer-drawn
// modes and a sample of shader modes, from a fixed analysis at a fixed time, compared with pictures
// kept in tests/render/pictures: work that makes the frame cheaper must not change what it shows.
// Mean difference under 1/255 per channel, no pixel off by more than 8/255.
// VELM_WRITE_PICTURES=1 writes the pictures of the current renderer instead of comparing.
#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "render/Image.h"
#include "support/TestPaths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace velm::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kBands = 64;
constexpr int kWaveform = 512;
constexpr float kFrameTime = 1.0f / 30.0f;
// Renderer-drawn modes, then shader modes with noise, ray marching, a 2-D display, and two scenes,
// then the GPU particle modes. Their pictures depend on the modes drawn before them (the spin and
// the simulations' clock go on), so new modes go at the end.
constexpr std::array<int, 26> kModes = {0, 2, 3, 5, 26, 27, 32, 39, 47, 6, 17, 21, 18, 51, 4,
                                        7, 8, 10, 16, 22, 23, 24, 25, 31, 33, 9};

constexpr int kParticles = 32768;

const std::filesystem::path kPictures = std::filesystem::path(velm::test::sourceDir()) / "tests/render/pictures";

// A fixed, lively analysis: a sloping spectrum with ripples, a Lissajous waveform, a half beat.
struct FixedFrame {
    std::vector<float> bands = std::vector<float>(kBands);
    std::vector<float> waveform = std::vector<float>(kWaveform);
    AudioFrame frame;
    FixedFrame() {
        for (int i = 0; i < kBands; ++i) {
            bands[static_cast<std::size_t>(i)] = 0.75f - 0.5f * static_cast<float>(i) / kBands + 0.15f * std::sin(0.7f * static_cast<float>(i));
        }
        for (int i = 0; i < kWaveform; ++i) {
            waveform[static_cast<std::size_t>(i)] = 0.6f * std::sin(0.05f * static_cast<float>(i)) + 0.2f * std::sin(0.31f * static_cast<float>(i));
        }
        frame.bands = bands;
        frame.peaks = bands;
        frame.waveform = waveform;
        frame.level = 0.5f;
        frame.bass = 0.7f;
        frame.mid = 0.45f;
        frame.treble = 0.3f;
        frame.beatPulse = 0.5f;
        frame.silent = false;
    }
};

// A kept picture, bottom row first like the read-back output (the file holds the top row first).
std::vector<std::uint8_t> readPicture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const DecodedImage image = decodeImage(bytes);
    if (image.width != kWidth || image.height != kHeight) return {};
    std::vector<std::uint8_t> rows(image.pixels.size());
    const std::size_t stride = static_cast<std::size_t>(kWidth) * 4;
    for (std::size_t y = 0; y < static_cast<std::size_t>(kHeight); ++y) {
        std::copy_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y * stride), stride,
                    rows.begin() + static_cast<std::ptrdiff_t>((kHeight - 1 - y) * stride));
    }
    return rows;
}

TEST(PostChainPictureTest, PicturesStayTheSame) {
    RenderHarness harness;
    ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
    harness.settings.auto_resolution = false;
    // The particle modes with half as many particles as the picture has pixels: still a field of fine
    // points, where the densest mode's 700 000 would cost most of the test.
    harness.renderer.particleScene().countLimit = kParticles;
    const bool write = std::getenv("VELM_WRITE_PICTURES") != nullptr;
    const FixedFrame fixed;
    for (int mode : kModes) {
        harness.settings.mode = mode;
        harness.time = 12.0;
        for (int i = 0; i < 20; ++i) harness.renderFrame(fixed.frame, kFrameTime);
        const std::vector<std::uint8_t> now = harness.pixels();
        const std::filesystem::path path = kPictures / ("mode-" + std::to_string(mode) + ".png");
        if (write) {
            std::filesystem::create_directories(kPictures);
            ASSERT_TRUE(writePng(path, kWidth, kHeight, now));
            continue;
        }
        const std::vector<std::uint8_t> kept = readPicture(path);
        ASSERT_EQ(kept.size(), now.size()) << path;
        double sum = 0;
        int worst = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (i % 4 == 3) continue;  // alpha
            const int d = std::abs(int(now[i]) - int(kept[i]));
            sum += d;
            worst = std::max(worst, d);
        }
        const double mean = sum / (3.0 * kWidth * kHeight);
        EXPECT_LT(mean, 1.0) << "mode " << mode;
        EXPECT_LE(worst, 8) << "mode " << mode;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A cover with broad colour fields and a few sharp edges, 256 x 256.
DecodedImage testCover() {
    DecodedImage image;
    image.width = 256;
    image.height = 256;
    image.pixels.resize(256 * 256 * 4);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            std::uint8_t* p = &image.pixels[static_cast<std::size_t>(y * 256 + x) * 4];
            const bool block = (x / 64 + y / 64) % 2 == 0;
            p[0] = static_cast<std::uint8_t>(block ? 230 : x);
            p[1] = static_cast<std::uint8_t>(block ? 60 + y / 2 : 20);
            p[2] = static_cast<std::uint8_t>((x * y) / 256);
            p[3] = 255;
        }
    }
    return image;
}

// The blurred cover behind dark parts of the picture, against kept pictures like above.
TEST(PostChainPictureTest, CoverBackdropStaysTheSame) {
    RenderHarness harness;
    ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
    harness.settings.auto_resolution = false;
    harness.settings.cover_colors = false;
    harness.settings.cover_backdrop = true;
    const ImageTexture cover = uploadImage(testCover());
    const bool write = std::getenv("VELM_WRITE_PICTURES") != nullptr;
    const FixedFrame fixed;
    for (int mode : {0, 6, 17, 47}) {
        harness.settings.mode = mode;
        harness.time = 12.0;
        for (int i = 0; i < 40; ++i) harness.renderFrame(fixed.frame, kFrameTime, cover.texture.get());
        const std::vector<std::uint8_t> now = harness.pixels();
        const std::filesystem::path path = kPictures / ("cover-mode-" + std::to_string(mode) + ".png");
        if (write) {
            ASSERT_TRUE(writePng(path, kWidth, kHeight, now));
            continue;
        }
        const std::vector<std::uint8_t> kept = readPicture(path);
        ASSERT_EQ(kept.size(), now.size()) << path;
        int worst = 0;
        for (std::size_t i = 0; i < now.size(); ++i) {
            if (i % 4 != 3) worst = std::max(worst, std::abs(int(now[i]) - int(kept[i])));
        }
        EXPECT_LT(meanDifference(now, kept), 1.0) << "mode " << mode;
        EXPECT_LE(worst, 8) << "mode " << mode;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

constexpr std::array<int, 6> kHalfScaleModes = {5, 6, 17, 21, 18, 51};

// The finished pictures of kHalfScaleModes in a window of half the size, at full resolution.
std::vector<std::vector<std::uint8_t>> halfSizePictures() {
    RenderHarness harness;
    if (!harness.open(kWidth / 2, kHeight / 2)) return {};
    harness.settings.auto_resolution = false;
    const FixedFrame fixed;
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int mode : kHalfScaleModes) {
        harness.settings.mode = mode;
        harness.time = 12.0;
        for (int i = 0; i < 20; ++i) harness.renderFrame(fixed.frame, kFrameTime);
        pictures.push_back(harness.pixels());
    }
    return pictures;
}

// A picture of kWidth x kHeight shrunk to half by averaging 2 x 2 pixels, alpha 255.
std::vector<std::uint8_t> halved(const std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth / 2 * kHeight / 2 * 4), 255);
    for (std::size_t y = 0; y < kHeight / 2; ++y) {
        for (std::size_t x = 0; x < kWidth / 2; ++x) {
            for (std::size_t c = 0; c < 3; ++c) {
                int sum = 0;
                for (std::size_t k = 0; k < 4; ++k) sum += pixels[((2 * y + k / 2) * kWidth + 2 * x + k % 2) * 4 + c];
                out[(y * kWidth / 2 + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
        }
    }
    return out;
}

// Mean RGB of one quarter of a half-size picture (0 lower left, 1 lower right, 2 upper left, 3 upper right).
std::array<double, 3> quarterMean(const std::vector<std::uint8_t>& pixels, int quarter) {
    constexpr int w = kWidth / 2;
    constexpr int h = kHeight / 2;
    std::array<double, 3> sum{};
    const int x0 = quarter % 2 * w / 2;
    const int y0 = quarter / 2 * h / 2;
    for (int y = y0; y < y0 + h / 2; ++y) {
        for (int x = x0; x < x0 + w / 2; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
            for (std::size_t c = 0; c < 3; ++c) sum[c] += pixels[at + c];
        }
    }
    for (double& v : sum) v /= (w / 2) * (h / 2);
    return sum;
}

// With the governor at its floor the whole post chain, composite included, runs at half the size;
// only the scale-up (a linear blit) fills the window. Shrunk back to half size, the
// window shows what a window of half the size shows at full resolution.
TEST(PostChainPictureTest, HalfScaleShrinksThePostChainNotThePicture) {
    const std::vector<std::vector<std::uint8_t>> references = halfSizePictures();
    ASSERT_EQ(references.size(), kHalfScaleModes.size());
    RenderHarness harness;
    ASSERT_TRUE(harness.open(kWidth, kHeight)) << harness.error;
    harness.settings.auto_resolution = true;
    harness.renderer.frameBudgetMs = 1000;  // far away: the governor only holds the level given below
    const FixedFrame fixed;
    for (std::size_t m = 0; m < kHalfScaleModes.size(); ++m) {
        const int mode = kHalfScaleModes[m];
        harness.renderer.governor.level[static_cast<std::size_t>(mode)] = 4;  // 0.5, the floor
        harness.settings.mode = mode;
        harness.time = 12.0;
        for (int i = 0; i < 19; ++i) harness.renderFrame(fixed.frame, kFrameTime);
        // A marker colour in the window: a scale-up that misses part of it leaves it showing.
        const std::array<float, 4> marker = {1, 0, 1, 1};
        glBindFramebuffer(GL_FRAMEBUFFER, harness.renderer.outputFramebuffer);
        glClearBufferfv(GL_COLOR, 0, marker.data());
        harness.renderFrame(fixed.frame, kFrameTime);

        const Renderer& renderer = harness.renderer;
        EXPECT_EQ(renderer.renderScale, 0.5f) << "mode " << mode;
        const std::array<std::pair<const Renderer::Target*, std::array<int, 2>>, 5> targets = {{
            {&renderer.sceneTarget(), {kWidth / 2, kHeight / 2}},
            {&renderer.bloomTarget(0), {kWidth / 4, kHeight / 4}},
            {&renderer.streakTarget(), {renderer.bloomTarget(3).width, renderer.bloomTarget(3).height}},
            {&renderer.backgroundTarget(), {kWidth / 16, kHeight / 16}},
            {&renderer.compositeTarget(), {kWidth / 2, kHeight / 2}},
        }};
        for (const auto& [target, size] : targets) {
            EXPECT_EQ(target->width, size[0]) << "mode " << mode;
            EXPECT_EQ(target->height, size[1]) << "mode " << mode;
        }
        const std::vector<std::uint8_t> now = halved(harness.pixels());
        const std::vector<std::uint8_t>& reference = references[m];
        EXPECT_GT(meanBrightness(now), 2.0) << "mode " << mode;
        // Scaling up softens fine edges (a window-size composite of the half-size scene differs by 4/255
        // in mode 18 as well); a misplaced or missing pass differs by far more.
        EXPECT_LT(meanDifference(now, reference), 6.0) << "mode " << mode;
        for (int quarter = 0; quarter < 4; ++quarter) {
            const std::array<double, 3> a = quarterMean(now, quarter);
            const std::array<double, 3> b = quarterMean(reference, quarter);
            for (std::size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(a[c], b[c], 1.5) << "mode " << mode << " quarter " << quarter << " channel " << c;
            }
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace velm::test
