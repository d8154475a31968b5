// The GPU particle modes and the cover transition, drawn by the real renderer under Xvfb (llvmpipe)
// at 320 x 180 on both simulation paths (compute shaders, and transform feedback as on OpenGL 4.1):
// each mode renders from the demo signal, changes, moves in silence and stays finite; the particle
// records stay finite through beats and long frames; a restart re-seeds; the two paths give close
// pictures; modes 31 and 33 expose alike at any picture size and 31 starts without a white-out; the
// attractor stays below the top edge and the 3-D figures inside the picture; the cover transition
// draws, hands its copy to modes 31 and 33, stays out of 18, 28, 46, and a replaced copy is never
// bound again by the particle modes.
#include <gtest/gtest.h>

#include "RenderHarness.h"
#include "scenes/ModeCatalog.h"
#include "support/TestPaths.h"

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
// Enough particles for the checks that do not look at the picture's detail, and for pictures
// compared by their light in coarse cells (a quarter of the largest mode at the lowest density).
constexpr int kFewParticles = 16384;
constexpr int kPictureParticles = 65536;
// For the checks of the records alone: every particle runs the same step, so a step that runs away
// or a target that breaks the arithmetic shows in a few thousand as in a million.
constexpr int kStepParticles = 4096;
constexpr std::array<int, 11> kParticleModes = {7, 8, 9, 10, 16, 22, 23, 24, 25, 31, 33};

struct Paths {
    GlContext context;
    std::array<std::unique_ptr<RenderHarness>, 2> harness;  // compute, transform feedback
};

Paths* paths() {
    static std::unique_ptr<Paths> shared = [] {
        auto made = std::make_unique<Paths>();
        if (!made->context.open(64, 64, "Velmoria particle modes")) {
            ADD_FAILURE() << made->context.error;
            return std::unique_ptr<Paths>();
        }
        if (!made->context.hasCompute()) {
            ADD_FAILURE() << "the test needs a driver with OpenGL 4.3";
            return std::unique_ptr<Paths>();
        }
        for (std::size_t p = 0; p < 2; ++p) {
            made->harness[p] = std::make_unique<RenderHarness>();
            made->harness[p]->transformFeedback = p == 1;
            if (!made->harness[p]->open(kWidth, kHeight, &made->context)) {
                ADD_FAILURE() << made->harness[p]->error;
                return std::unique_ptr<Paths>();
            }
            made->harness[p]->settings.auto_resolution = false;
        }
        return made;
    }();
    return shared.get();
}

// A frame straight into the renderer (no demo signal): silence, or a beat with loud bands.
struct FixedFrame {
    std::vector<float> bands = std::vector<float>(64, 0.0f);
    std::vector<float> waveform = std::vector<float>(512, 0.0f);
    AudioFrame frame;
    explicit FixedFrame(bool beat) {
        if (beat) {
            std::fill(bands.begin(), bands.end(), 0.8f);
            frame.beat = true;
            frame.beatPulse = 1;
            frame.bass = frame.mid = frame.treble = frame.level = 0.9f;
            frame.silent = false;
            frame.bpm = 128;
        }
        frame.bands = bands;
        frame.peaks = bands;
        frame.waveform = waveform;
    }
};

void renderFixed(RenderHarness& h, const AudioFrame& frame, float dt, int count = 1, GLuint cover = 0,
                 bool coverChanged = false, int width = kWidth, int height = kHeight) {
    for (int i = 0; i < count; ++i) {
        h.time += dt;
        RenderInput input;
        input.frame = &frame;
        input.settings = &h.settings;
        input.view = &h.view;
        input.time = static_cast<float>(h.time);
        input.dt = dt;
        input.coverTexture = cover;
        input.coverAspect = 1.0f;
        input.coverChanged = coverChanged && i == 0;
        input.brightness = 1;
        h.renderer.render(input, width, height);
    }
}

