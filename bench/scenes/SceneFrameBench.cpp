// Frame time of the full-screen shader modes, the rain pond, light tunnel, spectral terrain and light
// bloom scenes, the Mandelbulb, black hole and jellyfish sea, and the grid simulations and voxel flight
// at 640 x 360 and 1280 x 720, drawn by the real renderer from the demo signal (no resolution
// governing). Prints a table in milliseconds per frame; run under a display (Xvfb).
//   SceneFrameBench [--frames N] [--mode ID]... [--density D] [--gl41] [--reference] [--sweep]
// --gl41 runs the simulations by transform feedback; --reference adds the median of the shader,
// scene and renderer-drawn modes; --sweep times the slime mould and the voxel flight at 640 x 360 over
// the densities 0, 0.5, 1 and 2 (2 is taken as 1 by the settings, so it shows the count limits).
#include "RenderHarness.h"
#include "scenes/ModeCatalog.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kWarmUpFrames = 30;  // past the opening of the demo piece and the driver's first compiles
// In menu order: the full-screen shader modes, then the four scenes, then the three flights.
constexpr std::array<int, 26> kModes = {1,  36, 45, 19, 21, 50, 17, 6,  40, 46, 13, 14, 34,
                                        15, 18, 28, 37, 43, 44, 4,  48, 49, 51, 12, 20, 29};
constexpr std::array<std::array<int, 2>, 2> kSizes = {{{640, 360}, {1280, 720}}};
// The voxel flight, the fluid modes, the slime mould and the reaction-diffusion patterns.
constexpr std::array<int, 6> kSimulationModes = {11, 30, 35, 38, 41, 42};
// The renderer-drawn modes, which with kModes make the reference set.
constexpr std::array<int, 9> kRendererModes = {0, 2, 3, 5, 26, 27, 32, 39, 47};
constexpr std::array<float, 4> kSweepDensities = {0, 0.5f, 1, 2};
constexpr std::array<int, 2> kSweepModes = {41, 11};

// Mean milliseconds per frame, each frame finished on the GPU before the clock is read.
double frameMs(velm::test::RenderHarness& harness, int mode, int frames) {
    harness.settings.mode = mode;
    for (int i = 0; i < kWarmUpFrames; ++i) harness.renderFrame(kFrameTime);
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        harness.renderFrame(kFrameTime);
        glFinish();
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / frames;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Resident memory of this process in MiB (VmRSS), 0 when unknown.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 20;
    float density = 0.6f;
    bool gl41 = false;
    bool reference = false;
    bool sweep = false;
    std::vector<int> modes;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : "";
        if (arg == "--gl41") gl41 = true;
        if (arg == "--reference") reference = true;
        if (arg == "--sweep") sweep = true;
        if (arg == "--frames") frames = std::max(std::atoi(value), 1);
        if (arg == "--mode") modes.push_back(std::atoi(value));
        if (arg == "--density") density = std::strtof(value, nullptr);
    }
    if (modes.empty()) {
        modes.assign(kModes.begin(), kModes.end());
        modes.insert(modes.end(), kSimulationModes.begin(), kSimulationModes.end());
    }

    velm::GlContext context;
    if (!context.open(64, 64, "Velmoria scene benchmark")) {
        std::fprintf(stderr, "%s\n", context.error.c_str());
        return 1;
    }
    std::array<velm::test::RenderHarness, 2> harnesses;
    for (std::size_t s = 0; s < kSizes.size(); ++s) {
        harnesses[s].settings.auto_resolution = false;
        harnesses[s].settings.particle_density = density;
        harnesses[s].transformFeedback = gl41;
        if (!harnesses[s].open(kSizes[s][0], kSizes[s][1], &context)) {
            std::fprintf(stderr, "%s\n", harnesses[s].error.c_str());
            return 1;
        }
    }
    std::printf("Simulations: %s, density %.2f\n", velm::gl::computeAvailableFlag() ? "compute" : "transform feedback",
                density);
    std::printf("| Mode | Name | 640x360 ms | 1280x720 ms |\n|---:|---|---:|---:|\n");
    for (const int mode : modes) {
        std::array<double, 2> ms{};
        for (std::size_t s = 0; s < kSizes.size(); ++s) ms[s] = frameMs(harnesses[s], mode, frames);
        std::printf("| %d | %s | %.1f | %.1f |\n", mode, velm::modeInfo(mode).name, ms[0], ms[1]);
        std::fflush(stdout);
    }
    if (reference) {
        std::array<std::vector<double>, 2> times;
        for (const auto& set : {std::vector<int>(kModes.begin(), kModes.end()),
                                std::vector<int>(kRendererModes.begin(), kRendererModes.end())}) {
            for (const int mode : set) {
                for (std::size_t s = 0; s < kSizes.size(); ++s) times[s].push_back(frameMs(harnesses[s], mode, frames));
            }
        }
        std::printf("| ref | median of %zu modes | %.1f | %.1f |\n", times[0].size(), median(times[0]), median(times[1]));
    }
    if (sweep) {
        std::printf("\n| Mode | Name | density | 640x360 ms |\n|---:|---|---:|---:|\n");
        for (const int mode : kSweepModes) {
            for (const float d : kSweepDensities) {
                harnesses[0].settings.particle_density = std::min(d, 1.0f);  // the settings keep it in 0..1
                std::printf("| %d | %s | %.1f | %.1f |\n", mode, velm::modeInfo(mode).name, d,
                            frameMs(harnesses[0], mode, frames));
                std::fflush(stdout);
            }
        }
        harnesses[0].settings.particle_density = density;
    }
    std::printf("\nResident memory after these modes: %.0f MiB\n", residentMiB());
    return 0;
}
