// Where the frame time of every visual mode goes, from the demo signal (needs a display):
//
//   FrameBench passes [frames] [mode,...|all] [cpu|wall] [scale]
//                                           the renderer's passes per mode and the median over the
//                                           modes, at 640 x 360 and 1280 x 720, governor off (the
//                                           scene at the given render scale, 1 unless given)
//   FrameBench governor [seconds] [mode,...|all] [live|cpu]
//                                           the frame time, frame rate and render scale each mode
//                                           settles at with the governor on and a budget of 16.67 ms
//                                           at 1280 x 720
//
// Passes are measured by the renderer's pass hook: glFinish after each pass and the CPU time the
// process spent on it (CLOCK_PROCESS_CPUTIME_ID). Run it with LP_NUM_THREADS=0 on llvmpipe: the driver
// then rasterises on the calling thread, so a pass's time is its own work, however loaded the machine
// is. "wall" measures the wall clock instead (comparable with the GPU timer on an idle machine).
//
// The governor table "live" runs the renderer's own governor on its GPU timer with the driver as the
// program runs it (its threads, wall-clock frames): on a busy machine it shows the machine's load.
// "cpu" (with LP_NUM_THREADS=0) feeds the same governor class with the frame's CPU time divided by
// the 8 threads of the machine the goals were set on: the idle machine's time if every part of the
// frame spread perfectly over the threads (vertex work does not, so it flatters geometry-bound modes).
#include "RenderHarness.h"

#include "scenes/ModeCatalog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kWarmUp = 5;
constexpr int kPassCount = static_cast<int>(velm::FramePass::Finish) + 1;
// "simulate": the GPU particle modes' simulation step; their drawing is in "mode".
constexpr std::array<const char*, kPassCount> kPassNames = {"inputs", "simulate", "mode",     "afterglw", "bloom",
                                                            "streak", "backgrnd", "composit", "finish"};
constexpr std::array<std::array<int, 2>, 2> kSizes = {{{640, 360}, {1280, 720}}};
constexpr float kBudgetMs = 16.67f;
constexpr double kSettledSeconds = 1.0;  // the end of a governed run that counts
constexpr double kModelThreads = 8;
// The modelled run renders one frame per 50 ms of its clock at the least (the governor's holds and
// averages are in seconds, and it settles on the same level), so a table takes a third of the time.
constexpr float kModelStep = 0.05f;

using PassTimes = std::array<double, kPassCount>;

clockid_t passClock = CLOCK_PROCESS_CPUTIME_ID;

