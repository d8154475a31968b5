// CPU time of the settings window per frame and page at 1280 x 720 (llvmpipe under Xvfb), of the info
// page with 50 releases open, and of release notes (three releases) drawn as in the update toast.
// Medians over the frames after a warm-up. Run under a display, for example:
//   xvfb-run -a build/bench/ui/SettingsBench [frames]
#include "UiHarness.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWarmUp = 30;
constexpr int kReleases = 50;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median CPU milliseconds of `body`, run inside each frame after the interface.
double measure(velm::test::UiHarness& harness, int frames, const std::function<void()>& body) {
    std::vector<double> ms;
    harness.extra = [&] {
        const auto start = std::chrono::steady_clock::now();
        body();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    };
    for (int i = 0; i < kWarmUp + frames; ++i) harness.frame();
    harness.extra = nullptr;
    ms.erase(ms.begin(), ms.begin() + kWarmUp);
    return median(ms);
}

std::vector<velm::ChangelogRelease> manyReleases() {
    std::vector<velm::ChangelogRelease> releases;
    for (int i = 0; i < kReleases; ++i) {
        velm::ChangelogRelease release{"1." + std::to_string(kReleases - i) + ".0", "2026-01-02", {}};
        release.sections.push_back({"Neu", {"Ein neuer Modus mit Bloom und Nachleuchten.", "Schnellere Bibliothek."}});
        release.sections.push_back({"Behoben", {"Der Equalizer merkt sich seine Stufe wieder."}});
        releases.push_back(std::move(release));
    }
    return releases;
}

// Vertices the settings window and its child regions drew in the last frame.
int vertices() {
    int count = 0;
    for (const ImGuiWindow* window : GImGui->Windows) {
        if (std::string(window->Name).starts_with("##settings") && window->Active) count += window->DrawList->VtxBuffer.Size;
    }
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 300;
    velm::test::UiHarness harness;
    if (!harness.open(1280, 720)) {
        std::fprintf(stderr, "SettingsBench: %s\n", harness.error.c_str());
        return 1;
    }
    velm::Ui& ui = *harness.ui;
    velm::UiActions actions;
    // The GUI frames carry only the measured body.
    harness.drawInterface = false;
    ui.settingsOpen = true;
    std::printf("%-34s %12s\n", "case", "CPU ms/frame");
    // The equalizer on, so the playback page computes its curve; the alarm on, so its next time is found.
    harness.settings.eq_enabled = true;
    harness.settings.eq_gains = {5, 4, 2, -1, -2, -1, 2, 3, 4, 4};
    harness.settings.alarm_enabled = true;
    for (const int page : {0, 2, 4, 7, 8, 9}) {
        ui.settingsPage = page;
        const double ms = measure(harness, frames, [&] {
            ui.settingsOpen = true;
            ui.drawSettings(harness.context, actions);
        });
        std::printf("drawSettings page %-16d %12.3f   (%d vertices)\n", page, ms, vertices());
    }
    ui.changelog = manyReleases();
    ui.releaseOpen.assign(ui.changelog.size(), 1);
    ui.settingsPage = 8;
    std::printf("%-34s %12.3f\n", "info page, 50 releases open",
                measure(harness, frames, [&] { ui.drawSettings(harness.context, actions); }));
    const std::string notes = "## [2.0.0]\n### Neu\n- Eins\n- Zwei\n## [1.9.0]\n### Behoben\n- Drei\n"
                              "## [1.8.0]\n### Neu\n- Vier";
    const double toastMs = measure(harness, frames, [&] {
        ImGui::SetNextWindowPos(ImVec2(18, 702), ImGuiCond_Always, ImVec2(0, 1));
        ImGui::SetNextWindowSize(ImVec2(460, 0));
        ImGui::Begin("##toast-bench", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
        ui.updateView.notes("2.0.0", notes, 1e9f);
        ImGui::End();
    });
    std::printf("%-34s %12.3f\n", "toast notes (three releases)", toastMs);
    return 0;
}
