// Frame time of the visual modes at 640 x 360 and 1280 x 720, drawn by the real renderer from the
// demo signal (no resolution governing), each frame finished on the GPU; prints tables of the median
// milliseconds per frame. Run under a display (Xvfb).
//   SceneFrameBench [--frames N] [--warm-up N] [--mode ID]... [--density D] [--gl41] [--no-particles]
//                   [--sweep] [--sweep-mode ID]...
//   SceneFrameBench --memory compute|gl41
// The first table holds the shader, scene and grid-simulation modes (or the --mode list) on one
// simulation path (--gl41: transform feedback) and, measured in the same run, the median of the 32
// shader, scene and renderer-drawn modes as reference. The second holds the GPU particle modes on both
// paths, 31 and 33 also while a handed-over cover forms. --sweep times the particle modes, the slime
// mould and the voxel flight (or the --sweep-mode list) at 640 x 360 over the densities 0, 0.5, 1 and
// 2 on both paths (the scenes clamp 2 to 1, so that row shows the count limits). --memory shows
// every mode once on one path and prints the resident memory above the bare context.
#include "RenderHarness.h"
#include "scenes/ModeCatalog.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using velm::test::RenderHarness;

constexpr float kFrameTime = 1.0f / 60.0f;
// In menu order: the full-screen shader modes, then the four scenes, then the three flights.
constexpr std::array<int, 26> kShaderAndSceneModes = {1,  36, 45, 19, 21, 50, 17, 6,  40, 46, 13, 14, 34,
                                                      15, 18, 28, 37, 43, 44, 4,  48, 49, 51, 12, 20, 29};
// The renderer-drawn modes; with the shader and scene modes but without the three flights (12, 20,
// 29) they make the reference set of 32.
constexpr std::array<int, 9> kRendererModes = {0, 2, 3, 5, 26, 27, 32, 39, 47};
constexpr std::array<int, 3> kFlightModes = {12, 20, 29};
// The voxel flight, the fluid modes, the slime mould and the reaction-diffusion patterns.
constexpr std::array<int, 6> kSimulationModes = {11, 30, 35, 38, 41, 42};
constexpr std::array<int, 11> kParticleModes = {7, 8, 9, 10, 16, 22, 23, 24, 25, 31, 33};
constexpr std::array<int, 2> kCoverModes = {31, 33};  // the modes that take over the cover's points
constexpr std::array<int, 2> kOtherSweepModes = {41, 11};
constexpr std::array<std::array<int, 2>, 2> kSizes = {{{640, 360}, {1280, 720}}};
constexpr std::array<float, 4> kSweepDensities = {0, 0.5f, 1, 2};

int warmUpFrames = 30;  // past the opening of the demo piece and the driver's first compiles

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Median milliseconds per frame after the warm-up; with a cover, it is handed over when the timed
// frames begin, so they show it forming.
double frameMs(RenderHarness& harness, int mode, int frames, const velm::gl::Texture* cover = nullptr) {
    harness.settings.mode = mode;
    harness.coverTexture = 0;
    for (int i = 0; i < warmUpFrames; ++i) harness.renderFrame(kFrameTime);
    if (cover != nullptr) {
        harness.coverTexture = cover->get();
        harness.coverChanged = true;
    }
    glFinish();
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        harness.renderFrame(kFrameTime);
        glFinish();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    harness.coverTexture = 0;
    return median(times);
}