double passClockMs() {
    timespec now{};
    clock_gettime(passClock, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 == 1 ? values[mid] : 0.5 * (values[mid - 1] + values[mid]);
}

// Post chain: everything after the mode's own drawing.
double postChain(const PassTimes& t) {
    double sum = 0;
    for (int p = static_cast<int>(velm::FramePass::Afterglow); p < kPassCount; ++p) sum += t[static_cast<std::size_t>(p)];
    return sum;
}

double total(const PassTimes& t) {
    double sum = 0;
    for (double v : t) sum += v;
    return sum;
}

bool openHarness(velm::test::RenderHarness& harness, velm::GlContext& context, int width, int height) {
    if (harness.open(width, height, &context)) return true;
    std::fprintf(stderr, "FrameBench: %s\n", harness.error.c_str());
    return false;
}

// The median time of each pass of one mode over `frames` frames.
PassTimes measurePasses(velm::test::RenderHarness& harness, int mode, int frames) {
    harness.settings.mode = mode;
    for (int i = 0; i < kWarmUp; ++i) harness.renderFrame(kFrameTime);
    glFinish();
    std::array<std::vector<double>, kPassCount> samples;
    PassTimes frame{};
    double mark = 0;
    harness.renderer.passDone = [&](velm::FramePass pass) {
        glFinish();
        const double now = passClockMs();
        frame[static_cast<std::size_t>(pass)] += now - mark;
        mark = now;
    };
    for (int i = 0; i < frames; ++i) {
        frame = {};
        mark = passClockMs();
        harness.renderFrame(kFrameTime);
        for (std::size_t p = 0; p < frame.size(); ++p) samples[p].push_back(frame[p]);
    }
    harness.renderer.passDone = nullptr;
    PassTimes result{};
    for (std::size_t p = 0; p < result.size(); ++p) result[p] = median(samples[p]);
    return result;
}

void printPassRow(const char* label, const char* name, const PassTimes& t) {
    std::printf("%-3s %-20.20s", label, name);
    for (double v : t) std::printf(" %8.2f", v);
    std::printf(" %8.2f %8.2f\n", postChain(t), total(t));
}

int runPasses(velm::GlContext& context, int frames, const std::vector<int>& modes, float scale) {
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Pass times in ms (median of %d frames; glFinish after each pass, %s; LP_NUM_THREADS=%s), "
                "governor off, render scale %.2f\n",
                frames, passClock == CLOCK_MONOTONIC ? "wall clock" : "process CPU time",
                threads != nullptr ? threads : "unset", static_cast<double>(scale));
    for (const auto& size : kSizes) {
        velm::test::RenderHarness harness;
        harness.settings.auto_resolution = false;
        harness.settings.render_scale = scale;
        if (!openHarness(harness, context, size[0], size[1])) return 1;
        std::printf("\n%dx%d\n%-3s %-20s", size[0], size[1], "id", "mode");
        for (const char* name : kPassNames) std::printf(" %8s", name);
        std::printf(" %8s %8s\n", "post", "frame");
        std::vector<PassTimes> rows;
        for (int mode : modes) {
            rows.push_back(measurePasses(harness, mode, frames));
            printPassRow(std::to_string(mode).c_str(), velm::modeInfo(mode).name, rows.back());
            std::fflush(stdout);
        }
        // Each column's own median over the modes; the last two are the medians of the sums.
        PassTimes medians{};
        std::vector<double> posts;
        std::vector<double> totals;
        for (std::size_t p = 0; p < medians.size(); ++p) {
            std::vector<double> column;
            for (const PassTimes& row : rows) column.push_back(row[p]);
            medians[p] = median(column);
        }
        for (const PassTimes& row : rows) {
            posts.push_back(postChain(row));
            totals.push_back(total(row));
        }
        std::printf("%-3s %-20s", "", "median");
        for (double v : medians) std::printf(" %8.2f", v);
        std::printf(" %8.2f %8.2f\n", median(posts), median(totals));
    }
    return 0;
}

struct Governed {
    float scale = 1;
    double gpuMs = 0;    // the time the governor last saw
    double frameMs = 0;  // median frame time of the settled end
};

// One mode with the renderer's governor on: frames follow the wall clock (paced to at most 60 per
// second, like the program), so the governor's holds and averages see the times the program would.
Governed runLive(velm::test::RenderHarness& harness, int mode, double seconds) {
    harness.settings.mode = mode;
    double simulated = 0;
    float dt = kFrameTime;
    std::vector<double> settled;
    while (simulated < seconds) {
        const auto start = std::chrono::steady_clock::now();
        harness.renderFrame(dt);
        glFinish();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        dt = std::max(static_cast<float>(ms / 1000.0), kFrameTime);
        simulated += dt;
        if (simulated > seconds - kSettledSeconds) settled.push_back(ms);
    }
    return {harness.renderer.renderScale, harness.renderer.gpuTimer.lastMs, median(settled)};
}

// The same governor fed with the modelled time of each frame (CPU time / kModelThreads); it sets the
// scene's scale through the render_scale setting, which the renderer applies like its own.
Governed runModel(velm::test::RenderHarness& harness, velm::ResolutionGovernor& governor, int mode,
                  double seconds) {
    harness.settings.mode = mode;
    double simulated = 0;
    float dt = kFrameTime;
    float lastMs = -1;
    std::vector<double> settled;
    while (simulated < seconds) {
        governor.update(mode, lastMs, kBudgetMs, dt);
        harness.settings.render_scale = governor.scaleOf(mode);
        const double start = passClockMs();
        harness.renderFrame(dt);
        glFinish();
        lastMs = static_cast<float>((passClockMs() - start) / kModelThreads);
        dt = std::max(lastMs / 1000.0f, kModelStep);
        simulated += dt;
        if (simulated > seconds - kSettledSeconds) settled.push_back(lastMs);
    }
    return {governor.scaleOf(mode), lastMs, median(settled)};
}