// A cover picture made here: a colour gradient with a checker pattern.
gl::Texture makeCover(int width, int height) {
    gl::Texture cover = gl::createTexture(GL_TEXTURE_2D);
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(width * height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &texels[static_cast<std::size_t>(y * width + x) * 4];
            p[0] = static_cast<std::uint8_t>(255 * x / std::max(width - 1, 1));
            p[1] = static_cast<std::uint8_t>(255 - 255 * y / std::max(height - 1, 1));
            p[2] = ((x * 8 / width + y * 8 / height) % 2) != 0 ? 255 : 40;
            p[3] = 255;
        }
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    return cover;
}

// Mean brightness of the picture's cells in a 4 x 2 grid.
std::array<double, 8> gridMeans(const std::vector<std::uint8_t>& pixels) {
    std::array<double, 8> sums{};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const std::uint8_t* p = &pixels[static_cast<std::size_t>(y * kWidth + x) * 4];
            sums[static_cast<std::size_t>((y * 2 / kHeight) * 4 + x * 4 / kWidth)] += (p[0] + p[1] + p[2]) / 3.0;
        }
    }
    for (double& sum : sums) sum /= kWidth * kHeight / 8.0;
    return sums;
}

std::string pathName(std::size_t p) {
    return p == 0 ? "compute" : "transform feedback";
}

// A renderer of its own on the shared context, for a test that plays the demo piece from its start:
// the shared harnesses' place in the piece stays where the tests after it expect it.
std::unique_ptr<RenderHarness> freshHarness(std::size_t p, int width = kWidth, int height = kHeight) {
    auto h = std::make_unique<RenderHarness>();
    h->transformFeedback = p == 1;
    if (!h->open(width, height, &paths()->context)) {
        ADD_FAILURE() << h->error;
        return nullptr;
    }
    h->settings.auto_resolution = false;
    return h;
}

class ParticleGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(paths(), nullptr);
        for (auto& h : paths()->harness) h->renderer.particleScene().countLimit = 0;
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
    RenderHarness& on(std::size_t p) { return *paths()->harness[p]; }
};

class ParticleModesGlTest : public ParticleGlTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        ParticleGlTest::SetUp();
        if (HasFatalFailure()) return;
        for (auto& h : paths()->harness) {
            h->settings = Settings{};
            h->settings.mode = GetParam();
            h->settings.particle_density = 0.0f;
            h->settings.auto_resolution = false;
        }
    }
};

// On renderers of their own, so both paths play the demo piece from the same moment: some tests
// draw on one shared renderer only, and with the tests shuffled the two shared ones were at different
// moments of the piece (the swarm's pictures then differed by 7.8 of 18.6 in a cell).
TEST_P(ParticleModesGlTest, RendersFromTheDemoSignalOnBothPathsAlike) {
    const int mode = GetParam();
    std::array<std::vector<std::uint8_t>, 2> last;
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        const std::unique_ptr<RenderHarness> fresh = freshHarness(p);
        ASSERT_NE(fresh, nullptr);
        RenderHarness& h = *fresh;
        h.settings = on(p).settings;
        h.renderer.particleScene().countLimit = kPictureParticles;
        for (int i = 0; i < 30; ++i) h.renderFrame(kFrameTime);
        const std::vector<std::uint8_t> first = scenePixels(h);
        for (int i = 0; i < 30; ++i) h.renderFrame(kFrameTime);  // 2 s in all
        last[p] = scenePixels(h);
        EXPECT_GT(meanBrightness(last[p]), 0.5) << modeInfo(mode).name;
        EXPECT_GT(meanBrightness(h.pixels()), 3.0) << modeInfo(mode).name;
        EXPECT_GT(meanDifference(first, last[p]), 0.1) << modeInfo(mode).name;
        EXPECT_TRUE(sceneIsFinite(h)) << modeInfo(mode).name;
        h.writePng(std::string(velm::test::binaryDir()) + "/tests/scenes/particles-" + std::to_string(mode) +
                   (p == 0 ? "-compute" : "-gl41") + ".png");
    }
    // The same simulation on both paths, but chaotic ones part ways after a while through rounding:
    // the same light in the same places, compared per channel over a coarse 4 x 2 grid.
    const std::array<double, 8> a = gridMeans(last[0]);
    const std::array<double, 8> b = gridMeans(last[1]);
    const double brightest = std::max(meanBrightness(last[0]), meanBrightness(last[1]));
    EXPECT_NEAR(meanBrightness(last[0]), meanBrightness(last[1]), 0.15 * brightest + 0.5) << modeInfo(mode).name;
    for (std::size_t k = 0; k < a.size(); ++k) {
        EXPECT_NEAR(a[k], b[k], 0.35 * std::max(a[k], b[k]) + 1.0) << modeInfo(mode).name << ", cell " << k;
    }
}

