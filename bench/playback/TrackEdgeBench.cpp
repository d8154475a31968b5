// The auto-DJ's edge analysis on a synthetic 120-BPM track at 48 kHz (kick on every beat, hi-hat on
// the off-beats, a quiet pad):
//   velm_track_edge_bench
// 1. Time of a 45-s and a 40-s window, best of three runs on one core (goal < 0.5 s each).
// 2. Beside aubio's tempo and beat tools (aubio-tools): the tempo (goal within 0.5 %) and how many
//    beats of each land within 30 ms of a kick over the whole minute (goal: more than aubio).
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "playback/Process.h"
#include "playback/TrackEdgeAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 3;
constexpr std::uint32_t kRate = 48000;
constexpr double kSeconds = 60.0;
constexpr double kBpm = 120.0;
constexpr double kFirstKick = 0.25;
constexpr double kOnKick = 0.03;

std::vector<double> kickTimes() {
    std::vector<double> times;
    for (double t = kFirstKick; t < kSeconds; t += 60.0 / kBpm) times.push_back(t);
    return times;
}

bool writeTrack(const std::filesystem::path& path) {
    const auto frames = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<float> mono(frames, 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (std::size_t i = 0; i < frames; ++i) {  // a quiet pad under everything
        const double t = double(i) / kRate;
        mono[i] = float(0.03 * (std::sin(2 * std::numbers::pi * 220 * t) + std::sin(2 * std::numbers::pi * 277 * t)));
    }
    const double beat = 60.0 / kBpm;
    for (const double kick : kickTimes()) {
        const auto start = static_cast<std::size_t>(kick * kRate);
        for (std::size_t i = 0; i < kRate / 8 && start + i < frames; ++i) {  // 125 ms decaying 55 Hz thump
            const double t = double(i) / kRate;
            mono[start + i] += float(0.8 * std::exp(-t * 30) * std::sin(2 * std::numbers::pi * 55 * t));
        }
        const auto hat = static_cast<std::size_t>((kick + beat / 2) * kRate);
        for (std::size_t i = 0; i < kRate / 30 && hat + i < frames; ++i) {  // 33 ms noise on the off-beat
            mono[hat + i] += 0.35f * noise(random) * float(std::exp(-double(i) / kRate * 80));
        }
    }
    // Raw samples, turned into a WAV file by sox.
    const std::filesystem::path raw = path.parent_path() / "track.f32";
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(mono.data()), static_cast<std::streamsize>(mono.size() * sizeof(float)));
    return velm::test::run({"sox", "-t", "f32", "-r", std::to_string(kRate), "-c", "1", raw.string(), "-b", "16",
                            path.string(), "remix", "1", "1"});
}

// Standard output of a tool run to its end.
std::string output(const std::vector<std::string>& argv, const std::filesystem::path& file) {
    const pid_t child = velm::test::spawn(argv, file);
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child) return {};
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int beatsOnKicks(const std::vector<double>& beats) {
    const std::vector<double> kicks = kickTimes();
    int count = 0;
    for (const double beat : beats) {
        const bool on = std::any_of(kicks.begin(), kicks.end(), [&](double k) { return std::fabs(k - beat) <= kOnKick; });
        count += on ? 1 : 0;
    }
    return count;
}

}  // namespace

int main() {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "velm_track_edge_bench";
    std::filesystem::create_directories(folder);
    const std::filesystem::path track = folder / "120bpm.wav";
    if (!writeTrack(track)) {
        std::fprintf(stderr, "cannot write %s\n", track.c_str());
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

    const velm::TrackEdge whole = velm::analyzeTrackEdge(track, 0, 0);
    std::vector<double> ours;
    for (double t = whole.beatOffset; whole.bpm > 0 && t < kSeconds; t += 60.0 / whole.bpm) ours.push_back(t);
    fmt::print("Velmoria: {:.2f} BPM ({:+.2f} %), {} of {} beats on a kick\n", whole.bpm,
               100.0 * (whole.bpm / kBpm - 1.0), beatsOnKicks(ours), ours.size());

    const std::string tempoText = output({"aubio", "tempo", "-i", track.string()}, folder / "tempo.txt");
    double aubioBpm = 0;
    std::sscanf(tempoText.c_str(), "%lf", &aubioBpm);
    std::vector<double> theirs;
    std::istringstream beatLines(output({"aubio", "beat", "-i", track.string()}, folder / "beat.txt"));
    for (double t = 0; beatLines >> t;) theirs.push_back(t);
    if (aubioBpm <= 0 || theirs.empty()) {
        fmt::print("aubio: not available (install aubio-tools)\n");
    } else {
        fmt::print("aubio:    {:.2f} BPM ({:+.2f} %), {} of {} beats on a kick\n", aubioBpm,
                   100.0 * (aubioBpm / kBpm - 1.0), beatsOnKicks(theirs), theirs.size());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
