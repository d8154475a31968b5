// The renderer drawing real frames of the demo signal off screen (Xvfb, llvmpipe).
#include "GlTestContext.h"
#include "RenderHarness.h"

#include "core/Log.h"
#include "render/AmbientCapture.h"
#include "render/ShaderAssembly.h"
#include "support/TestPaths.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace velm::test {
namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kWidth = 320;
constexpr int kHeight = 180;

class RendererGlTest : public GlTest {
protected:
    // A harness on the shared test context with the usual settings of a test picture.
    std::unique_ptr<RenderHarness> makeHarness(int mode) {
        auto harness = std::make_unique<RenderHarness>();
        harness->settings.mode = mode;
        harness->settings.auto_resolution = false;
        EXPECT_TRUE(harness->open(kWidth, kHeight, glTestContext())) << harness->error;
        return harness;
    }

    static void run(RenderHarness& harness, int frames) {
        for (int i = 0; i < frames; ++i) harness.renderFrame(kDt);
    }

    // Share of pixels whose brightest channel exceeds the dark background clearly.
    static double litShare(const std::vector<std::uint8_t>& pixels) {
        std::size_t lit = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            if (std::max({pixels[i], pixels[i + 1], pixels[i + 2]}) > 60) ++lit;
        }
        return static_cast<double>(lit) / static_cast<double>(pixels.size() / 4);
    }

    // A texture of the renderer read back as floats (RGB).
    static std::vector<float> readTexture(GLuint texture, int width, int height) {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<float> values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_FLOAT, values.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return values;
    }

    // The picture the last composite started from, as colours (its texels times its scale).
    static std::vector<float> readPicture(const Renderer& renderer) {
        const Renderer::Target& scene = renderer.sceneTarget();
        std::vector<float> values = readTexture(renderer.pictureTexture(), scene.width, scene.height);
        for (float& v : values) v *= renderer.pictureScale();
        return values;
    }

    // A fresh folder of this process for a log file.
    static std::filesystem::path logFolder(const std::string& name) {
        const auto folder = std::filesystem::temp_directory_path() /
                            ("velm-" + name + "-log-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder;
    }

    static int countLines(const std::filesystem::path& file, const std::string& text) {
        std::ifstream in(file);
        int count = 0;
        for (std::string line; std::getline(in, line);) count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    // Largest difference relative to the scene's value (half-float targets keep 10 mantissa bits).
    static float largestRelativeDifference(const std::vector<float>& a, const std::vector<float>& b) {
        float largest = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            largest = std::max(largest, std::fabs(a[i] - b[i]) / (std::fabs(b[i]) + 0.05f));
        }
        return largest;
    }
};

// Every renderer-drawn mode shows a lit picture that moves with the music, without a pixel that is
// not a number (which the bloom would spread); the PNGs land in the build folder for a look.
TEST_F(RendererGlTest, RendererDrawnModesDrawMovingPictures) {
    for (int mode : {0, 2, 3, 5, 26, 27, 32, 39, 47}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto harness = makeHarness(mode);
        for (int frame = 0; frame < 45; ++frame) {
            run(*harness, 1);
            ASSERT_TRUE(sceneIsFinite(*harness)) << "frame " << frame;
        }
        const auto first = harness->pixels();
        run(*harness, 10);
        const auto second = harness->pixels();
        EXPECT_GT(litShare(second), 0.01);
        EXPECT_GT(meanDifference(first, second), 0.3);
        harness->writePng(std::string(velm::test::binaryDir()) + "/tests/render/mode-" + std::to_string(mode) + ".png");
    }
}

// A mode the renderer does not draw itself shows the picture of its own scene, and logs nothing
// about it on the way.
TEST_F(RendererGlTest, ModeWithoutOwnProgramStillDraws) {
    const std::filesystem::path folder = logFolder("renderer");
    log::openFile(folder / "velmoria.log");
    auto harness = makeHarness(12);  // Mandelbulb
    run(*harness, 45);
    EXPECT_GT(litShare(harness->pixels()), 0.01);
    EXPECT_LE(countLines(folder / "velmoria.log", "Modus 12 "), 1);
    std::filesystem::remove_all(folder);
}