// Resident memory of this process in MiB (VmRSS), 0 when unknown.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// A 600 x 600 cover with gradients and a checkerboard, mipmapped like a decoded cover.
velm::gl::Texture makeCover() {
    constexpr int kSide = 600;
    velm::gl::Texture cover = velm::gl::createTexture(GL_TEXTURE_2D);
    std::vector<std::uint8_t> texels(kSide * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            std::uint8_t* p = &texels[static_cast<std::size_t>(y * kSide + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / kSide);
            p[1] = static_cast<std::uint8_t>(255 - y * 255 / kSide);
            p[2] = ((x / 75 + y / 75) % 2) != 0 ? 255 : 40;
            p[3] = 255;
        }
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    return cover;
}

std::unique_ptr<RenderHarness> openHarness(velm::GlContext& context, std::array<int, 2> size, bool feedback,
                                           float density) {
    auto harness = std::make_unique<RenderHarness>();
    harness->settings.auto_resolution = false;
    harness->settings.particle_density = density;
    harness->transformFeedback = feedback;
    if (!harness->open(size[0], size[1], &context)) {
        std::fprintf(stderr, "%s\n", harness->error.c_str());
        return nullptr;
    }
    return harness;
}

struct Options {
    int frames = 20;
    float density = 0.6f;
    bool gl41 = false;
    bool particles = true;
    bool sweep = false;
    std::string memoryPath;  // "compute" or "gl41": only the memory run
    std::vector<int> modes;
    std::vector<int> sweepModes;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--gl41") options.gl41 = true;
        if (arg == "--no-particles") options.particles = false;
        if (arg == "--sweep") options.sweep = true;
        if (arg == "--frames") options.frames = std::max(std::atoi(value), 1);
        if (arg == "--warm-up") warmUpFrames = std::max(std::atoi(value), 0);
        if (arg == "--mode") options.modes.push_back(std::atoi(value));
        if (arg == "--sweep-mode") options.sweepModes.push_back(std::atoi(value));
        if (arg == "--density") options.density = std::strtof(value, nullptr);
        if (arg == "--memory") options.memoryPath = value;
    }
    if (options.modes.empty()) {
        options.modes.assign(kShaderAndSceneModes.begin(), kShaderAndSceneModes.end());
        options.modes.insert(options.modes.end(), kSimulationModes.begin(), kSimulationModes.end());
    }
    if (options.sweepModes.empty()) {
        options.sweepModes.assign(kParticleModes.begin(), kParticleModes.end());
        options.sweepModes.insert(options.sweepModes.end(), kOtherSweepModes.begin(), kOtherSweepModes.end());
    }
    return options;
}

bool isReferenceMode(int mode) {
    const auto in = [mode](const auto& set) { return std::find(set.begin(), set.end(), mode) != set.end(); };
    return (in(kShaderAndSceneModes) && !in(kFlightModes)) || in(kRendererModes);
}

