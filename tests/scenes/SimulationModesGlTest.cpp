// The fluid, slime-mould, reaction-diffusion and voxel-flight modes drawn by the real renderer off
// screen under Xvfb (llvmpipe), on both simulation paths (compute shaders and transform feedback):
// each renders from the demo signal and in silence, stays finite in every field texel and particle
// record under a beat in every frame and long frames, starts afresh after a mode change, gives
// statistically close pictures on the two paths and draws valid fields on 1 x 1 and very wide targets.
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
constexpr std::array<int, 6> kModes = {30, 35, 38, 41, 42, 11};
// The reaction-diffusion grid and the slime mould's trail at a third of their rows, and a quarter of
// the slime mould's fewest agents: the same patterns and faults at a ninth of the texels.
constexpr int kTuringRows = TuringSim::kGridHeight / 3;
constexpr int kTrailRows = Physarum::kTrailHeight / 3;
constexpr int kAgents = 65536;

// The smaller simulations of the tests above.
void stepLess(Renderer& renderer) {
    renderer.turingScene().rowLimit = kTuringRows;
    renderer.physarumScene().rowLimit = kTrailRows;
    renderer.physarumScene().agentLimit = kAgents;
}

enum class Path { Compute, Feedback };

GlContext& sharedContext() {
    static std::unique_ptr<GlContext> context = [] {
        auto made = std::make_unique<GlContext>();
        if (!made->open(64, 64, "Velmoria simulation tests")) ADD_FAILURE() << made->error;
        return made;
    }();
    return *context;
}

// One harness per path on the shared context; the compute switch is set for the path in use, since
// the slime mould makes its buffer on its first frame.
RenderHarness& harness(Path path) {
    // The context is made first so that it is destroyed last, after the harnesses that use it.
    GlContext& context = sharedContext();
    static std::array<std::unique_ptr<RenderHarness>, 2> harnesses;
    auto& slot = harnesses[path == Path::Compute ? 0 : 1];
    if (!slot) {
        slot = std::make_unique<RenderHarness>();
        slot->transformFeedback = path == Path::Feedback;
        if (!slot->open(kWidth, kHeight, &context)) ADD_FAILURE() << slot->error;
        stepLess(slot->renderer);
    }
    gl::computeAvailableFlag() = context.hasCompute() && path == Path::Compute;
    return *slot;
}

double meanOfChannel(const std::vector<float>& values, std::size_t channel) {
    double sum = 0;
    for (std::size_t i = channel; i < values.size(); i += 4) sum += values[i];
    return sum / static_cast<double>(values.size() / 4);
}

// The fields and particles of the mode's scene, each named for the failure message.
std::vector<std::pair<std::string, std::vector<float>>> sceneState(const Renderer& renderer, int mode) {
    std::vector<std::pair<std::string, std::vector<float>>> state;
    if (mode == 30 || mode == 35 || mode == 38) {
        const FluidSim& fluid = renderer.fluidScene();
        const FluidSim::Sizes& s = fluid.sizes;
        for (int k = 0; k < 2; ++k) {
            const auto side = static_cast<std::size_t>(k);
            state.emplace_back("velocity", readFloats(fluid.velocity.sides[side].framebuffer.get(), s.simWidth, s.simHeight));
            state.emplace_back("pressure", readFloats(fluid.pressure.sides[side].framebuffer.get(), s.simWidth, s.simHeight));
            state.emplace_back("dye", readFloats(fluid.dye.sides[side].framebuffer.get(), s.dyeWidth, s.dyeHeight));
        }
        state.emplace_back("divergence", readFloats(fluid.divergence.framebuffer.get(), s.simWidth, s.simHeight));
        state.emplace_back("curl", readFloats(fluid.curl.framebuffer.get(), s.simWidth, s.simHeight));
        if (mode == 35) state.emplace_back("sparks", readParticles(fluid.sparks, FluidSim::kSparks));
    } else if (mode == 41) {
        const Physarum& slime = renderer.physarumScene();
        for (const auto& side : slime.trail.sides) {
            state.emplace_back("trail", readFloats(side.framebuffer.get(), slime.trail.width, slime.trail.height));
        }
        state.emplace_back("agents", readParticles(slime.agents, slime.agentCount));
    } else if (mode == 42) {
        const TuringSim& turing = renderer.turingScene();
        for (const auto& side : turing.field.sides) {
            state.emplace_back("pattern", readFloats(side.framebuffer.get(), turing.field.width, turing.field.height));
        }
    } else if (mode == 11) {
        const VoxelFlight& voxel = renderer.voxelScene();
        state.emplace_back("columns and sparks",
                           readParticles(voxel.particles, 4 * voxel.gridN * voxel.gridN + VoxelFlight::kSparks));
    }
    return state;
}

