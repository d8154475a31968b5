// What the media bar adds to a frame: one mode at 1280 x 720 with a 10-second FLAC file with an
// embedded 600 x 600 cover playing on the offline player, frames without and with the bar (cover,
// title lines, time and seek bar) alternating. Per case the median and 95th percentile of the
// GUI's part of the frame over the finished picture (glFinish), and the median CPU time of drawing
// the bar; the mode itself costs the same in both and is left out of the timing. An empty window of
// the bar's size shows the panel's own share. Needs a display, flac, metaflac and ffmpeg, for example:
//   xvfb-run -a build/bench/ui/MediaBarBench [frames] [mode]
#include "FrameTiming.h"
#include "UiHarness.h"
#include "playback/Fixtures.h"
#include "playback/Process.h"
#include "support/TempDir.h"
#include "ui/MediaBar.h"

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include "ui/CoverFixtures.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

using velm::bench::kFrameTime;
using velm::bench::kWarmUp;
using velm::bench::percentile;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 800;  // one 60-Hz frame of sound

struct Figures {
    double medianMs = 0;
    double p95Ms = 0;
    double barCpuMs = 0;  // median CPU time of drawing the bar
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Frames with and without the bar, alternating, so that a busy machine slows both alike. Each
// frame renders the mode, waits for it, then times the GUI's frame holding the bar (drawn as
// Ui::draw draws it) or nothing, until the GUI's drawing over the picture has finished.
// A third case, an empty window of the bar's size and place, shows what the panel alone costs.
std::array<Figures, 3> measure(velm::test::UiHarness& harness, int frames) {
    velm::MediaBar bar;
    bar.mediaBarAlpha = 1;
    velm::Ui& ui = *harness.ui;
    velm::test::RenderHarness& picture = *harness.renderPicture();
    picture.settings = harness.settings;
    std::vector<double> frameMs[3];
    std::vector<double> cpuMs;
    std::vector<float> block(kBlock * 2);
    for (int i = 0; i < 3 * (kWarmUp + frames); ++i) {
        const int kind = i % 3;  // 0 nothing, 1 the bar, 2 the empty panel
        const bool drawBar = kind == 1;
        harness.media->player.render(block.data(), kBlock);
        if (harness.media->player.position() > 8.0) harness.media->player.seek(1.0);  // keep it playing
        harness.media->update();
        ui.beginFrame();
        ImGui::GetIO().DeltaTime = kFrameTime;
        picture.renderFrame(kFrameTime);
        glFinish();

        const auto start = std::chrono::steady_clock::now();
        if (drawBar) {
            velm::UiActions actions;
            const velm::MediaBarFrame links{ui.scale,          true,          ui.nowPlaying.trackDisplay,
                                            ui.nowPlaying.coverArt.current.texture.get(), ui.musicPanelOpen,
                                            ui.musicPanelRadio, ui.toastText,  ui.toastTime};
            bar.draw(harness.context, actions, links);
        } else if (kind == 2) {
            ImGui::SetNextWindowPos(ImVec2(300, 624));
            ImGui::SetNextWindowSize(ImVec2(680, 80));
            ImGui::Begin("##panel", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings);
            ImGui::End();
        }
        const double cpu = millisecondsSince(start);
        ImGui::Render();
        glBindFramebuffer(GL_FRAMEBUFFER, picture.renderer.outputFramebuffer);
        glViewport(0, 0, kWidth, kHeight);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
        const double ms = millisecondsSince(start);
        if (i < 3 * kWarmUp) continue;
        frameMs[kind].push_back(ms);
        if (drawBar) cpuMs.push_back(cpu);
    }
    return {{{percentile(frameMs[0], 0.5), percentile(frameMs[0], 0.95), 0},
             {percentile(frameMs[1], 0.5), percentile(frameMs[1], 0.95), percentile(cpuMs, 0.5)},
             {percentile(frameMs[2], 0.5), percentile(frameMs[2], 0.95), 0}}};
}

fs::path songWithCover(const velm::test::TempDir& folder) {
    const fs::path wav = folder / "song.wav";
    const fs::path flac = folder / "song.flac";
    const fs::path jpeg = velm::test::writeSolidJpeg(folder / "cover.jpg", 600, 600, "orange");
    if (!velm::test::writeWav16(wav, std::vector<float>(kRate * 10 * 2, 0.05f), kRate, 2) || jpeg.empty() ||
        !velm::test::run({"flac", "-s", "-f", "--tag=TITLE=Ein ziemlich langer Titel, der sich ziehen lässt",
                          "--tag=ARTIST=Künstlerin", "-o", flac.string(), wav.string()}) ||
        !velm::test::run({"metaflac", "--import-picture-from=" + jpeg.string(), flac.string()})) {
        return {};
    }
    return flac;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 300;
    velm::test::UiHarness harness;
    if (!harness.open(kWidth, kHeight) || !harness.showPicture()) {
        std::fprintf(stderr, "MediaBarBench: %s\n", harness.error.c_str());
        return 1;
    }
    harness.settings.mode = argc > 2 ? std::atoi(argv[2]) : 0;
    harness.settings.auto_resolution = false;
    harness.settings.normalize = 0;
    harness.settings.transition = 0;
    harness.settings.lyrics_online = false;
    harness.ui->lastMode = harness.settings.mode;

    const velm::test::TempDir data{"velm_mediabar_bench"};
    const fs::path song = songWithCover(data);
    if (song.empty()) {
        std::fprintf(stderr, "MediaBarBench: could not make the song (flac, metaflac, ffmpeg)\n");
        return 1;
    }
    harness.addMedia(data.path() / "data");
    harness.media->applySettings(harness.settings);
    harness.media->addPaths({song}, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (harness.ui->nowPlaying.coverArt.current.texture.get() == 0 && std::chrono::steady_clock::now() < deadline) {
        harness.media->update();
        harness.frame(kFrameTime);
    }
    if (harness.ui->nowPlaying.coverArt.current.texture.get() == 0) {
        std::fprintf(stderr, "MediaBarBench: the cover did not arrive\n");
        return 1;
    }
    const auto [without, with, panel] = measure(harness, frames);

    std::printf("mode %d at %dx%d, %d frames each, alternating\n", harness.settings.mode, kWidth, kHeight, frames);
    std::printf("GUI part of the frame (after the mode has finished):\n");
    std::printf("%-22s %10s %10s %12s\n", "case", "median ms", "p95 ms", "bar CPU ms");
    const auto row = [](const char* name, const Figures& f) {
        std::printf("%-22s %10.3f %10.3f %12.3f\n", name, f.medianMs, f.p95Ms, f.barCpuMs);
    };
    row("empty GUI frame", without);
    row("the bar", with);
    row("empty 680x80 panel", panel);
    std::printf("media bar adds %.3f ms median per frame (goal under 1 ms); its empty panel alone %.3f ms\n",
                with.medianMs - without.medianMs, panel.medianMs - without.medianMs);
    return 0;
}
