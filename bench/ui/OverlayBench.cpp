// What each overlay adds to a frame at 1280 x 720 over the same visual mode (llvmpipe under Xvfb):
// the CPU time of its draw call (building the draw list), and the time of the whole interface pass
// (draw call, ImGui's render, the GL backend's drawing, finished on the GPU) after the mode was drawn
// and finished, against the same pass with nothing in it. The mode's own time is shown for scale. Cases: lyrics with the current line at
// 72 px (shadow, eight glow copies, base, six sung slices), the party card with three covers and the
// code, a title card in full view, the analog clock with seconds. Also counts the QR encodings.
//   OverlayBench [--frames N] [--mode ID]
#include "RenderHarness.h"
#include "audio/AudioFrame.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "remote/RemoteControl.h"
#include "render/Image.h"
#include "support/TempDir.h"
#include "ui/ClockOverlay.h"
#include "ui/CoverArt.h"
#include "ui/CoverCache.h"
#include "ui/LyricsOverlay.h"
#include "ui/QrOverlay.h"
#include "ui/Theme.h"
#include "ui/TitleCard.h"
#include "ui/UiContext.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>
#include <thread>

namespace {

using namespace velm;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr float kFrameTime = 1.0f / 60.0f;
constexpr int kWarmUp = 30;
constexpr const char* kAddress = "http://192.168.178.20:8765/?k=Zq3tY8pW2mK9vB4x";

struct Timing {
    double drawMs = 0;       // CPU time of the overlay's draw call per frame
    double interfaceMs = 0;  // the interface pass with the overlay, GPU finished
    double modeMs = 0;       // the mode alone, GPU finished
};

void writeCover(const std::filesystem::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 160 * 160; ++i) pixels.insert(pixels.end(), {r, g, b, 255});
    writePng(path, 160, 160, pixels);
}

// Frames of the mode with the interface drawn by `draw` over it.
Timing run(test::RenderHarness& harness, int frames, const std::function<void()>& draw) {
    Timing timing;
    for (int i = 0; i < kWarmUp + frames; ++i) {
        const auto modeStart = Clock::now();
        harness.renderFrame(kFrameTime);
        glFinish();
        const auto passStart = Clock::now();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.DeltaTime = kFrameTime;
        ImGui_ImplOpenGL3_NewFrame();
        ImGui::NewFrame();
        const auto drawStart = Clock::now();
        if (draw) draw();
        const auto drawEnd = Clock::now();
        ImGui::Render();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, kWidth, kHeight);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glFinish();
        if (i < kWarmUp) continue;
        timing.modeMs += std::chrono::duration<double, std::milli>(passStart - modeStart).count();
        timing.drawMs += std::chrono::duration<double, std::milli>(drawEnd - drawStart).count();
        timing.interfaceMs += std::chrono::duration<double, std::milli>(Clock::now() - passStart).count();
    }
    timing.modeMs /= frames;
    timing.drawMs /= frames;
    timing.interfaceMs /= frames;
    return timing;
}