// An analysis frame of full force: every band loud, a beat, optionally a drop.
struct LoudFrame {
    std::vector<float> bands = std::vector<float>(64, 0.9f);
    std::vector<float> waveform = std::vector<float>(512, 0.5f);
    AudioFrame frame;
    explicit LoudFrame(bool loud = true) {
        if (!loud) std::fill(bands.begin(), bands.end(), 0.0f);
        if (!loud) std::fill(waveform.begin(), waveform.end(), 0.0f);
        frame.bands = bands;
        frame.peaks = bands;
        frame.waveform = waveform;
        const float v = loud ? 1.0f : 0.0f;
        frame.level = frame.bass = frame.mid = frame.treble = frame.beatPulse = v;
        frame.beat = loud;
        frame.silent = !loud;
    }
};

class SimulationModesGlTest : public ::testing::TestWithParam<std::tuple<int, Path>> {
protected:
    void SetUp() override {
        h = &harness(std::get<1>(GetParam()));
        ASSERT_TRUE(sharedContext().window() != nullptr);
        h->settings = Settings{};
        h->settings.particle_density = 0;
        h->settings.mode = mode();
    }
    void TearDown() override { EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)); }
    int mode() const { return std::get<0>(GetParam()); }
    std::string name() const {
        return std::string(modeInfo(mode()).name) + (std::get<1>(GetParam()) == Path::Compute ? " (compute)" : " (feedback)");
    }

    RenderHarness* h = nullptr;
};

TEST_P(SimulationModesGlTest, RendersFromTheDemoSignalAndChanges) {
    for (int i = 0; i < 40; ++i) h->renderFrame(kFrameTime);  // the ink drops fall on beats
    const std::vector<std::uint8_t> first = scenePixels(*h);
    const double firstOutput = meanBrightness(h->pixels());
    for (int i = 0; i < 20; ++i) h->renderFrame(kFrameTime);
    const std::vector<std::uint8_t> second = scenePixels(*h);
    EXPECT_GT(meanBrightness(first), 1.0) << name();
    EXPECT_GT(firstOutput, 3.0) << name();
    EXPECT_GT(meanDifference(first, second), 0.3) << name();
    EXPECT_TRUE(sceneIsFinite(*h)) << name();
}

// The modes whose simulation moves without beats (the ink drops of mode 38 fall only on beats).
class SilentSimulationGlTest : public SimulationModesGlTest {};

TEST_P(SilentSimulationGlTest, StillMovesInSilence) {
    h->settings.particles = false;
    const LoudFrame silence(false);
    for (int i = 0; i < 10; ++i) h->renderFrame(silence.frame, kFrameTime);
    const std::vector<std::uint8_t> first = scenePixels(*h);
    for (int i = 0; i < 30; ++i) h->renderFrame(silence.frame, kFrameTime);
    const std::vector<std::uint8_t> second = scenePixels(*h);
    EXPECT_GT(meanBrightness(second), 0.3) << name();
    EXPECT_GT(meanDifference(first, second), 0.1) << name();
}

// Ten frames of half a second and two drops among 50 loud frames: a step that runs away on a long
// frame or a drop does so within a few of them.
TEST_P(SimulationModesGlTest, EveryTexelAndRecordStaysFiniteUnderBeatsAndLongFrames) {
    const LoudFrame loud;
    LoudFrame drop;
    drop.frame.drop = true;
    for (int i = 0; i < 50; ++i) {
        h->renderFrame(i % 25 == 24 ? drop.frame : loud.frame, i % 5 == 4 ? 0.5f : kFrameTime);
    }
    for (const auto& [what, values] : sceneState(h->renderer, mode())) {
        EXPECT_FALSE(values.empty()) << name() << " " << what;
        EXPECT_TRUE(allFinite(values)) << name() << " " << what;
    }
    EXPECT_TRUE(sceneIsFinite(*h)) << name();
}