// On renderers of their own: what a mode does in silence follows from its state (the fireworks'
// bursts from the random numbers that the bursts before them took), which the shared renderers carry
// from the tests before. On them the fireworks' first burst in silence was at times a dim ring, and
// the picture changed by 0.042 when the whole program ran in one process.
TEST_P(ParticleModesGlTest, MovesInSilence) {
    FixedFrame silence(false);
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        const std::unique_ptr<RenderHarness> fresh = freshHarness(p);
        ASSERT_NE(fresh, nullptr);
        RenderHarness& h = *fresh;
        h.settings = on(p).settings;
        h.renderer.particleScene().countLimit = kFewParticles;
        h.settings.particles = false;
        renderFixed(h, silence.frame, kFrameTime, 20);
        const std::vector<std::uint8_t> first = scenePixels(h);
        renderFixed(h, silence.frame, kFrameTime, 40);
        EXPECT_GT(meanDifference(first, scenePixels(h)), 0.05) << modeInfo(GetParam()).name;
        EXPECT_TRUE(sceneIsFinite(h));
    }
}

// 300 frames with a beat in every one and now and then a frame of half a second: every particle
// record is still a finite number, and so is the picture. (Drawn at an eighth of the width: beats in
// every frame make very long streaks, and only the records matter here.)
TEST_P(ParticleModesGlTest, RecordsStayFiniteThroughBeatsAndLongFrames) {
    FixedFrame beat(true);
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        RenderHarness& h = on(p);
        h.renderer.particleScene().countLimit = kStepParticles;
        for (int i = 0; i < 300; ++i) {
            beat.frame.drop = i % 97 == 50;
            renderFixed(h, beat.frame, i % 40 == 39 ? 0.5f : kFrameTime, 1, 0, false, kWidth / 8, kHeight / 8);
        }
        const ParticleSystem& system = h.renderer.particleScene();
        const std::vector<float> records = readParticles(system.particles, system.lastCount);
        const auto bad = std::find_if(records.begin(), records.end(), [](float v) { return !std::isfinite(v); });
        EXPECT_EQ(bad, records.end()) << modeInfo(GetParam()).name << ": record "
                                      << (bad - records.begin()) / 12;
        EXPECT_TRUE(sceneIsFinite(h));
    }
}

// A target of 1 x 1 pixels or a very wide one still gives finite pictures.
TEST_P(ParticleModesGlTest, TinyAndWideTargetsStayFinite) {
    FixedFrame beat(true);
    RenderHarness& h = on(1);
    h.renderer.particleScene().countLimit = kStepParticles;
    for (const auto& [w, hgt] : {std::pair{1, 1}, std::pair{320, 2}}) {
        renderFixed(h, beat.frame, kFrameTime, 10, 0, false, w, hgt);
        EXPECT_TRUE(sceneIsFinite(h)) << w << "x" << hgt;
    }
    renderFixed(h, beat.frame, kFrameTime, 1);
}

std::string modeName(const ::testing::TestParamInfo<int>& info) {
    return "Mode" + std::to_string(info.param);
}

INSTANTIATE_TEST_SUITE_P(Modes, ParticleModesGlTest, ::testing::ValuesIn(kParticleModes), modeName);

class ParticleRestartGlTest : public ParticleGlTest {};