// Every mode shown for a few frames on one path, then the resident memory above the bare context.
int memoryRun(velm::GlContext& context, const std::string& path) {
    const double baseMiB = residentMiB();
    auto harness = openHarness(context, kSizes[0], path == "gl41", 0.6f);
    if (!harness) return 1;
    for (const auto& set : {std::vector<int>(kShaderAndSceneModes.begin(), kShaderAndSceneModes.end()),
                            std::vector<int>(kRendererModes.begin(), kRendererModes.end()),
                            std::vector<int>(kSimulationModes.begin(), kSimulationModes.end()),
                            std::vector<int>(kParticleModes.begin(), kParticleModes.end())}) {
        for (const int mode : set) frameMs(*harness, mode, 2);
    }
    std::printf("Resident memory on the %s path after every mode was shown: %.0f MiB above the bare context\n",
                path == "gl41" ? "transform-feedback" : "compute", residentMiB() - baseMiB);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    velm::GlContext context;
    if (!context.open(64, 64, "Velmoria scene benchmark")) {
        std::fprintf(stderr, "%s\n", context.error.c_str());
        return 1;
    }
    if (!options.memoryPath.empty()) return memoryRun(context, options.memoryPath);
    const double baseMiB = residentMiB();

    // harnesses[size][path], path 0 compute shaders, 1 transform feedback; without compute only 1.
    const bool compute = context.hasCompute();
    std::array<std::array<std::unique_ptr<RenderHarness>, 2>, 2> harnesses;
    for (std::size_t s = 0; s < kSizes.size(); ++s) {
        for (std::size_t p = compute ? 0 : 1; p < 2; ++p) {
            harnesses[s][p] = openHarness(context, kSizes[s], p == 1, options.density);
            if (!harnesses[s][p]) return 1;
        }
    }
    const std::size_t mainPath = options.gl41 || !compute ? 1 : 0;

    std::printf("Simulations: %s, density %.2f\n", mainPath == 0 ? "compute" : "transform feedback",
                static_cast<double>(options.density));
    std::printf("| Mode | Name | 640x360 ms | 1280x720 ms |\n|---:|---|---:|---:|\n");
    std::map<int, std::array<double, 2>> measured;
    for (const int mode : options.modes) {
        std::array<double, 2>& ms = measured[mode];
        for (std::size_t s = 0; s < kSizes.size(); ++s) ms[s] = frameMs(*harnesses[s][mainPath], mode, options.frames);
        std::printf("| %d | %s | %.1f | %.1f |\n", mode, velm::modeInfo(mode).name, ms[0], ms[1]);
        std::fflush(stdout);
    }
    std::array<std::vector<double>, 2> referenceTimes;
    for (int mode = 0; mode < 52; ++mode) {
        if (!isReferenceMode(mode)) continue;
        if (measured.count(mode) == 0) {
            for (std::size_t s = 0; s < kSizes.size(); ++s) {
                measured[mode][s] = frameMs(*harnesses[s][mainPath], mode, options.frames);
            }
        }
        for (std::size_t s = 0; s < kSizes.size(); ++s) referenceTimes[s].push_back(measured[mode][s]);
    }
    const std::array<double, 2> reference = {median(referenceTimes[0]), median(referenceTimes[1])};
    std::printf("| ref | median of %zu modes | %.1f | %.1f |\n", referenceTimes[0].size(), reference[0], reference[1]);

    if (options.particles && compute) {
        const velm::gl::Texture cover = makeCover();
        std::printf("\nParticle modes, density %.2f\n\n| Mode | Name | compute 640 | TF 640 | compute 1280 | TF 1280 | "
                    "TF / compute 640 | compute 640 / reference |\n|---:|---|---:|---:|---:|---:|---:|---:|\n",
                    static_cast<double>(options.density));
        for (const int mode : kParticleModes) {
            const bool takesCover = std::find(kCoverModes.begin(), kCoverModes.end(), mode) != kCoverModes.end();
            for (const bool withCover : {false, true}) {
                if (withCover && !takesCover) continue;
                std::array<std::array<double, 2>, 2> ms{};
                for (std::size_t s = 0; s < kSizes.size(); ++s) {
                    for (std::size_t p = 0; p < 2; ++p) {
                        ms[s][p] = frameMs(*harnesses[s][p], mode, options.frames, withCover ? &cover : nullptr);
                    }
                }
                std::printf("| %d%s | %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |\n", mode,
                            withCover ? " + cover" : "", velm::modeInfo(mode).name, ms[0][0], ms[0][1], ms[1][0],
                            ms[1][1], ms[0][1] / ms[0][0], ms[0][0] / reference[0]);
                std::fflush(stdout);
            }
        }
    }

    if (options.sweep) {
        std::printf("\nDensity sweep at 640x360 (ms; a requested 2 is clamped to 1)\n\n| Mode | Name | Path |");
        for (const float d : kSweepDensities) std::printf(" %.1f |", static_cast<double>(d));
        std::printf("\n|---:|---|---|---:|---:|---:|---:|\n");
        for (const int mode : options.sweepModes) {
            for (std::size_t p = compute ? 0 : 1; p < 2; ++p) {
                RenderHarness& harness = *harnesses[0][p];
                std::printf("| %d | %s | %s |", mode, velm::modeInfo(mode).name, p == 0 ? "compute" : "TF");
                for (const float d : kSweepDensities) {
                    harness.settings.particle_density = d;  // 2 shows that the scenes clamp it
                    std::printf(" %.1f |", frameMs(harness, mode, options.frames));
                }
                harness.settings.particle_density = options.density;
                std::printf("\n");
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nResident memory after these runs: %.0f MiB above the bare context (all paths and sizes open)\n",
                residentMiB() - baseMiB);
    return 0;
}
