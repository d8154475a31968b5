// What the interface adds to a frame: one mode at 1280 x 720 drawn from the demo signal without any
// GUI, with the interface (corner buttons, a status toast and the splash held in view), the same
// without the splash, and with the
// GUI's own demo window as a yardstick. Per case the median and 95th percentile of the finished frame
// (glFinish), and the CPU time of Ui::draw and of the GUI's render. Then the music panel open on a
// 10,000-track queue, without and with a filter query (its share of Ui::draw: goals under 0.5 ms and
// under 2 ms of CPU). Run under a display, for example:
//   xvfb-run -a build/bench/ui/UiBench [frames] [mode]
#include "FrameTiming.h"
#include "UiHarness.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

enum class Overlay { None, Interface, InterfaceWithoutSplash, DemoWindow };

using velm::bench::FrameFigures;

FrameFigures measure(velm::test::UiHarness& harness, Overlay overlay, int frames) {
    harness.drawInterface = overlay == Overlay::Interface || overlay == Overlay::InterfaceWithoutSplash;
    harness.extra = overlay == Overlay::DemoWindow ? [] { ImGui::ShowDemoWindow(); } : std::function<void()>{};
    return velm::bench::measureFrames(harness, frames, [&] {
        // Keep everything the interface shows in view: controls, toast and the opaque splash.
        harness.context.idleSeconds = 0;
        harness.ui->toastText = "Screenshot gespeichert: Velmoria_2026-01-01_12-00-00.png";
        harness.ui->toastTime = 3.0f;
        harness.ui->splashTime = overlay == Overlay::Interface ? 1.0f : -1.0f;
    });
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
    const FrameFigures none = measure(harness, Overlay::None, frames);
    const FrameFigures withUi = measure(harness, Overlay::Interface, frames);
    const FrameFigures noSplash = measure(harness, Overlay::InterfaceWithoutSplash, frames);
    const FrameFigures demo = measure(harness, Overlay::DemoWindow, frames);
    std::printf("mode %d at %dx%d, %d frames each\n", harness.settings.mode, kWidth, kHeight, frames);
    velm::bench::printFiguresHead(22);
    const auto row = [](const char* name, const FrameFigures& f) { velm::bench::printFigures(22, name, f); };
    row("picture only", none);
    row("with the interface", withUi);
    row("without the splash", noSplash);
    row("with the demo window", demo);
    std::printf("interface adds %.3f ms median (demo window %.3f ms)\n", withUi.medianMs - none.medianMs,
                demo.medianMs - none.medianMs);

    const std::filesystem::path data =
        std::filesystem::temp_directory_path() / ("velm_ui_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(data);
    setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);  // the controller never reaches a public server
    harness.addMedia(data);
    for (int i = 0; i < 10000; ++i) {
        harness.media->playlist.tracks.push_back({"/music/Artist " + std::to_string(i % 97) + "/Song " +
                                                      std::to_string(i) + ".mp3",
                                                  "Song " + std::to_string(i), "Artist " + std::to_string(i % 97),
                                                  false});
    }
    harness.ui->musicPanelOpen = true;
    const FrameFigures panel = measure(harness, Overlay::InterfaceWithoutSplash, frames);
    std::snprintf(harness.ui->queueFilter, sizeof(harness.ui->queueFilter), "%s", "song 12");
    const FrameFigures filtered = measure(harness, Overlay::InterfaceWithoutSplash, frames);
    row("music panel, 10000", panel);
    row("music panel, filter", filtered);
    std::printf("music panel adds %.3f ms of draw CPU, %.3f ms with a filter\n", panel.drawMs - noSplash.drawMs,
                filtered.drawMs - noSplash.drawMs);
    harness.media.reset();
    std::filesystem::remove_all(data);
    return 0;
}