TEST_P(SimulationModesGlTest, AModeChangeStartsTheSimulationAfresh) {
    const LoudFrame loud;
    const LoudFrame silence(false);
    for (int i = 0; i < 40; ++i) h->renderFrame(loud.frame, kFrameTime);
    h->settings.mode = 0;
    h->renderFrame(silence.frame, kFrameTime);
    h->settings.mode = mode();
    h->renderFrame(silence.frame, kFrameTime);
    const Renderer& r = h->renderer;
    if (mode() == 11) {
        const std::vector<float> p = readParticles(r.voxelScene().particles, 4 * r.voxelScene().gridN * r.voxelScene().gridN + VoxelFlight::kSparks);
        const std::size_t columns = static_cast<std::size_t>(4 * r.voxelScene().gridN * r.voxelScene().gridN);
        int visible = 0;
        for (std::size_t i = 0; i < columns; ++i) {
            EXPECT_EQ(p[i * 12 + 4], 0.0f) << "spring offset of column " << i;
            EXPECT_EQ(p[i * 12 + 5], 0.0f) << "spring velocity of column " << i;
            if (p[i * 12 + 4] != 0.0f || p[i * 12 + 5] != 0.0f) break;
            visible += p[i * 12 + 3] > 0.0f ? 1 : 0;
        }
        EXPECT_GT(visible, 1000);
        for (std::size_t i = columns; i < p.size() / 12; ++i) ASSERT_LE(p[i * 12 + 3], 0.0f) << "spark " << i;
    } else if (mode() == 35) {
        const std::vector<float> p = readParticles(r.fluidScene().sparks, FluidSim::kSparks);
        for (std::size_t i = 0; i < p.size() / 12; ++i) ASSERT_LE(p[i * 12 + 3], 0.0f) << "spark " << i;
    } else if (mode() == 41) {
        const Physarum& slime = r.physarumScene();
        const std::vector<float> p = readParticles(slime.agents, slime.agentCount);
        for (std::size_t i = 0; i < p.size() / 12; ++i) {
            ASSERT_EQ(p[i * 12 + 3], static_cast<float>(i % 2)) << "species of agent " << i;
            ASSERT_LT(p[i * 12], static_cast<float>(slime.trail.width));
            ASSERT_LT(p[i * 12 + 1], static_cast<float>(slime.trail.height));
        }
    }
    if (mode() == 42) {
        const TuringSim& turing = r.turingScene();
        const std::vector<float> pattern = readFloats(turing.field.sides[static_cast<std::size_t>(turing.field.current)].framebuffer.get(),
                                                      turing.field.width, turing.field.height);
        EXPECT_GT(meanOfChannel(pattern, 0), 0.95) << "the grid is all A again but for the seeds";
        EXPECT_LT(meanOfChannel(pattern, 1), 0.05);
    }
    if (mode() == 30 || mode() == 38) {
        const FluidSim& fluid = r.fluidScene();
        const std::vector<float> dye = readFloats(fluid.dye.sides[static_cast<std::size_t>(fluid.dye.current)].framebuffer.get(),
                                                  fluid.sizes.dyeWidth, fluid.sizes.dyeHeight);
        EXPECT_LT(meanOfChannel(dye, 0) + meanOfChannel(dye, 1) + meanOfChannel(dye, 2), 0.01) << "the dye was cleared";
    }
}

TEST_P(SimulationModesGlTest, OneByOneAndVeryWideTargetsGiveValidFields) {
    const LoudFrame loud;
    for (const auto& [w, hgt] : {std::pair{1, 1}, {3000, 2}, {kWidth, kHeight}}) {
        h->width = w;
        h->height = hgt;
        for (int i = 0; i < 3; ++i) h->renderFrame(loud.frame, kFrameTime);
        for (const auto& [what, values] : sceneState(h->renderer, mode())) {
            EXPECT_TRUE(allFinite(values)) << name() << " " << what << " at " << w << "x" << hgt;
        }
        EXPECT_TRUE(sceneIsFinite(*h)) << name() << " at " << w << "x" << hgt;
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name() << " at " << w << "x" << hgt;
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<int, Path>>& info) {
    return "Mode" + std::to_string(std::get<0>(info.param)) +
           (std::get<1>(info.param) == Path::Compute ? "Compute" : "Feedback");
}

INSTANTIATE_TEST_SUITE_P(Modes, SilentSimulationGlTest,
                         ::testing::Combine(::testing::Values(30, 35, 41, 42, 11),
                                            ::testing::Values(Path::Compute, Path::Feedback)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Modes, SimulationModesGlTest,
                         ::testing::Combine(::testing::ValuesIn(kModes),
                                            ::testing::Values(Path::Compute, Path::Feedback)),
                         caseName);

// The same demo frames on both paths give pictures of nearly the same brightness and colour. (At a
// quarter of the size, and 40 frames: by then the ink drops have fallen and every field moves.)
TEST(SimulationPathsGlTest, BothPathsGiveStatisticallyClosePictures) {
    ASSERT_TRUE(sharedContext().window() != nullptr);
    std::array<std::unique_ptr<RenderHarness>, 2> pair;
    for (std::size_t k = 0; k < pair.size(); ++k) {
        pair[k] = std::make_unique<RenderHarness>();
        pair[k]->transformFeedback = k == 1;
        gl::computeAvailableFlag() = sharedContext().hasCompute() && k == 0;
        ASSERT_TRUE(pair[k]->open(kWidth / 2, kHeight / 2, &sharedContext())) << pair[k]->error;
        pair[k]->settings.particle_density = 0;
        stepLess(pair[k]->renderer);
    }
    for (const int mode : kModes) {
        std::array<std::vector<float>, 2> pictures;
        for (std::size_t k = 0; k < pair.size(); ++k) {
            gl::computeAvailableFlag() = sharedContext().hasCompute() && k == 0;
            pair[k]->settings.mode = mode;
            for (int i = 0; i < 40; ++i) pair[k]->renderFrame(kFrameTime);
            const Renderer::Target& scene = pair[k]->renderer.sceneTarget();
            pictures[k] = readFloats(scene.framebuffer.get(), scene.width, scene.height);
        }
        for (std::size_t c = 0; c < 3; ++c) {
            const double compute = meanOfChannel(pictures[0], c);
            const double feedback = meanOfChannel(pictures[1], c);
            EXPECT_NEAR(feedback, compute, 0.05 * compute + 0.002) << modeInfo(mode).name << " channel " << c;
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace velm::test
