// The auto-DJ's beat grid on generated music with known beats (tests/playback/BeatMaterial.h):
//   velm_beat_grid_bench [repeats]
// Each 80-s file is analysed like a track edge in 40-s windows from 0, 20 and 40 s. For every window
// it prints the tempo, the confidence, F (grid beats matched one-to-one with true beats within
// +-70 ms: 2 matches / (grid beats + true beats)), how many grid beats lie on a true beat and how
// many on an off-beat (the middle between two true beats), and the mean offset of the matched beats.
// The ramp is scored against its true beats too, though one grid cannot follow it.
// Goals: F >= 0.95 in every window of every steady beat file; confidence >= 0.3 on every steady one
// and < 0.3 on every file without a beat; offsets within +-5 ms.
// Last, the time of one 45-s window (best of `repeats`, default 5) on two files; run it once with
// the library before a change (LD_LIBRARY_PATH) to compare.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "playback/BeatMaterial.h"
#include "playback/Fixtures.h"
#include "playback/TrackEdgeAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using velm::test::BeatMaterial;
using velm::test::BeatStyle;

constexpr double kSeconds = 80.0;
constexpr double kWindow = 40.0;
constexpr double kTolerance = 0.070;

struct Score {
    int truth = 0;
    int grid = 0;
    int onBeat = 0;
    int offBeat = 0;
    double offset = 0;  // mean, seconds
    double f() const { return truth + grid == 0 ? 0.0 : 2.0 * onBeat / double(truth + grid); }
};

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

// Nearest time of sorted `times` to `t`, or a huge distance when there is none.
double nearest(const std::vector<double>& times, double t) {
    const auto after = std::lower_bound(times.begin(), times.end(), t);
    double best = 1e9;
    if (after != times.end()) best = *after - t;
    if (after != times.begin() && std::fabs(*(after - 1) - t) < std::fabs(best)) best = *(after - 1) - t;
    return best;
}

Score score(const BeatMaterial& m, const velm::TrackEdge& edge, double start) {
    Score s;
    std::vector<double> truth, offBeats;
    for (std::size_t i = 0; i < m.beats.size(); ++i) {
        const double t = m.beats[i] - start;
        if (t >= 0 && t < kWindow) truth.push_back(t);
        if (i + 1 < m.beats.size()) offBeats.push_back((m.beats[i] + m.beats[i + 1]) / 2 - start);
    }
    s.truth = int(truth.size());
    if (edge.bpm <= 0) return s;
    // A grid spaced a beat apart matches each true beat at most once within +-70 ms.
    std::vector<char> used(truth.size(), 0);
    for (double t = edge.beatOffset; t < kWindow; t += 60.0 / edge.bpm) {
        ++s.grid;
        const double toBeat = nearest(truth, t);
        if (std::fabs(toBeat) <= kTolerance) {
            const auto i = std::size_t(std::lower_bound(truth.begin(), truth.end(), t + toBeat - 1e-9) - truth.begin());
            if (i < used.size() && !used[i]) {
                used[i] = 1;
                ++s.onBeat;
                s.offset -= toBeat;
            }
        } else if (std::fabs(nearest(offBeats, t)) <= kTolerance) {
            ++s.offBeat;
        }
    }
    if (s.onBeat > 0) s.offset /= s.onBeat;
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path folder = fs::temp_directory_path() / fmt::format("velm_beat_grid_bench_{}", ::getpid());
    fs::create_directories(folder);

    fmt::print("{:<22} {:>6} {:>8} {:>5} {:>6} {:>5} {:>5} {:>8}\n", "file", "window", "BPM", "conf", "F", "on",
               "off", "offset");
    std::vector<std::pair<fs::path, std::string>> timed;
    int rate = 0;
    for (const BeatStyle style : velm::test::allBeatStyles()) {
        const std::uint32_t sampleRate = (rate++ % 2) ? 44100 : 48000;
        const BeatMaterial m = velm::test::makeBeatMaterial(style, kSeconds, sampleRate);
        const fs::path file = folder / (std::to_string(int(style)) + ".wav");
        if (!velm::test::writeWav16(file, m.samples, m.rate, 1)) {
            fmt::print(stderr, "cannot write {}\n", file.string());
            return 1;
        }
        if (style == BeatStyle::FourOnTheFloor || style == BeatStyle::HalfTimeTrap) timed.emplace_back(file, m.name);
        for (const double start : {0.0, 20.0, 40.0}) {
            const velm::TrackEdge edge = velm::analyzeTrackEdge(file, start, kWindow);
            const Score s = score(m, edge, start);
            
            if (m.beats.empty()) {
                fmt::print("{:<22} {:>4.0f} s {:>8.2f} {:>5.2f} {:>6} {:>5} {:>5} {:>8}\n", m.name, start, edge.bpm,
                           edge.confidence, "-", "-", "-", "-");
            } else {
                fmt::print("{:<22} {:>4.0f} s {:>8.2f} {:>5.2f} {:>6.3f} {:>5} {:>5} {:>+6.1f}ms\n", m.name, start,
                           edge.bpm, edge.confidence, s.f(), s.onBeat, s.offBeat, 1000.0 * s.offset);
            }
        }
    }

    // Wall time and the thread's CPU time (steadier on a shared machine; the analysis runs on the
    // calling thread).
    for (const auto& [file, name] : timed) {
        double fastest = 1e30, fastestCpu = 1e30;
        for (int i = 0; i < repeats; ++i) {
            const auto begin = Clock::now();
            const double cpuBegin = threadCpuSeconds();
            velm::analyzeTrackEdge(file, kSeconds - 45.0, 45.0);
            fastestCpu = std::min(fastestCpu, threadCpuSeconds() - cpuBegin);
            fastest = std::min(fastest, std::chrono::duration<double>(Clock::now() - begin).count());
        }
        fmt::print("45-s window of {}: {:.3f} s wall, {:.3f} s CPU (best of {})\n", name, fastest,
                   fastestCpu, repeats);
    }
    fs::remove_all(folder);
    return 0;
}