// A mode change re-seeds: the fireworks die (but for the burst that fires at once), the morph points
// wait at rest on the shell of radius 2 to 4.
TEST_F(ParticleRestartGlTest, RestartReseeds) {
    FixedFrame silence(false);
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        RenderHarness& h = on(p);
        h.settings = Settings{};
        h.settings.particle_density = 0.0f;
        h.settings.mode = 8;
        renderFixed(h, silence.frame, kFrameTime, 60);
        h.settings.mode = 0;
        renderFixed(h, silence.frame, kFrameTime, 1);
        h.settings.mode = 8;
        renderFixed(h, silence.frame, kFrameTime, 1);
        const ParticleSystem& system = h.renderer.particleScene();
        std::vector<float> records = readParticles(system.particles, system.lastCount);
        int alive = 0;
        for (std::size_t k = 0; k < records.size(); k += 12) alive += records[k + 3] > 0 ? 1 : 0;
        const int burst = static_cast<int>(0.7f * static_cast<float>(system.lastCount) * 0.022f);
        EXPECT_LE(alive, burst);
        EXPECT_GT(alive, 0);

        h.settings.mode = 31;
        renderFixed(h, silence.frame, 0.0f, 1);  // a step of length 0: the points stay where they were seeded
        records = readParticles(system.particles, system.lastCount);
        int offShell = 0;
        for (std::size_t k = 0; k < records.size(); k += 12) {
            const float r = std::hypot(records[k], records[k + 1], records[k + 2]);
            const float speed = std::hypot(records[k + 4], records[k + 5], records[k + 6]);
            offShell += (r < 1.999f || r > 4.001f || speed != 0.0f) ? 1 : 0;
        }
        EXPECT_EQ(offShell, 0);
    }
}

class DepthOfFieldGlTest : public ParticleGlTest {};

// Metamorphose and Rauschkugel draw their points at least 0.7 px wide. Below 720 rows a point carries
// the light of its true size, so the same frames give the same exposure at 180 rows (a small window,
// or the picture scaled down for speed) as at 720: at full light each point of the small picture
// was 16 times too bright and a million of them turned the frame white.
TEST_F(DepthOfFieldGlTest, ExposureDoesNotGrowAsThePictureShrinks) {
    FixedFrame silence(false);
    for (const int mode : {31, 33}) {
        std::array<double, 2> mean{};
        for (std::size_t k = 0; k < 2; ++k) {
            const int width = k == 0 ? 320 : 1280;
            const int height = k == 0 ? 180 : 720;
            const std::unique_ptr<RenderHarness> h = freshHarness(0, width, height);
            ASSERT_NE(h, nullptr);
            h->settings.particles = false;
            h->settings.mode = mode;
            h->renderer.particleScene().countLimit = kPictureParticles;
            renderFixed(*h, silence.frame, 0.05f, 20, 0, false, width, height);
            mean[k] = meanOf(sceneValues(*h));
        }
        EXPECT_GT(mean[1], 0.001) << modeInfo(mode).name;
        EXPECT_NEAR(mean[0], mean[1], 0.25 * mean[1]) << modeInfo(mode).name << " at 180 and 720 rows";
    }
}

// Entering Metamorphose at the frame rates of a software renderer (three a second, at the default
// density's 733,952 points in a 320 x 180 picture): the first frames show the points gathering, not
// a white disc (it was a mean brightness of 56 rising to 188 of 255 within five frames).
TEST_F(DepthOfFieldGlTest, EnteringMetamorphoseAtLowFrameRatesDoesNotWhiteOut) {
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        const std::unique_ptr<RenderHarness> h = freshHarness(p);
        ASSERT_NE(h, nullptr);
        h->settings.mode = 7;
        h->renderFrame(kFrameTime);
        h->settings.mode = 31;
        for (int i = 0; i < 5; ++i) {
            h->renderFrame(1.0f / 3.0f);
            EXPECT_LT(meanBrightness(h->pixels()), 40.0) << "frame " << i;
        }
        EXPECT_EQ(h->renderer.particleScene().lastCount, 733952);
    }
}

class AttractorGlTest : public ParticleGlTest {};

