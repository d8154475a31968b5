// What the interface adds to a frame: one mode at 1280 x 720 drawn from the demo signal without any
// GUI, with the interface (corner buttons, a status toast and the splash held in view), the same
// without the splash, and with the
// GUI's own demo window as a yardstick. Per case the median and 95th percentile of the finished frame
// (glFinish), and the CPU time of Ui::draw and of the GUI's render. Run under a display, for example:
//   xvfb-run -a build/bench/ui/UiBench [frames] [mode]
#include "UiHarness.h"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kWarmUp = 30;

enum class Overlay { None, Interface, InterfaceWithoutSplash, DemoWindow };

struct Figures {
    double medianMs = 0;
    double p95Ms = 0;
    double drawMs = 0;       // median CPU time of Ui::draw
    double guiRenderMs = 0;  // median CPU time of the GUI render
};

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

Figures measure(velm::test::UiHarness& harness, Overlay overlay, int frames) {
    harness.drawInterface = overlay == Overlay::Interface || overlay == Overlay::InterfaceWithoutSplash;
    harness.extra = overlay == Overlay::DemoWindow ? [] { ImGui::ShowDemoWindow(); } : std::function<void()>{};
    std::vector<double> frameMs;
    std::vector<double> drawMs;
    std::vector<double> renderMs;
    for (int i = 0; i < kWarmUp + frames; ++i) {
        // Keep everything the interface shows in view: controls, toast and the opaque splash.
        harness.context.idleSeconds = 0;
        harness.ui->toastText = "Screenshot gespeichert: Velmoria_2026-01-01_12-00-00.png";
        harness.ui->toastTime = 3.0f;
        harness.ui->splashTime = overlay == Overlay::Interface ? 1.0f : -1.0f;
        const auto start = std::chrono::steady_clock::now();
        harness.frame(kFrameTime);
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        if (i < kWarmUp) continue;
        frameMs.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        drawMs.push_back(harness.lastDrawMs);
        renderMs.push_back(harness.lastGuiRenderMs);
    }
    return {percentile(frameMs, 0.5), percentile(frameMs, 0.95), percentile(drawMs, 0.5),
            percentile(renderMs, 0.5)};
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 120;
    velm::test::UiHarness harness;
    if (!harness.open(kWidth, kHeight) || !harness.showPicture()) {
        std::fprintf(stderr, "UiBench: %s\n", harness.error.c_str());
        return 1;
    }
    harness.settings.mode = argc > 2 ? std::atoi(argv[2]) : 0;
    harness.settings.auto_resolution = false;
    harness.ui->lastMode = harness.settings.mode;
    const Figures none = measure(harness, Overlay::None, frames);
    const Figures withUi = measure(harness, Overlay::Interface, frames);
    const Figures noSplash = measure(harness, Overlay::InterfaceWithoutSplash, frames);
    const Figures demo = measure(harness, Overlay::DemoWindow, frames);
    std::printf("mode %d at %dx%d, %d frames each\n", harness.settings.mode, kWidth, kHeight, frames);
    std::printf("%-22s %10s %10s %12s %14s\n", "case", "median ms", "p95 ms", "draw CPU ms", "GUI render ms");
    const auto row = [](const char* name, const Figures& f) {
        std::printf("%-22s %10.3f %10.3f %12.3f %14.3f\n", name, f.medianMs, f.p95Ms, f.drawMs, f.guiRenderMs);
    };
    row("picture only", none);
    row("with the interface", withUi);
    row("without the splash", noSplash);
    row("with the demo window", demo);
    std::printf("interface adds %.3f ms median (demo window %.3f ms)\n", withUi.medianMs - none.medianMs,
                demo.medianMs - none.medianMs);
    return 0;
}