int runGovernor(velm::GlContext& context, double seconds, const std::vector<int>& modes, bool model) {
    velm::test::RenderHarness harness;
    harness.settings.auto_resolution = !model;
    if (!openHarness(harness, context, kSizes[1][0], kSizes[1][1])) return 1;
    harness.renderer.frameBudgetMs = kBudgetMs;
    velm::ResolutionGovernor governor;
    const char* threads = std::getenv("LP_NUM_THREADS");
    std::printf("Governor on, budget %.2f ms, 1280x720, %.0f s per mode, the last %.0f s measured; %s; "
                "LP_NUM_THREADS=%s\n",
                kBudgetMs, seconds, kSettledSeconds,
                model ? "frame time = process CPU time / 8 (glFinish)" : "GPU timer and wall clock (glFinish)",
                threads != nullptr ? threads : "unset");
    std::printf("%-3s %-20s %8s %9s %9s %7s\n", "id", "mode", "scale", "seen ms", "frame ms", "fps");
    std::vector<double> frames;
    for (int mode : modes) {
        const Governed g = model ? runModel(harness, governor, mode, seconds) : runLive(harness, mode, seconds);
        const double fps = std::min(1000.0 / std::max(g.frameMs, 1e-3), 60.0);
        frames.push_back(g.frameMs);
        std::printf("%-3d %-20.20s %6.0f %% %9.2f %9.2f %7.1f%s\n", mode, velm::modeInfo(mode).name,
                    static_cast<double>(g.scale) * 100.0, g.gpuMs, g.frameMs, fps, fps >= 59.5 ? "" : "  below 60");
        std::fflush(stdout);
    }
    std::printf("median frame %.2f ms\n", median(frames));
    return 0;
}

// "3,5,12", or "all" or nothing for all modes.
std::vector<int> parseModes(const char* text) {
    std::vector<int> modes;
    if (text == nullptr || std::strcmp(text, "all") == 0) {
        for (int id = 0; id < static_cast<int>(velm::kModes.size()); ++id) modes.push_back(id);
        return modes;
    }
    for (const char* p = text; *p != '\0';) {
        char* end = nullptr;
        const long id = std::strtol(p, &end, 10);
        if (end == p) break;
        if (id >= 0 && id < static_cast<long>(velm::kModes.size())) modes.push_back(static_cast<int>(id));
        p = *end == ',' ? end + 1 : end;
    }
    return modes;
}

}  // namespace

int main(int argc, char** argv) {
    const bool governor = argc > 1 && std::strcmp(argv[1], "governor") == 0;
    if (argc < 2 || (!governor && std::strcmp(argv[1], "passes") != 0)) {
        std::fprintf(stderr, "usage: FrameBench passes [frames] [modes|all] [cpu|wall] [scale] | governor [seconds] [modes|all] [live|cpu]\n");
        return 2;
    }
    const std::vector<int> modes = parseModes(argc > 3 ? argv[3] : nullptr);
    if (!governor && argc > 4 && std::strcmp(argv[4], "wall") == 0) passClock = CLOCK_MONOTONIC;
    velm::GlContext context;
    if (!context.open(64, 64, "Velmoria frame benchmark")) {
        std::fprintf(stderr, "FrameBench: %s\n", context.error.c_str());
        return 1;
    }
    if (governor) {
        const bool model = argc > 4 && std::strcmp(argv[4], "cpu") == 0;
        return runGovernor(context, argc > 2 ? std::max(std::atof(argv[2]), 3.0) : 8.0, modes, model);
    }
    const float scale = argc > 5 ? std::clamp(static_cast<float>(std::atof(argv[5])), 0.1f, 1.0f) : 1.0f;
    return runPasses(context, argc > 2 ? std::max(std::atoi(argv[2]), 1) : 10, modes, scale);
}