// The attractor's reborn particles start beside other particles. Two renderers fed the same frames
// hold the same particles on either path, however the driver's threads share out the step: no step
// reads a particle that the same step may or may not have moved already.
TEST_F(AttractorGlTest, SameFramesGiveTheSameParticles) {
    FixedFrame beat(true);
    FixedFrame silence(false);
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        std::array<std::vector<float>, 2> records;
        for (std::vector<float>& out : records) {
            const std::unique_ptr<RenderHarness> h = freshHarness(p, 32, 18);
            ASSERT_NE(h, nullptr);
            h->settings.particles = false;
            h->settings.particle_density = 0.0f;
            h->settings.mode = 9;
            // Half a second: about one particle in twelve dies and is reborn in that time.
            for (int i = 0; i < 10; ++i) {
                renderFixed(*h, i % 5 == 0 ? beat.frame : silence.frame, 0.05f, 1, 0, false, 32, 18);
            }
            const ParticleSystem& system = h->renderer.particleScene();
            out = readParticles(system.particles, system.lastCount);
        }
        ASSERT_EQ(records[0].size(), records[1].size());
        std::size_t differing = 0;
        for (std::size_t k = 0; k < records[0].size(); k += 12) {
            differing += std::equal(records[0].begin() + static_cast<std::ptrdiff_t>(k),
                                    records[0].begin() + static_cast<std::ptrdiff_t>(k + 12),
                                    records[1].begin() + static_cast<std::ptrdiff_t>(k))
                             ? 0
                             : 1;
        }
        EXPECT_EQ(differing, 0u) << "of " << records[0].size() / 12 << " particles";
    }
}

// Pixels of the scene target's top `rows` rows whose brightest channel is above `floor` (of 255).
int litInTopRows(const RenderHarness& h, int rows, int floor) {
    const Renderer::Target& scene = h.renderer.sceneTarget();
    std::vector<std::uint8_t> top(static_cast<std::size_t>(scene.width * rows) * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, scene.framebuffer.get());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, scene.height - rows, scene.width, rows, GL_RGBA, GL_UNSIGNED_BYTE, top.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    int lit = 0;
    for (std::size_t i = 0; i < top.size(); i += 4) lit += std::max({top[i], top[i + 1], top[i + 2]}) > floor ? 1 : 0;
    return lit;
}

// A renderer of its own that has drawn one frame of the demo piece in the flow mode and shows `mode`
// from the next frame on, with the particle count of the picture tests.
std::unique_ptr<RenderHarness> enteringFromTheDemo(std::size_t p, int mode) {
    std::unique_ptr<RenderHarness> h = freshHarness(p);
    if (h == nullptr) return h;
    h->settings.particles = false;
    h->renderer.particleScene().countLimit = kPictureParticles;
    h->settings.mode = 7;
    h->renderFrame(kFrameTime);
    h->settings.mode = mode;
    return h;
}

// The bass lifts the Lorenz attractor (rho 28 to 37), and particles seeded off the attractor climb
// high before they join it. From the moment the mode is entered, over four seconds of the demo piece,
// the figure never reaches the top rows of the picture.
TEST_F(AttractorGlTest, StaysBelowTheTopEdge) {
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        const std::unique_ptr<RenderHarness> h = enteringFromTheDemo(p, 9);
        ASSERT_NE(h, nullptr);
        int touching = 0;
        int worst = 0;
        for (int i = 0; i < 120; ++i) {
            h->renderFrame(kFrameTime);
            const int lit = litInTopRows(*h, 2, 24);
            touching += lit > 0 ? 1 : 0;
            worst = std::max(worst, lit);
        }
        EXPECT_EQ(touching, 0) << "frames with the figure in the top rows; at most " << worst << " pixels";
    }
}

// Pixels of the scene target's outer `band` rows and columns whose brightest channel is above `floor`.
int litAtEdges(const RenderHarness& h, int band, int floor) {
    const std::vector<std::uint8_t> pixels = scenePixels(h);
    const int width = h.renderer.sceneTarget().width;
    const int height = h.renderer.sceneTarget().height;
    int lit = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (x >= band && x < width - band && y >= band && y < height - band) continue;
            const std::uint8_t* p = &pixels[static_cast<std::size_t>(y * width + x) * 4];
            lit += std::max({p[0], p[1], p[2]}) > floor ? 1 : 0;
        }
    }
    return lit;
}

class FigureModesGlTest : public ParticleGlTest, public ::testing::WithParamInterface<int> {};