// The governor's scale changes are logged with the mode's name, but a mode change logs nothing.
TEST_F(RendererGlTest, GovernorStepsAreLogged) {
    const std::filesystem::path folder = logFolder("governor");
    const std::filesystem::path file = folder / "velmoria.log";
    log::openFile(file);
    auto harness = makeHarness(5);
    harness->settings.auto_resolution = true;
    harness->renderer.frameBudgetMs = 16;
    run(*harness, 2);
    harness->renderer.governor.level[5] = 1;
    run(*harness, 2);
    EXPECT_EQ(countLines(file, "Automatische Auflösung für Galaxie: 85 %"), 1);
    harness->renderer.governor.level[0] = 2;
    harness->settings.mode = 0;
    run(*harness, 2);
    EXPECT_EQ(countLines(file, "Automatische Auflösung"), 1);
    EXPECT_EQ(harness->renderer.renderScale, 0.72f);
    std::filesystem::remove_all(folder);
}

// The afterglow runs on across a mode change, but a mode without afterglow discards it, so the
// next mode with afterglow starts from a clean trail.
TEST_F(RendererGlTest, ZeroAfterglowModeClearsTheTrail) {
    for (bool throughZero : {false, true}) {
        SCOPED_TRACE(throughZero ? "through a mode without afterglow" : "direct switch");
        auto harness = makeHarness(39);  // oscilloscope, afterglow 0.75
        harness->settings.trails = 2;
        harness->settings.bloom = false;
        run(*harness, 40);
        if (throughZero) {
            harness->settings.mode = 3;  // Horizont, afterglow 0
            run(*harness, 1);
        }
        harness->settings.mode = 5;  // Galaxie, afterglow 1
        run(*harness, 1);
        const Renderer::Target& scene = harness->renderer.sceneTarget();
        const auto picture = readPicture(harness->renderer);
        const auto now = readTexture(scene.texture.get(), scene.width, scene.height);
        if (throughZero) {
            EXPECT_LT(largestRelativeDifference(picture, now), 0.05f);
        } else {
            EXPECT_GT(largestRelativeDifference(picture, now), 1.0f);  // the oscilloscope's trace is still there
        }
    }
}

// The afterglow is the brighter of the new picture and the faded old one, per channel, frame after
// frame: here with a strong fade, so the stored picture is rescaled every few frames.
TEST_F(RendererGlTest, AfterglowIsTheBrighterOfTheSceneAndTheFadedTrail) {
    auto harness = makeHarness(2);  // Welle, afterglow 0.35
    harness->settings.trails = 0.3f;
    harness->settings.bloom = false;
    const float decay = std::exp(-kDt / (0.4f * 0.3f * 0.35f));  // 0.67: rescaled every 10 frames
    run(*harness, 1);
    std::vector<float> expected = readPicture(harness->renderer);
    for (int frame = 1; frame < 40; ++frame) {
        run(*harness, 1);
        const Renderer::Target& scene = harness->renderer.sceneTarget();
        const auto now = readTexture(scene.texture.get(), scene.width, scene.height);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const float added = std::isnan(now[i]) ? 0.0f : now[i];  // a channel that is not a number adds nothing
            expected[i] = std::max(added, decay * expected[i]);
        }
        ASSERT_LT(largestRelativeDifference(readPicture(harness->renderer), expected), 0.01f) << "frame " << frame;
    }
}

// Bloom off samples black for glow and streak: the same picture as bloom on with strength 0 (up to the
// background, which bloom on takes in at level 1 and so softens a little: 0.05/255 on average), and
// darker than bloom on.
TEST_F(RendererGlTest, BloomOffMeansNoGlow) {
    struct Case {
        bool bloom;
        float strength;
    };
    std::array<std::vector<std::uint8_t>, 3> pictures;
    const std::array<Case, 3> cases = {{{false, 0.9f}, {true, 0.0f}, {true, 0.9f}}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto harness = makeHarness(0);
        harness->settings.bloom = cases[i].bloom;
        harness->settings.bloom_strength = cases[i].strength;
        run(*harness, 40);
        pictures[i] = harness->pixels();
    }
    EXPECT_LT(meanDifference(pictures[0], pictures[1]), 0.1);
    EXPECT_GT(meanBrightness(pictures[2]), meanBrightness(pictures[0]) + 1.0);
}

