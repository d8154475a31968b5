// Frame time of each renderer-drawn mode from the demo signal, at 640 x 360 and 1280 x 720: the
// renderer's GPU timer and the wall clock of a finished frame (glFinish). Run under a display, for
// example: xvfb-run -a build/bench/render/RenderBench [frames]
#include "RenderHarness.h"

#include "scenes/ModeCatalog.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Simulated time step handed to each frame, warm-up and timed alike, however long the frame really
// takes.
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kWarmUp = 30;
constexpr std::array<int, 9> kRendererModes = {0, 2, 3, 5, 26, 27, 32, 39, 47};
// The result array, table header and row printing in main are laid out for exactly these two
// sizes, in this order.
constexpr std::array<std::array<int, 2>, 2> kSizes = {{{640, 360}, {1280, 720}}};

struct Result {
    // Both fields hold running sums while measure loops and means afterwards; gpuMs ends as -1 if
    // no timer reading arrived.
    double gpuMs = 0;
    double wallMs = 0;
};

// Builds a new harness per call on the shared context. Needs frames >= 1, because the wall sum is
// divided by it.
Result measure(velm::GlContext& context, int mode, int width, int height, int frames) {
    velm::test::RenderHarness harness;
    harness.settings.mode = mode;
    harness.settings.auto_resolution = false;
    if (!harness.open(width, height, &context)) {
        std::fprintf(stderr, "RenderBench: %s\n", harness.error.c_str());
        std::exit(1);
    }
    for (int i = 0; i < kWarmUp; ++i) harness.renderFrame(kFrameTime);
    // Drains the queued warm-up work, which would otherwise be charged to the first timed frame.
    glFinish();
    Result result;
    int measured = 0;
    for (int i = 0; i < frames; ++i) {
        const auto start = std::chrono::steady_clock::now();
        harness.renderFrame(kFrameTime);
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        result.wallMs += std::chrono::duration<double, std::milli>(end - start).count();
        // Negative readings are skipped, so the GPU mean has its own divisor: with 57 readings in
        // 60 frames it divides by 57, the wall mean by 60.
        if (harness.renderer.gpuTimer.lastMs >= 0) {
            result.gpuMs += harness.renderer.gpuTimer.lastMs;
            ++measured;
        }
    }
    result.wallMs /= frames;
    result.gpuMs = measured > 0 ? result.gpuMs / measured : -1;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and is raised to 1.
    const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 60;
    velm::GlContext context;
    if (!context.open(64, 64, "Velmoria render benchmark")) {
        std::fprintf(stderr, "RenderBench: %s\n", context.error.c_str());
        return 1;
    }
    std::printf("%-22s %12s %12s %12s %12s\n", "mode", "GPU 640x360", "wall 640", "GPU 1280x720", "wall 1280");
    for (int mode : kRendererModes) {
        std::array<Result, 2> results;
        for (std::size_t s = 0; s < kSizes.size(); ++s) {
            results[s] = measure(context, mode, kSizes[s][0], kSizes[s][1], frames);
        }
        std::printf("%2d %-19s %9.2f ms %9.2f ms %9.2f ms %9.2f ms\n", mode, velm::modeInfo(mode).name,
                    results[0].gpuMs, results[0].wallMs, results[1].gpuMs, results[1].wallMs);
    }
    return 0;
}