// The swarm and the vortex stay inside the picture: over eight seconds of the demo piece from the
// mode's entry no frame lights the outer rows or columns. The swarm's stragglers, carried up to 4
// from the leader by the curl field, made a haze that ran out at every edge (at 320 x 180, 333 of
// 600 frames at the top).
TEST_P(FigureModesGlTest, StaysInsideThePicture) {
    const int mode = GetParam();
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        const std::unique_ptr<RenderHarness> h = enteringFromTheDemo(p, mode);
        ASSERT_NE(h, nullptr);
        int touching = 0;
        int first = -1;
        int worst = 0;
        for (int i = 0; i < 240; ++i) {
            h->renderFrame(kFrameTime);
            const int lit = litAtEdges(*h, 2, 24);
            if (lit > 0 && first < 0) first = i;
            touching += lit > 0 ? 1 : 0;
            worst = std::max(worst, lit);
        }
        EXPECT_EQ(touching, 0) << modeInfo(mode).name << ": frames with the figure at the edges, the first "
                               << first << ", at most " << worst << " pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, FigureModesGlTest, ::testing::Values(22, 23), modeName);

class CoverTransitionGlTest : public ParticleGlTest {};

// The transition darkens the scene and lays the cover over it; a screenshot at 1.5 s.
// On renderers of their own, as the hand-over test below: the moment of the particle modes' clocks
// (orbit, drift, the demo piece) that the pictures show follows from these frames alone.
TEST_F(CoverTransitionGlTest, DrawsTheCoverOverTheScene) {
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        const std::unique_ptr<RenderHarness> fresh = freshHarness(p);
        ASSERT_NE(fresh, nullptr);
        RenderHarness& h = *fresh;
        h.settings = Settings{};
        h.settings.mode = 5;
        h.settings.auto_resolution = false;
        gl::Texture cover = makeCover(300, 200);
        h.coverTexture = cover.get();
        h.coverAspect = 1.5f;
        for (int i = 0; i < 10; ++i) h.renderFrame(kFrameTime);
        const std::vector<std::uint8_t> before = scenePixels(h);
        h.coverChanged = true;
        for (int i = 0; i < 45; ++i) h.renderFrame(kFrameTime);
        const CoverTransition& transition = h.renderer.coverScene();
        EXPECT_NEAR(transition.time, 1.5f, 0.01f);
        EXPECT_EQ(transition.copyWidth, 300);
        EXPECT_FLOAT_EQ(transition.aspect, 1.5f);
        const std::vector<std::uint8_t> with = scenePixels(h);
        EXPECT_GT(meanDifference(before, with), 5.0);
        // The middle of the picture shows the cover's colours: red grows to the right.
        const auto at = [&](int x, int y) { return with[static_cast<std::size_t>(y * kWidth + x) * 4]; };
        EXPECT_GT(at(kWidth / 2 + 50, kHeight / 2), at(kWidth / 2 - 50, kHeight / 2) + 40);
        h.writePng(std::string(velm::test::binaryDir()) + "/tests/scenes/cover-transition-" +
                   (p == 0 ? "compute" : "gl41") + ".png");
        // Its clock runs on with the frame time as it comes: half-second frames take it to its end.
        for (int i = 0; i < 11; ++i) h.renderFrame(0.5f);
        EXPECT_FALSE(h.renderer.coverScene().active());
        h.coverTexture = 0;
    }
}

// Modes 18, 28 and 46 show the cover themselves: no transition starts there and a running one ends.
TEST_F(CoverTransitionGlTest, OwnCoverModesStartNoneAndEndARunningOne) {
    RenderHarness& h = on(0);
    FixedFrame silence(false);
    gl::Texture cover = makeCover(64, 64);
    h.settings = Settings{};
    h.settings.mode = 5;
    renderFixed(h, silence.frame, kFrameTime, 2, cover.get(), true);
    EXPECT_TRUE(h.renderer.coverScene().active());
    h.settings.mode = 46;
    renderFixed(h, silence.frame, kFrameTime, 1, cover.get());
    EXPECT_FALSE(h.renderer.coverScene().active());
    renderFixed(h, silence.frame, kFrameTime, 1, cover.get(), true);
    EXPECT_FALSE(h.renderer.coverScene().active());
    h.settings.mode = 5;
    renderFixed(h, silence.frame, kFrameTime, 1, cover.get(), true);
    EXPECT_TRUE(h.renderer.coverScene().active());
}

