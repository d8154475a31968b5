// Frame time of the full-screen shader modes and the rain pond, light tunnel, spectral terrain and
// light bloom scenes at 640 x 360 and 1280 x 720, drawn by the real renderer from the demo signal
// (no resolution governing); the Mandelbulb, black hole and jellyfish sea follow them. Prints a table in milliseconds per frame; run under a display (Xvfb).
//   SceneFrameBench [--frames N] [--mode ID]...
#include "RenderHarness.h"
#include "scenes/ModeCatalog.h"

#include <GLFW/glfw3.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kWarmUpFrames = 30;  // past the opening of the demo piece and the driver's first compiles
// In menu order: the full-screen shader modes, then the four scenes, then the three flights.
constexpr std::array<int, 26> kModes = {1,  36, 45, 19, 21, 50, 17, 6,  40, 46, 13, 14, 34,
                                        15, 18, 28, 37, 43, 44, 4,  48, 49, 51, 12, 20, 29};
constexpr std::array<std::array<int, 2>, 2> kSizes = {{{640, 360}, {1280, 720}}};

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

}  // namespace

int main(int argc, char** argv) {
    int frames = 20;
    std::vector<int> modes;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view arg = argv[i];
        if (arg == "--frames") frames = std::max(std::atoi(argv[i + 1]), 1);
        if (arg == "--mode") modes.push_back(std::atoi(argv[i + 1]));
    }
    if (modes.empty()) modes.assign(kModes.begin(), kModes.end());

    velm::GlContext context;
    if (!context.open(64, 64, "Velmoria scene benchmark")) {
        std::fprintf(stderr, "%s\n", context.error.c_str());
        return 1;
    }
    std::array<velm::test::RenderHarness, 2> harnesses;
    for (std::size_t s = 0; s < kSizes.size(); ++s) {
        harnesses[s].settings.auto_resolution = false;
        if (!harnesses[s].open(kSizes[s][0], kSizes[s][1], &context)) {
            std::fprintf(stderr, "%s\n", harnesses[s].error.c_str());
            return 1;
        }
    }
    std::printf("| Mode | Name | 640x360 ms | 1280x720 ms |\n|---:|---|---:|---:|\n");
    for (const int mode : modes) {
        std::array<double, 2> ms{};
        for (std::size_t s = 0; s < kSizes.size(); ++s) ms[s] = frameMs(harnesses[s], mode, frames);
        std::printf("| %d | %s | %.1f | %.1f |\n", mode, velm::modeInfo(mode).name, ms[0], ms[1]);
        std::fflush(stdout);
    }
    return 0;
}
