// What the phone remote's glue costs the frame loop: a library of 20,000 tracks, a queue of 2,000
// entries with a file playing on the offline player, and the hub's LAN server running on 127.0.0.1.
//   GlueBench [--benchmark_filter=...]
// GlueFrame advances a 60 Hz frame clock (a state is published about every 18th frame); GluePublish
// publishes on every call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "app/RemoteGlue.h"
#include "playback/Fixtures.h"
#include "playback/MediaController.h"
#include "remote/RemoteControl.h"
#include "remote/RemoteFixture.h"

namespace velm {
namespace {

constexpr std::size_t kLibraryTracks = 20000;
constexpr std::size_t kQueueEntries = 2000;

struct GlueRig {
    GlueRig() {
        media = std::make_unique<MediaController>(data.path(), PlayerOutput::Offline);
        const std::filesystem::path file = files / "playing.wav";
        test::writeWav(file, std::vector<float>(48000 * 2 * 60, 0.1f), 48000, 2);
        media->addPaths({file}, true);
        for (std::size_t i = 1; i < kQueueEntries; ++i) {
            media->playlist.tracks.push_back({files / ("queued" + std::to_string(i) + ".mp3"),
                                              "Titel " + std::to_string(i), "Künstler", false});
        }
        std::vector<LibraryTrack> tracks;
        for (std::size_t i = 0; i < kLibraryTracks; ++i) {
            tracks.push_back(test::makeTrack((files / ("lib" + std::to_string(i) + ".flac")).string(),
                                             "Titel " + std::to_string(i), "Künstler " + std::to_string(i % 500)));
        }
        test::setTracks(*media->library, std::move(tracks));
        remote = std::make_unique<RemoteControl>(media->library.get(), media->karaoke.get());
        settings.remote_enabled = true;
        settings.remote_party = true;
        settings.remote_port = test::testPortBase();
        settings.remote_token = "bench-token-0123456789";
        glue.step(settings, *media, remote.get(), nullptr, false, 0);
    }

    test::TempDir data{"velm_glue_bench_data"};
    test::TempDir files{"velm_glue_bench_files"};
    Settings settings;
    std::unique_ptr<MediaController> media;
    std::unique_ptr<RemoteControl> remote;
    RemoteGlue glue;
};

GlueRig& rig() {
    static GlueRig shared;
    return shared;
}

void GlueFrame(benchmark::State& state) {
    GlueRig& r = rig();
    double now = 1;
    for (auto _ : state) {
        r.glue.step(r.settings, *r.media, r.remote.get(), nullptr, false, now += 1.0 / 60);
    }
}
BENCHMARK(GlueFrame)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void GluePublish(benchmark::State& state) {
    GlueRig& r = rig();
    double now = 1000;
    for (auto _ : state) {
        r.glue.lastStatePublish = -1;
        r.glue.step(r.settings, *r.media, r.remote.get(), nullptr, false, now += 1.0 / 60);
    }
}
BENCHMARK(GluePublish)->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velm

BENCHMARK_MAIN();
