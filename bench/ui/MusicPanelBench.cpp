// CPU time of the music panel per frame on a 10,000-track queue at 1280 x 720, beside a bare GUI
// frame: the queue tab without a filter (goal under 0.5 ms) and with a filter query (goal under 2 ms).
// The GUI runs without a renderer: what is measured is the interface's own work on the main thread.
//   velm_panel_bench [frames]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "core/Settings.h"
#include "playback/MediaController.h"
#include "ui/MusicPanel.h"
#include "ui/Theme.h"

namespace {

namespace fs = std::filesystem;

double cpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median and maximum CPU milliseconds of `frames` GUI frames that draw `body`.
void measure(const char* name, int frames, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < frames + 10; ++i) {
        const double start = cpuMillis();
        ImGui::NewFrame();
        body();
        ImGui::Render();
        if (i >= 10) times.push_back(cpuMillis() - start);  // the first frames build the font atlas
    }
    std::sort(times.begin(), times.end());
    std::printf("%-40s median %.3f ms  max %.3f ms  (%d vertices)\n", name, times[times.size() / 2], times.back(),
                ImGui::GetDrawData()->TotalVtxCount);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    setenv("VELMORIA_RADIO_API", "http://127.0.0.1:9", 1);  // the panel never reaches a public server
    const fs::path data = fs::temp_directory_path() / ("velm_panel_bench_" + std::to_string(getpid()));
    fs::create_directories(data);
    {
        velm::MediaController media(data, velm::PlayerOutput::Offline);
        for (int i = 0; i < 10000; ++i) {
            media.playlist.tracks.push_back({"/music/Artist " + std::to_string(i % 97) + "/Song " + std::to_string(i) + ".mp3",
                                             "Song " + std::to_string(i), "Artist " + std::to_string(i % 97), false});
        }
        velm::Settings settings;
        velm::UiContext context;
        context.settings = &settings;
        context.media = &media;
        velm::UiActions actions;
        velm::MusicPanel panel;
        panel.musicPanelOpen = true;

        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 720);
        io.DeltaTime = 1.0f / 60;
        io.BackendFlags |= ImGuiBackendFlags_RendererHasTextures;
        velm::ui::applyTheme(1.0f);

        measure("bare frame", frames, [] {});
        measure("music panel, 10000 tracks", frames, [&] { panel.drawLibrary(context, actions, 0); });
        std::snprintf(panel.queueFilter, sizeof(panel.queueFilter), "%s", "song 12");
        measure("music panel, 10000 tracks, filter", frames, [&] { panel.drawLibrary(context, actions, 0); });
        ImGui::DestroyContext();
    }
    fs::remove_all(data);
    return 0;
}
