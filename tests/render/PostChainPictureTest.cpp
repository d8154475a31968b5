// The finished picture (scene, afterglow, bloom, streak, background, composite) of the renderer-drawn
// modes and a sample of shader modes, from a fixed analysis at a fixed time, compared with pictures
// kept in tests/render/pictures: work that makes the frame cheaper must not change what it shows.
// Mean difference under 1/255 per channel, no pixel off by more than 8/255.
// VELM_WRITE_PICTURES=1 writes the pictures of the current renderer instead of comparing.
#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "render/Image.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace velm::test {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kBands = 64;
constexpr int kWaveform = 512;
constexpr float kFrameTime = 1.0f / 30.0f;
// Renderer-drawn modes, then shader modes with noise, ray marching, a 2-D display, and two scenes.
constexpr std::array<int, 15> kModes = {0, 2, 3, 5, 26, 27, 32, 39, 47, 6, 17, 21, 18, 51, 4};

const std::filesystem::path kPictures = std::filesystem::path(VELM_SOURCE_DIR) / "tests/render/pictures";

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

}  // namespace
}  // namespace velm::test
