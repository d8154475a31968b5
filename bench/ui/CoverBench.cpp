// How fast covers reach the screen:
//  1. from a track change on the offline player to the cover texture, for FLAC files with an embedded
//     1500 x 1500 JPEG, with the frame loop's calls running (goal 150 ms), and the UI thread's stall
//     in the frame that uploads it with its mip chain (goal one 60-Hz frame, 16.7 ms);
//  2. the thumbnail cache's one worker on 500 files with 1000 x 1000 covers: a screen of 160
//     thumbnails asked for every frame until all show (goal 2 s), and 500 asked at once (a fast
//     scroll) until the 160 newest show.
//   velm_cover_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/Settings.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "playback/Process.h"
#include "render/Gl.h"
#include "render/GlContext.h"
#include "ui/CoverCache.h"
#include "ui/NowPlayingTracker.h"
#include "ui/UiContext.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    std::vector<double> values;
    void add(double v) { values.push_back(v); }
    double median() {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0 : values[values.size() / 2];
    }
    double max() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
};

// A 10-second FLAC file with the title and an embedded JPEG of the test pattern at side x side.
fs::path makeFlac(const fs::path& folder, const std::string& name, int side) {
    const fs::path wav = folder / (name + ".wav");
    const fs::path flac = folder / (name + ".flac");
    const fs::path jpeg = folder / (name + ".jpg");
    const std::string pattern = "testsrc2=s=" + std::to_string(side) + "x" + std::to_string(side);
    if (!velm::test::writeWav16(wav, std::vector<float>(48000 * 10 * 2, 0.05f), 48000, 2) ||
        !velm::test::run({"flac", "-s", "-f", "--tag=TITLE=" + name, "--tag=ARTIST=Bench", "-o", flac.string(), wav.string()}) ||
        !velm::test::run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", pattern, "-frames:v", "1", "-q:v", "3",
                          jpeg.string()}) ||
        !velm::test::run({"metaflac", "--import-picture-from=" + jpeg.string(), flac.string()})) {
        std::fprintf(stderr, "could not make %s\n", flac.string().c_str());
        std::exit(1);
    }
    return flac;
}

void trackChangeToTexture(const fs::path& folder, int rounds) {
    const std::vector<fs::path> files = {makeFlac(folder, "one", 1500), makeFlac(folder, "two", 1500)};
    velm::Settings settings;
    settings.lyrics_online = false;
    settings.lyrics_mode = 0;
    velm::MediaController media(folder / "data", velm::PlayerOutput::Offline);
    media.addPaths(files, false);
    velm::UiContext context;
    context.settings = &settings;
    context.media = &media;
    velm::NowPlayingTracker tracker;
    std::vector<float> block(480 * 2);

    Figures toTexture, stall, stallFinished;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        media.playTrack(static_cast<std::size_t>(round % 2));
        for (;;) {
            media.player.render(block.data(), 480);
            media.applySettings(settings);
            media.update();
            const auto before = Clock::now();
            tracker.update(context, 1.0f / 60.0f);
            if (tracker.coverArt.current.texture.get() != 0) {
                const auto uploaded = Clock::now();
                glFinish();  // llvmpipe may still be building the mip chain
                const auto finished = Clock::now();
                toTexture.add(millis(uploaded - start));
                stall.add(millis(uploaded - before));
                stallFinished.add(millis(finished - before));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::printf("track change to cover texture (1500x1500 JPEG): median %.1f ms, max %.1f ms over %d changes\n",
                toTexture.median(), toTexture.max(), rounds);
    std::printf("UI thread stall of the uploading frame: median %.1f ms, max %.1f ms (with glFinish: median %.1f ms, max %.1f ms)\n",
                stall.median(), stall.max(), stallFinished.median(), stallFinished.max());
}

// Frames of `visible` get calls and one update until all of them show; milliseconds.
double untilShown(velm::CoverCache& cache, const std::vector<fs::path>& visible) {
    const auto start = Clock::now();
    for (;;) {
        cache.update();
        std::size_t shown = 0;
        for (const fs::path& file : visible) shown += cache.get(file) != 0 ? 1 : 0;
        if (shown == visible.size()) return millis(Clock::now() - start);
        if (Clock::now() - start > std::chrono::seconds(60)) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
}

void thumbnails(const fs::path& folder) {
    const fs::path first = makeFlac(folder, "thumb", 1000);
    std::vector<fs::path> files;
    for (int i = 0; i < 500; ++i) {
        const fs::path copy = folder / ("thumb" + std::to_string(i) + ".flac");
        fs::copy_file(first, copy, fs::copy_options::overwrite_existing);
        files.push_back(copy);
    }
    {
        velm::CoverCache cache;
        const std::vector<fs::path> screen(files.begin(), files.begin() + 160);
        std::printf("thumbnail cache, a screen of 160 from 500 files (1000x1000 covers): %.0f ms\n",
                    untilShown(cache, screen));
    }
    {
        velm::CoverCache cache;
        for (const fs::path& file : files) cache.get(file);
        const std::vector<fs::path> screen(files.end() - 160, files.end());
        std::printf("thumbnail cache, 500 asked at once, the newest 160 shown: %.0f ms\n", untilShown(cache, screen));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    velm::GlContext gl;
    if (!gl.open(64, 64, "Velmoria cover bench")) {
        std::fprintf(stderr, "no OpenGL context: %s\n", gl.error.c_str());
        return 1;
    }
    const fs::path folder = fs::temp_directory_path() / ("velm-cover-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "data");
    trackChangeToTexture(folder, rounds);
    thumbnails(folder);
    std::error_code error;
    fs::remove_all(folder, error);
    return 0;
}