template <typename Ready>
bool waitFor(Ready ready) {
    for (int i = 0; i < 500; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    int mode = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view option = argv[i];
        if (option == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
        else if (option == "--mode") mode = std::atoi(argv[i + 1]);
    }

    test::RenderHarness harness;
    if (!harness.open(kWidth, kHeight)) {
        std::fprintf(stderr, "no renderer: %s\n", harness.error.c_str());
        return 1;
    }
    harness.settings.mode = mode;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ui::loadFont();
    ui::applyTheme(1.0f);
    ImGui_ImplOpenGL3_Init("#version 410 core");

    // Fixtures: four files with covers and an LRC beside the first; a cover for the title card.
    test::TempDir data{"velm_overlay_bench"};
    test::TempDir files{"velm_overlay_bench_files"};
    std::vector<std::filesystem::path> paths;
    for (int i = 0; i < 4; ++i) {
        const auto folder = files / ("album" + std::to_string(i));
        std::filesystem::create_directories(folder);
        writeCover(folder / "cover.png", static_cast<std::uint8_t>(60 * i), 120, 200);
        paths.push_back(folder / "song.wav");
        test::writeWav(paths.back(), std::vector<float>(4800 * 2, 0.1f), 48000, 2);
    }
    std::ofstream(files / "album0" / "song.lrc")
        << "[00:01.00]Eine Zeile davor\n"
           "[00:04.00]<00:04.00>Wir <00:04.50>singen <00:05.00>durch <00:05.50>die <00:06.00>ganze <00:06.50>Nacht\n"
           "[00:08.00]Eine Zeile danach\n[00:10.00]Und noch eine\n";
    MediaController media(data.path(), PlayerOutput::Offline);
    media.addPaths(paths, true);
    media.update();
    media.lyrics.online = false;
    media.lyrics.request("Band", "Lied", "", 60, paths[0]);
    if (!waitFor([&] { media.lyrics.poll(); return media.lyrics.status == 2; })) {
        std::fprintf(stderr, "the lyrics were not found\n");
        return 1;
    }
    RemoteControl remote(nullptr, nullptr);
    remote.wishes.push_back({paths[2], "phone", "Lena", 0});
    const ui::WishedBy wishedBy = [&](const std::filesystem::path& path) { return remote.wishedBy(path); };

    Settings settings;
    AudioFrame audio;
    audio.beatPulse = 0.5f;
    UiContext context;
    context.settings = &settings;
    context.audio = &audio;
    context.media = &media;
    context.remote = &remote;
    const ui::OverlayFrame frame;

    std::printf("Overlays at %d x %d over mode %d, %d frames (ms per frame)\n", kWidth, kHeight, mode, frames);
    std::printf("%-34s %10s %10s %10s %10s\n", "case", "draw CPU", "interface", "added", "mode");
    const Timing base = run(harness, frames, {});
    std::printf("%-34s %10s %10.3f %10s %10.3f\n", "empty interface", "-", base.interfaceMs, "-", base.modeMs);
    const auto report = [&](const char* name, const Timing& t) {
        std::printf("%-34s %10.3f %10.3f %10.3f %10.3f\n", name, t.drawMs, t.interfaceMs,
                    t.interfaceMs - base.interfaceMs, t.modeMs);
    };

    // Lyrics: scale 3 lifts the line's lower bound to 72 px at this height; mid-line, all six slices sung.
    settings.lyrics_mode = 1;
    LyricsOverlay lyrics;
    const ui::OverlayFrame large{3.0f, 0, 0};
    report("lyrics, current line at 72 px", run(harness, frames, [&] { lyrics.draw(context, large, "Lied", 6.9); }));

    // The party card with three covers (loaded first) and the code.
    settings.remote_enabled = true;
    settings.remote_qr_overlay = true;
    settings.remote_party = true;
    QrOverlay qr;
    CoverCache thumbs;
    waitFor([&] {
        thumbs.update();
        return thumbs.get(paths[1]) != 0 && thumbs.get(paths[2]) != 0 && thumbs.get(paths[3]) != 0;
    });
    report("party card, three covers and code",
           run(harness, frames, [&] { qr.draw(context, frame, kAddress, wishedBy, thumbs); }));
    std::printf("QR encodings over %d frames of one address: %d\n", kWarmUp + frames, qr.qr.encodings);

    // A title card in full view: cover, title, artist, album line, wish chip; its age held at 3 s.
    CoverArt cover;
    cover.request("file:bench", [path = files / "album1" / "cover.png"](const std::atomic<bool>&) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    });
    waitFor([&] { return cover.update() || cover.current.texture.get() != 0; });
    TrackDisplay display;
    display.title = "Nachtfahrt über die Brücke";
    display.artist = "Die Velmoria-Band";
    display.album = "Lichter der Stadt";
    display.path = paths[2];
    TitleCard card;
    card.trackChanged(display.title, settings.title_seconds);
    card.frameStep(0, display, cover, true, wishedBy, settings.title_seconds);
    report("title card in full view", run(harness, frames, [&] {
               card.titleCardAge = 3.0f;
               card.draw(context, frame, cover);
           }));

    // The analog clock with seconds, large.
    settings.clock_mode = 1;
    settings.clock_style = 1;
    settings.clock_seconds = true;
    settings.clock_size = 2;
    ClockOverlay clock;
    report("analog clock with seconds", run(harness, frames, [&] { clock.draw(context, frame, {}); }));

    ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext();
    return 0;
}
