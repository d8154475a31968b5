// What the mode menu and the heads-up display cost, each beside the bare picture: one mode at
// 1280 x 720 from the demo signal. The menu's first open decodes and uploads its 52 thumbnails on
// the interface's thread (goal: under 100 ms); then its cost per frame. Per case the median and 95th
// percentile of the finished frame (glFinish) and the median CPU time of Ui::draw and the GUI render.
// Run under a display, for example:
//   xvfb-run -a build/bench/ui/ModeMenuBench [frames] [first opens]
#include "FrameTiming.h"
#include "UiHarness.h"

#include "render/Image.h"
#include "render/Resources.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kMode = 0;

using velm::bench::FrameFigures;
using velm::bench::kFrameTime;
using velm::bench::percentile;

void prepare(velm::test::UiHarness& harness, bool menu, bool hud) {
    harness.settings.mode = kMode;
    harness.settings.auto_resolution = false;
    harness.settings.show_hud = hud;
    harness.ui->lastMode = kMode;
    harness.ui->modeMenuOpen = menu;
}

FrameFigures measure(velm::test::UiHarness& harness, bool interface, bool menu, bool hud, int frames) {
    prepare(harness, menu, hud);
    harness.drawInterface = interface;
    return velm::bench::measureFrames(harness, frames, [&harness] {
        harness.context.idleSeconds = 0;  // the controls stay in view
        harness.context.now = 60.0;       // past the start hint
    });
}

// Ui::draw's CPU time on the frame the menu first shows, with a new interface object each time.
std::vector<double> firstOpens(velm::test::UiHarness& harness, int count) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        if (!harness.restart()) break;
        prepare(harness, false, false);
        harness.drawInterface = true;
        for (int f = 0; f < 3; ++f) harness.frame(kFrameTime);
        harness.ui->modeMenuOpen = true;
        harness.frame(kFrameTime);
        ms.push_back(harness.lastDrawMs);
    }
    return ms;
}

double threadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// The thumbnails' decode and upload alone (glFinish at the end), wall and this thread's CPU time:
// on a loaded machine the CPU time shows the work itself.
std::array<double, 2> loadAllThumbnails() {
    std::array<velm::ImageTexture, velm::kModeCount> thumbs;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = threadCpuMs();
    for (int id = 0; id < velm::kModeCount; ++id) {
        char name[32];
        std::snprintf(name, sizeof name, "thumbs/%02d.jpg", id);
        if (!velm::findResource(name).empty()) thumbs[static_cast<std::size_t>(id)] = velm::loadImageTexture(name);
    }
    glFinish();
    const double cpu = threadCpuMs() - cpuStart;
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), cpu};
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 120;
    const int opens = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 5;
    velm::test::UiHarness harness;
    if (!harness.open(kWidth, kHeight) || !harness.showPicture()) {
        std::fprintf(stderr, "ModeMenuBench: %s\n", harness.error.c_str());
        return 1;
    }
    const std::vector<double> first = firstOpens(harness, opens);
    int loaded = 0;
    for (const velm::ImageTexture& thumb : harness.ui->modeMenu.thumbs) loaded += thumb.texture ? 1 : 0;
    std::vector<double> loadWall;
    std::vector<double> loadCpu;
    for (int i = 0; i < opens; ++i) {
        const std::array<double, 2> load = loadAllThumbnails();
        loadWall.push_back(load[0]);
        loadCpu.push_back(load[1]);
    }
    const FrameFigures none = measure(harness, false, false, false, frames);
    const FrameFigures bare = measure(harness, true, false, false, frames);
    const FrameFigures menu = measure(harness, true, true, false, frames);
    const FrameFigures hud = measure(harness, true, false, true, frames);
    std::printf("mode %d at %dx%d, %d frames each\n", kMode, kWidth, kHeight, frames);
    std::printf("mode menu first open (%d thumbnails decoded and uploaded): median %.2f ms, worst %.2f ms of %zu\n",
                loaded, first.empty() ? 0.0 : percentile(first, 0.5),
                first.empty() ? 0.0 : *std::max_element(first.begin(), first.end()), first.size());
    std::printf("the 52 thumbnails alone: median %.2f ms wall, %.2f ms CPU of this thread\n",
                percentile(loadWall, 0.5), percentile(loadCpu, 0.5));
    velm::bench::printFiguresHead(24);
    const auto row = [](const char* name, const FrameFigures& f) { velm::bench::printFigures(24, name, f); };
    row("picture only", none);
    row("bare interface", bare);
    row("with the mode menu", menu);
    row("with the heads-up display", hud);
    std::printf("mode menu adds %.3f ms of draw CPU a frame, heads-up display %.3f ms\n", menu.drawMs - bare.drawMs,
                hud.drawMs - bare.drawMs);
    return 0;
}
