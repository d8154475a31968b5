// Cost of the auto-DJ's edge analysis: a 45-s and a 40-s window of a synthetic 120-BPM track at
// 48 kHz, best of three runs on one core, with the tempo found.
//   velm_track_edge_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "playback/Process.h"
#include "playback/TrackEdgeAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 3;

}  // namespace

int main() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velm_track_edge_bench";
    std::filesystem::create_directories(folder);
    const std::filesystem::path track = folder / "120bpm.wav";
    // 60 s of one 30-ms noise burst with a bass thump per beat.
    if (!velm::test::run({"sox", "-n", "-r", "48000", "-b", "16", "-c", "2", track.string(), "synth", "0.03",
                          "pinknoise", "synth", "0.03", "sine", "mix", "80", "fade", "0", "0.03", "0.025", "pad",
                          "0", "0.47", "repeat", "119"})) {
        std::fprintf(stderr, "sox failed\n");
        return 1;
    }
    struct Window {
        const char* name;
        double start;
        double length;
    };
    for (const Window& window : {Window{"end, 45 s", 15.0, 45.0}, Window{"start, 40 s", 0.0, 40.0}}) {
        double fastest = 1e30;
        velm::TrackEdge edge;
        for (int i = 0; i < kRepeats; ++i) {
            const auto begin = Clock::now();
            edge = velm::analyzeTrackEdge(track, window.start, window.length);
            fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - begin).count());
        }
        fmt::print("analyzeTrackEdge {}: {:.3f} s (goal < 0.5 s), {:.2f} BPM, confidence {:.2f}\n", window.name,
                   fastest, edge.bpm, edge.confidence);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