// The glow the composite adds grows in proportion to the bloom strength over its whole range (0..2),
// also where a blend factor above 1 scales what the bloom passes already drew.
TEST_F(RendererGlTest, GlowFollowsTheBloomStrengthLinearly) {
    std::array<double, 3> means{};
    const std::array<float, 3> strengths = {0.0f, 1.0f, 2.0f};
    for (std::size_t i = 0; i < strengths.size(); ++i) {
        auto harness = makeHarness(0);
        harness->settings.bloom_strength = strengths[i];
        run(*harness, 40);
        const Renderer::Target& level = harness->renderer.bloomTarget(0);
        means[i] = meanOf(readFloats(level.framebuffer.get(), level.width, level.height));
    }
    const double first = means[1] - means[0];
    const double second = means[2] - means[1];
    EXPECT_GT(first, 0.001);
    EXPECT_NEAR(second, first, 0.03 * first);
}

// Where a bloom level is exactly twice its source, four taps stand for the eight of the general
// up-sampling. On a source of random texels in [0, 1] no pixel can differ by more than the sum of the
// positive weight differences (0.064), and the mean difference is about 0.008; taps mirrored between
// even and odd pixels are off by 0.034 on average and by 0.096 at worst.
TEST_F(RendererGlTest, FourTapUpSamplingOfExactDoublingsFollowsTheEightTaps) {
    constexpr int kWidth = 8;
    constexpr int kHeight = 6;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> texels(static_cast<std::size_t>(kWidth * kHeight * 4));
    for (float& v : texels) v = unit(random);
    gl::Texture source = gl::createTexture(GL_TEXTURE_2D);
    gl::textureStorage2D(source.get(), 1, GL_RGBA32F, kWidth, kHeight);
    gl::textureSubImage2D(source.get(), 0, 0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, texels.data());
    gl::textureParameteri(source.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl::textureParameteri(source.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl::textureParameteri(source.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::textureParameteri(source.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);

    const auto upSampled = [&](std::string_view fragment) {
        std::optional<gl::Program> program = buildProgram("shaders/fullscreen.vert", fragment);
        EXPECT_TRUE(program.has_value()) << fragment;
        if (!program) return std::vector<float>();
        const ColorTarget target = makeColorTarget(2 * kWidth, 2 * kHeight, GL_RGBA32F);
        glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer.get());
        glViewport(0, 0, target.width, target.height);
        gl::bindTextureUnit(3, source.get());
        glProgramUniform2f(program->get(), gl::uniformLocation(program->get(), 0), 1.0f / kWidth, 1.0f / kHeight);
        drawFullScreenTriangle(program->get());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::bindTextureUnit(3, 0);
        return readFloats(target.framebuffer.get(), target.width, target.height);
    };
    const std::vector<float> eight = upSampled("shaders/bloom_up.frag");
    const std::vector<float> four = upSampled("shaders/bloom_up_double.frag");
    ASSERT_EQ(eight.size(), four.size());
    double sum = 0;
    float worst = 0;
    for (std::size_t i = 0; i < eight.size(); ++i) {
        if (i % 4 == 3) continue;  // alpha
        const float d = std::fabs(eight[i] - four[i]);
        sum += d;
        worst = std::max(worst, d);
    }
    EXPECT_LT(sum / (0.75 * static_cast<double>(eight.size())), 0.015);
    EXPECT_LT(worst, 0.07f);  // 0.064 and the driver's fixed-point filter weights
}

// Without a beat and a drop the beat effects leave only colour fringes of a fifth of a pixel at the
// edges of the window: turning them off (which draws the picture without kick and fringes) shows the
// same smooth picture, with and without the cover behind it.
TEST_F(RendererGlTest, BeatEffectsOffKeepThePictureWhenNothingBeats) {
    const std::vector<std::uint8_t> white(16 * 16 * 4, 255);
    const gl::Texture cover = gl::createTexture(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    const std::vector<float> bands(64, 0.5f);
    const std::vector<float> waveform(512, 0.0f);
    AudioFrame frame;
    frame.bands = bands;
    frame.peaks = bands;
    frame.waveform = waveform;
    frame.level = 0.5f;
    frame.bass = 0.6f;
    frame.silent = false;
    for (const GLuint coverTexture : {0u, cover.get()}) {
        std::array<std::vector<std::uint8_t>, 2> pictures;
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            auto harness = makeHarness(17);
            harness->settings.cover_colors = false;
            harness->settings.beat_effects = i == 0;
            for (int f = 0; f < 90; ++f) harness->renderFrame(frame, kDt, coverTexture);
            pictures[i] = harness->pixels();
        }
        const double difference = meanDifference(pictures[0], pictures[1]);
        EXPECT_GT(meanBrightness(pictures[0]), 5.0);
        EXPECT_LT(difference, 0.1) << "cover " << coverTexture;
    }
}

TEST_F(RendererGlTest, FrameBlockFollowsTheFrame) {
    auto harness = makeHarness(0);
    run(*harness, 5);
    const FrameBlock& block = harness->renderer.frameBlock();
    EXPECT_EQ(block.uCounts[0], harness->settings.band_count);
    EXPECT_EQ(block.uCounts[1], 512);
    EXPECT_EQ(block.uResolution[0], static_cast<float>(kWidth));
    EXPECT_EQ(block.uCoverInfo[0], 0.0f);  // no cover
    EXPECT_EQ(block.uExtra[2], 96.0f);

    // A frame of 0.1 s adds five history rows at once.
    const int row = static_cast<int>(block.uExtra[1]);
    harness->renderFrame(0.1f);
    EXPECT_EQ(static_cast<int>(harness->renderer.frameBlock().uExtra[1]), (row + 5) % 96);

    // A new band count takes effect in the same frame.
    harness->settings.band_count = 48;
    harness->renderFrame(kDt);
    EXPECT_EQ(harness->renderer.frameBlock().uCounts[0], 48);
    EXPECT_GT(litShare(harness->pixels()), 0.01);
}

TEST_F(RendererGlTest, CoverColoursExceptInKymatik) {
    const gl::Texture cover = gl::createTexture(GL_TEXTURE_2D);
    gl::textureStorage2D(cover.get(), 1, GL_RGBA8, 4, 4);
    const std::array<Color3, 3> colours = {{{0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f}}};
    for (int mode : {0, 35}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto harness = makeHarness(mode);
        harness->coverTexture = cover.get();
        harness->coverColors = colours;
        harness->settings.palette = 3;
        run(*harness, 1);  // the first frame takes its palette directly
        const Color3 expected = mode == 35 ? kPalettes[3].a : colours[0];
        EXPECT_EQ(harness->renderer.palette[0], expected);
        EXPECT_GT(harness->renderer.frameBlock().uCoverInfo[0], 0.0f);
    }
}

// The blurred cover shows behind dark parts of the picture while the cover_backdrop setting is on.
TEST_F(RendererGlTest, CoverBackdropShowsOnlyWhenOn) {
    const std::vector<std::uint8_t> white(16 * 16 * 4, 255);
    const gl::Texture cover = gl::createTexture(GL_TEXTURE_2D);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    struct Case {
        bool cover;
        bool backdrop;
    };
    std::array<std::vector<std::uint8_t>, 3> pictures;
    const std::array<Case, 3> cases = {{{false, true}, {true, false}, {true, true}}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto harness = makeHarness(2);
        harness->settings.cover_colors = false;
        harness->settings.cover_backdrop = cases[i].backdrop;
        harness->coverTexture = cases[i].cover ? cover.get() : 0;
        run(*harness, 90);  // the cover fades in over 1.2 s
        pictures[i] = harness->pixels();
    }
    EXPECT_LT(meanDifference(pictures[0], pictures[1]), 0.01);
    EXPECT_GT(meanBrightness(pictures[2]), meanBrightness(pictures[0]) + 5.0);
}

TEST_F(RendererGlTest, PaletteIndicesFromSixAreTheCustomColours) {
    for (int index : {6, 9}) {
        auto harness = makeHarness(0);
        harness->settings.palette = index;
        run(*harness, 1);
        EXPECT_EQ(harness->renderer.palette, harness->settings.custom_colors) << "palette " << index;
    }
}

TEST_F(RendererGlTest, ReadPixelsGivesOpaquePixels) {
    auto harness = makeHarness(0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glClearColor(0.0f, 0.5f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const auto pixels = harness->renderer.readPixels(8, 4);
    ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
    for (std::size_t i = 3; i < pixels.size(); i += 4) EXPECT_EQ(pixels[i], 255);
    EXPECT_TRUE(harness->renderer.readPixels(0, 4).empty());
}

TEST_F(RendererGlTest, TargetsAndZeroSize) {
    auto harness = makeHarness(0);
    // A zero size draws nothing and starts no GPU query.
    RenderInput input;
    harness->renderer.render(input, 0, kHeight);
    EXPECT_EQ(harness->renderer.gpuTimer.queries[0], 0u);
    EXPECT_FALSE(harness->renderer.gpuTimer.active);

    harness->width = 1000;
    harness->height = 600;
    harness->renderFrame(kDt);
    const std::array<std::array<int, 2>, 5> sizes = {{{500, 300}, {250, 150}, {125, 75}, {62, 37}, {31, 18}}};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(harness->renderer.bloomTarget(k).width, sizes[static_cast<std::size_t>(k)][0]);
        EXPECT_EQ(harness->renderer.bloomTarget(k).height, sizes[static_cast<std::size_t>(k)][1]);
    }
    EXPECT_EQ(harness->renderer.sceneTarget().width, 1000);

    // The targets keep a thousandth on a bright pixel: additive light arriving in steps that small
    // (particles, thin layers) adds up instead of being rounded away.
    const std::array<const Renderer::Target*, 3> targets = {&harness->renderer.sceneTarget(),
                                                            &harness->renderer.bloomTarget(0),
                                                            &harness->renderer.streakTarget()};
    const std::array<float, 4> bright = {1.0f + 3.0f / 1024.0f, 0.5f + 1.0f / 1024.0f, 2.0f + 5.0f / 512.0f, 1.0f};
    for (const Renderer::Target* target : targets) {
        glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer.get());
        glClearBufferfv(GL_COLOR, 0, bright.data());
        const std::vector<float> values = readFloats(target->framebuffer.get(), 1, 1);
        for (std::size_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(values[c], bright[c]) << "channel " << c;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

TEST_F(RendererGlTest, GovernedScaleShrinksTheScene) {
    auto harness = makeHarness(5);
    harness->settings.auto_resolution = true;
    harness->renderer.frameBudgetMs = 16;
    harness->renderer.governor.level[5] = 4;  // 0.5
    run(*harness, 2);
    EXPECT_EQ(harness->renderer.renderScale, 0.5f);
    EXPECT_EQ(harness->renderer.sceneTarget().width, kWidth / 2);
    harness->renderer.frameBudgetMs = 0;  // no budget: full size
    run(*harness, 1);
    EXPECT_EQ(harness->renderer.sceneTarget().width, kWidth);
}

// The ambient image arrives three captures after the allocation, at the size of the read level.
TEST_F(RendererGlTest, AmbientCaptureDeliversAfterThreeFrames) {
    GLFWwindow* window = glTestContext()->window();
    ASSERT_NE(window, nullptr);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 64);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    AmbientCapture capture;
    for (int i = 0; i < 3; ++i) {
        capture.capture(64, 64);
        EXPECT_EQ(capture.latest.width, 0);
    }
    glFinish();
    capture.capture(64, 64);
    ASSERT_EQ(capture.latest.width, 32);
    ASSERT_EQ(capture.latest.height, 32);
    ASSERT_EQ(capture.latest.pixels.size(), 32u * 32u * 4u);
    EXPECT_EQ(capture.latest.pixels[0], 255);
    EXPECT_EQ(capture.latest.pixels[1], 0);
    capture.release();
    EXPECT_EQ(capture.latest.width, 0);
    EXPECT_TRUE(capture.latest.pixels.empty());
}

// A mode's programs and scene are made at its first frame: a mode first shown after a mode change
// (renderer-drawn, full-screen shader, particle scene, grid simulation, voxel flight) draws a lit
// picture like the same mode shown from the start, and nothing about it reaches the log.
TEST_F(RendererGlTest, ModesFirstShownAfterAModeChangeDraw) {
    const std::filesystem::path folder = logFolder("first-use");
    log::openFile(folder / "velmoria.log");
    for (const int mode : {26, 6, 22, 30, 11}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        auto direct = makeHarness(mode);
        run(*direct, 30);
        const double shown = litShare(direct->pixels());
        direct.reset();

        auto later = makeHarness(1);
        run(*later, 2);
        later->settings.mode = mode;
        run(*later, 30);
        const double changed = litShare(later->pixels());
        EXPECT_GT(shown, 0.01);
        EXPECT_GT(changed, 0.5 * shown);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_EQ(countLines(folder / "velmoria.log", "kann nicht gezeigt werden"), 0);
    std::filesystem::remove_all(folder);
}

// A scene whose mode was left gives its buffers and textures back once other modes have been shown
// for a while (a quick look elsewhere keeps them), and its mode draws again when it comes back: as
// lit as after a quick look elsewhere, and without a GL error.
TEST_F(RendererGlTest, ScenesLeftForAWhileFreeTheirBuffersAndDrawWhenShownAgain) {
    struct Case {
        int mode;
        bool texture;                        // the object below is a texture, else a buffer
        GLuint (*object)(const Renderer&);   // the largest GL object of the scene, 0 when it has none
    };
    const Case cases[] = {
        {22, false, [](const Renderer& r) { return r.particleScene().particles.sides[0].buffer.get(); }},
        {30, true, [](const Renderer& r) { return r.fluidScene().dye.sides[0].texture.get(); }},
    };
    const auto exists = [](const Case& c, GLuint name) {
        return (c.texture ? glIsTexture(name) : glIsBuffer(name)) == GL_TRUE;
    };
    constexpr int kBackFrames = 30;  // past the fade of a mode change
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        auto harness = makeHarness(c.mode);
        harness->settings.particle_density = 0;  // the fewest particles and agents: a quicker test
        run(*harness, 5);
        const GLuint held = c.object(harness->renderer);
        ASSERT_NE(held, 0u);
        ASSERT_TRUE(exists(c, held));

        harness->settings.mode = 1;
        run(*harness, 3);
        harness->settings.mode = c.mode;
        run(*harness, kBackFrames);
        EXPECT_EQ(c.object(harness->renderer), held) << "a short visit elsewhere keeps the buffers";
        const double kept = litShare(harness->pixels());

        harness->settings.mode = 1;
        const int seconds = static_cast<int>(Renderer::kSceneKeepSeconds) + 1;
        for (int i = 0; i < seconds; ++i) harness->renderFrame(1.0f);
        EXPECT_EQ(c.object(harness->renderer), 0u);
        EXPECT_FALSE(exists(c, held));

        harness->settings.mode = c.mode;
        run(*harness, kBackFrames);
        EXPECT_NE(c.object(harness->renderer), 0u);
        EXPECT_GT(kept, 0.01);
        EXPECT_GT(litShare(harness->pixels()), 0.5 * kept);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

// A missing shader source fails the renderer's start-up with the builder's log line, on both
// simulation paths, whichever program needs it; nothing stands in for it. The post chain is built
// at start-up, so a broken program of it fails there too. A broken program of one mode is found at
// that mode's first frame: the compiler's log line, one line that the mode cannot be shown, and
// the mode draws nothing while the renderer goes on. The sources come from a copy of the resource
// table with one shader broken or left out.
TEST_F(RendererGlTest, AProgramThatDoesNotBuildFailsStartUpWithItsLogLine) {
    static constexpr std::string_view kBroken = "void main() { this is not a shader }\n";
    struct Case {
        const char* path;
        bool missing;      // left out of the table instead of broken
        const char* line;  // what the log must hold
        int mode;          // a mode that uses it, -1: start-up fails
    };
    const Case cases[] = {
        {"shaders/composite.frag", false, "Shader shaders/composite.frag kompiliert nicht:", -1},
        {"shaders/particles_swarm.comp", false, "Shader shaders/particles_swarm.comp kompiliert nicht:", 22},
        {"shaders/particle_draw.frag", false, "Shader shaders/particle_draw.frag kompiliert nicht:", 7},
        {"shaders/fluid_sparks.comp", false, "Shader shaders/fluid_sparks.comp kompiliert nicht:", 30},
        {"shaders/voxel_draw.vert", false, "Shader shaders/voxel_draw.vert kompiliert nicht:", 11},
        {"shaders/hopf.vert", false, "Shader shaders/hopf.vert kompiliert nicht:", 26},
        {"shaders/cover_dim.frag", true, "Shader-Ressource fehlt: shaders/cover_dim.frag", -1},
        {"shaders/particles_swarm.comp", true, "Shader-Ressource fehlt: shaders/particles_swarm.comp", -1},
        {"shaders/voxel_draw.vert", true, "Shader-Ressource fehlt: shaders/voxel_draw.vert", -1},
        {"shaders/hopf.vert", true, "Shader-Ressource fehlt: shaders/hopf.vert", -1},
        {"shaders/velm.frag", true, "Shader-Ressource fehlt: shaders/velm.frag", -1},
    };
    const ResourceTable original = programSources();
    const std::filesystem::path folder = logFolder("startup");
    const std::filesystem::path file = folder / "velmoria.log";
    for (const bool compute : {false, true}) {
        if (compute && !glTestContext()->hasCompute()) continue;
        ComputeSwitch path(compute);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.path) + (c.missing ? " missing" : " broken") +
                         (compute ? " with compute" : " by transform feedback"));
            std::vector<ResourceEntry> entries;
            for (const ResourceEntry& entry : original) {
                if (std::string_view(entry.name, entry.nameLength) != c.path) {
                    entries.push_back(entry);
                } else if (!c.missing) {
                    entries.push_back({entry.name, entry.nameLength,
                                       reinterpret_cast<const std::uint8_t*>(kBroken.data()), kBroken.size()});
                }
            }
            ASSERT_EQ(entries.size(), original.size() - (c.missing ? 1 : 0)) << "the shader is in the table";
            std::filesystem::remove(file);
            log::openFile(file);
            programSources() = ResourceTable(entries);
            if (c.mode < 0) {
                Renderer renderer;
                EXPECT_FALSE(renderer.init());
            } else {  // a failed renderer or mode is destroyed cleanly
                RenderHarness harness;
                harness.transformFeedback = !compute;
                harness.settings.mode = 1;
                harness.settings.auto_resolution = false;
                ASSERT_TRUE(harness.open(kWidth, kHeight, glTestContext())) << harness.error;
                run(harness, 2);
                harness.settings.mode = c.mode;
                run(harness, 3);
                EXPECT_EQ(countLines(file, "Modus " + std::to_string(c.mode) + " kann nicht gezeigt werden"), 1);
                harness.settings.mode = 1;
                run(harness, 45);
                EXPECT_GT(litShare(harness.pixels()), 0.01) << "the renderer goes on";
            }
            programSources() = original;
            EXPECT_EQ(countLines(file, c.line), 1);
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
    Renderer whole;
    EXPECT_TRUE(whole.init()) << "the real sources build again";
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velm::test