// A cover without a valid size (texture 0, or a name without storage) starts nothing.
TEST_F(CoverTransitionGlTest, CoverWithoutSizeStartsNothing) {
    RenderHarness& h = on(1);
    FixedFrame silence(false);
    h.settings = Settings{};
    h.settings.mode = 5;
    renderFixed(h, silence.frame, 7.0f, 1);  // any running transition is over
    gl::Texture empty = gl::createTexture(GL_TEXTURE_2D);
    renderFixed(h, silence.frame, kFrameTime, 2, empty.get(), true);
    EXPECT_FALSE(h.renderer.coverScene().active());
    CoverTransition transition;
    EXPECT_FALSE(transition.start(0, 1.0f));
    EXPECT_FALSE(transition.start(empty.get(), 1.0f));
}

// In modes 31 and 33 the copy goes to the particles and no overlay is drawn. When a later cover of
// another size replaces the copy while another mode is shown, the particle system lets go of the old
// name: coming back binds no deleted texture and raises no GL error.
// (On the shared renderers, after some orders of the tests, the handed-over cover's green share
// above the middle was 0.347 against 0.351 below it.)
TEST_F(CoverTransitionGlTest, HandedOverCopyIsNeverBoundAfterItIsReplaced) {
    for (std::size_t p = 0; p < 2; ++p) {
        SCOPED_TRACE(pathName(p));
        const std::unique_ptr<RenderHarness> fresh = freshHarness(p);
        ASSERT_NE(fresh, nullptr);
        RenderHarness& h = *fresh;
        FixedFrame silence(false);
        h.settings = Settings{};
        h.settings.particle_density = 0.0f;
        h.settings.mode = 31;
        h.renderer.particleScene().countLimit = kPictureParticles;
        gl::Texture first = makeCover(64, 64);
        renderFixed(h, silence.frame, kFrameTime, 66, first.get(), true);
        const ParticleSystem& system = h.renderer.particleScene();
        // 2.2 s after the handover the points show the cover: red grows to the right, green upward.
        // (Read as floats: the overlapping points are brighter than white.)
        const auto share = [&](int x, int y, int c) {
            std::array<float, 3> rgb{};
            glBindFramebuffer(GL_READ_FRAMEBUFFER, h.renderer.sceneTarget().framebuffer.get());
            glReadPixels(x, y, 1, 1, GL_RGB, GL_FLOAT, rgb.data());
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            return rgb[static_cast<std::size_t>(c)] / std::max(rgb[0] + rgb[1] + rgb[2], 1e-6f);
        };
        EXPECT_GT(share(kWidth / 2 + 30, kHeight / 2, 0), share(kWidth / 2 - 30, kHeight / 2, 0) + 0.1f);
        EXPECT_GT(share(kWidth / 2, kHeight / 2 + 30, 1), share(kWidth / 2, kHeight / 2 - 30, 1) + 0.1f);
        const GLuint handed = h.renderer.coverScene().copy.get();
        EXPECT_EQ(system.coverTexture, handed);
        EXPECT_EQ(system.coverSize, 64);
        EXPECT_EQ(system.shapeB, ParticleSystem::kCoverShape);
        h.writePng(std::string(velm::test::binaryDir()) + "/tests/scenes/cover-morph-" + (p == 0 ? "compute" : "gl41") +
                   ".png");

        h.settings.mode = 7;
        gl::Texture second = makeCover(128, 32);
        renderFixed(h, silence.frame, kFrameTime, 5, second.get(), true);
        EXPECT_NE(h.renderer.coverScene().copy.get(), handed);
        EXPECT_EQ(glIsTexture(handed), GL_FALSE);
        EXPECT_EQ(system.coverTexture, 0u);

        h.settings.mode = 31;
        renderFixed(h, silence.frame, kFrameTime, 10, second.get());
        GLint bound = 0;
        glActiveTexture(GL_TEXTURE3);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        EXPECT_NE(static_cast<GLuint>(bound), handed);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
}  // namespace velm::test
