// Frame time of the GPU particle modes beside the other visual modes at 640 x 360 and 1280 x 720, drawn by the real renderer from the
// demo signal (no resolution governing). The built scenes and shader modes first, then the GPU
// particle modes on both simulation paths (compute shaders and transform feedback as on OpenGL 4.1)
// at density 0.6, with 31 and 33 also while a handed-over cover forms, the median of the other modes
// as reference, a density sweep at 640 x 360 and the resident memory once every mode was shown.
// Prints tables in milliseconds per frame (median); run under a display (Xvfb).
//   ParticleFrameBench [--frames N] [--warm-up N] [--mode ID]... [--no-particles]
//   ParticleFrameBench --memory compute|gl41   (resident memory after every mode was shown on one path)
#include "RenderHarness.h"
#include "scenes/ModeCatalog.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr float kFrameTime = 1.0f / 60.0f;
int warmUpFrames = 30;  // past the opening of the demo piece and the driver's first compiles
// In menu order: the full-screen shader modes, the four scenes and the renderer-drawn modes.
constexpr std::array<int, 32> kModes = {1,  36, 45, 19, 21, 50, 17, 6,  40, 46, 13, 14, 34, 15, 18, 28,
                                        37, 43, 44, 4,  48, 49, 51, 0,  2,  3,  5,  26, 27, 32, 39, 47};
constexpr std::array<int, 11> kParticleModes = {7, 8, 9, 10, 16, 22, 23, 24, 25, 31, 33};
constexpr std::array<std::array<int, 2>, 2> kSizes = {{{640, 360}, {1280, 720}}};
constexpr std::array<float, 4> kDensities = {0.0f, 0.5f, 1.0f, 2.0f};
constexpr float kDensity = 0.6f;

// Median milliseconds per frame, each frame finished on the GPU before the clock is read.
double frameMs(velm::test::RenderHarness& harness, int mode, int frames, velm::gl::Texture* cover = nullptr) {
    harness.settings.mode = mode;
    harness.coverTexture = 0;
    for (int i = 0; i < warmUpFrames; ++i) harness.renderFrame(kFrameTime);
    if (cover != nullptr) {  // the cover is handed over now and forms while the frames are timed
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
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Resident memory of this process in MiB.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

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

std::unique_ptr<velm::test::RenderHarness> openHarness(velm::GlContext& context, int width, int height,
                                                       bool feedback) {
    auto harness = std::make_unique<velm::test::RenderHarness>();
    harness->settings.auto_resolution = false;
    harness->settings.particle_density = kDensity;
    harness->transformFeedback = feedback;
    if (!harness->open(width, height, &context)) {
        std::fprintf(stderr, "%s\n", harness->error.c_str());
        return nullptr;
    }
    return harness;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 20;
    bool particles = true;
    std::string memoryPath;
    std::vector<int> modes;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--no-particles") particles = false;
        if (i + 1 >= argc) continue;
        if (arg == "--frames") frames = std::max(std::atoi(argv[i + 1]), 1);
        if (arg == "--mode") modes.push_back(std::atoi(argv[i + 1]));
        if (arg == "--memory") memoryPath = argv[i + 1];
        if (arg == "--warm-up") warmUpFrames = std::max(std::atoi(argv[i + 1]), 0);
    }
    if (modes.empty()) modes.assign(kModes.begin(), kModes.end());

    velm::GlContext context;
    if (!context.open(64, 64, "Velmoria scene benchmark")) {
        std::fprintf(stderr, "%s\n", context.error.c_str());
        return 1;
    }
    const double baseMiB = residentMiB();
    if (!memoryPath.empty()) {
        auto harness = openHarness(context, kSizes[0][0], kSizes[0][1], memoryPath == "gl41");
        if (!harness) return 1;
        for (const int mode : kModes) frameMs(*harness, mode, 2);
        for (const int mode : kParticleModes) frameMs(*harness, mode, 2);
        std::printf("Resident memory on the %s path after every mode was shown: %.0f MiB above the bare context\n",
                    memoryPath == "gl41" ? "transform-feedback" : "compute", residentMiB() - baseMiB);
        return 0;
    }
    std::array<std::unique_ptr<velm::test::RenderHarness>, 2> harnesses;
    for (std::size_t s = 0; s < kSizes.size(); ++s) {
        harnesses[s] = openHarness(context, kSizes[s][0], kSizes[s][1], false);
        if (!harnesses[s]) return 1;
    }
    std::printf("| Mode | Name | 640x360 ms | 1280x720 ms |\n|---:|---|---:|---:|\n");
    std::vector<double> reference;
    for (const int mode : modes) {
        std::array<double, 2> ms{};
        for (std::size_t s = 0; s < kSizes.size(); ++s) ms[s] = frameMs(*harnesses[s], mode, frames);
        reference.push_back(ms[0]);
        std::printf("| %d | %s | %.1f | %.1f |\n", mode, velm::modeInfo(mode).name, ms[0], ms[1]);
        std::fflush(stdout);
    }
    const double referenceMs = median(reference);
    std::printf("\nReference: median of %zu modes at 640x360: %.1f ms\n", reference.size(), referenceMs);
    if (!particles || !context.hasCompute()) return 0;

    // Particle modes: [size][path], path 0 compute, 1 transform feedback.
    std::array<std::array<std::unique_ptr<velm::test::RenderHarness>, 2>, 2> paths;
    for (std::size_t s = 0; s < kSizes.size(); ++s) {
        paths[s][0] = std::move(harnesses[s]);
        paths[s][1] = openHarness(context, kSizes[s][0], kSizes[s][1], true);
        if (!paths[s][1]) return 1;
    }
    velm::gl::Texture cover = makeCover();
    std::printf("\n| Mode | Name | compute 640 | TF 640 | compute 1280 | TF 1280 | TF / compute 640 | "
                "compute 640 / reference |\n|---:|---|---:|---:|---:|---:|---:|---:|\n");
    for (const int mode : kParticleModes) {
        for (const bool withCover : {false, true}) {
            if (withCover && mode != 31 && mode != 33) continue;
            std::array<std::array<double, 2>, 2> ms{};
            for (std::size_t s = 0; s < kSizes.size(); ++s) {
                for (std::size_t p = 0; p < 2; ++p) ms[s][p] = frameMs(*paths[s][p], mode, frames, withCover ? &cover : nullptr);
            }
            std::printf("| %d%s | %s | %.1f | %.1f | %.1f | %.1f | %.2f | %.2f |\n", mode, withCover ? " + cover" : "",
                        velm::modeInfo(mode).name, ms[0][0], ms[0][1], ms[1][0], ms[1][1], ms[0][1] / ms[0][0],
                        ms[0][0] / referenceMs);
            std::fflush(stdout);
        }
    }
    std::printf("\nResident memory with every mode shown: %.0f MiB above the bare context (both paths, both sizes)\n",
                residentMiB() - baseMiB);

    std::printf("\nDensity sweep at 640x360 (ms; a requested 2 is clamped to 1)\n\n| Mode | Path |");
    for (const float d : kDensities) std::printf(" %.1f |", static_cast<double>(d));
    std::printf("\n|---:|---|---:|---:|---:|---:|\n");
    for (const int mode : kParticleModes) {
        for (std::size_t p = 0; p < 2; ++p) {
            std::printf("| %d | %s |", mode, p == 0 ? "compute" : "TF");
            for (const float d : kDensities) {
                paths[0][p]->settings.particle_density = d;
                std::printf(" %.1f |", frameMs(*paths[0][p], mode, frames));
            }
            paths[0][p]->settings.particle_density = kDensity;
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
